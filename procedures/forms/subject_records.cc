#include "procedures/forms/subject_records.h"

#include <optional>
#include <vector>

#include "base/text.h"
#include "storage/store.h"

namespace corvane::forms {

namespace {

using storage::FileId;
using storage::Store;

constexpr int kNameIndex = 0;  // the name: each file's first field

std::string key_form(std::string_view s) { return ascii_upper(fit(s, storage::kNameWidth)); }

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// What a file's buffers and current record held, put back by restore().
class Kept {
 public:
  Kept(Store& db, FileId f) : db_(db), f_(f), record_(db.record(f)), pointer_(db.POINTER(f)) {
    if (storage::decl_of(f).memo_length) memo_ = db.memo(storage::MemoId{f});
  }
  // Makes the kept record current again and puts the buffers back; the error code is left
  // as it was before the call.
  void restore() {
    const int error = db_.ERRORCODE();
    db_.GET(f_, pointer_);  // record number 0 leaves no current record, as before
    db_.record(f_) = record_;
    if (memo_) db_.memo(storage::MemoId{f_}) = *memo_;
    db_.post(error);
  }

 private:
  Store& db_;
  FileId f_;
  storage::RecordBuffer record_;
  std::optional<storage::MemoBuffer> memo_;
  int32_t pointer_;
};

// The record numbers filed under `name` in file f, in key order. Collected before any of
// them is changed, since refiling a record moves its key entry.
std::vector<int32_t> records_named(Store& db, FileId f, std::string_view name) {
  std::vector<int32_t> out;
  if (blank(name)) return out;
  const storage::FieldId name_field{f, kNameIndex};
  const std::string wanted = key_form(name);
  db.CLEAR(f, storage::kClearLowest);
  db.set(name_field, name);
  db.SET(storage::KeyId{f}, storage::KeyId{f});
  for (;;) {
    db.NEXT(f);
    if (db.ERRORCODE() != 0 || key_form(db.str(name_field)) != wanted) break;
    out.push_back(db.POINTER(f));
  }
  return out;
}

// Runs `change` on every record of f filed under `name`; false at the first posted error.
template <typename Change>
bool each_record(Store& db, FileId f, std::string_view name, Change change) {
  Kept kept(db, f);
  bool ok = true;
  for (int32_t n : records_named(db, f, name)) {
    db.GET(f, n);
    if (db.ERRORCODE() == 0) change(n);
    if (db.ERRORCODE() != 0) {
      ok = false;
      break;
    }
  }
  if (ok) db.post(0);
  kept.restore();
  return ok;
}

// The associate entries naming `name` (ASS:ASSOCIATE), in the order of the file; with
// `others_only`, not those in the lists of `name` itself.
std::vector<int32_t> entries_naming(Store& db, std::string_view name, bool others_only) {
  std::vector<int32_t> out;
  if (blank(name)) return out;
  constexpr FileId f = FileId::Associat;
  const std::string wanted = key_form(name);
  storage::RecordBuffer rec(storage::decl_of(f));
  const uint32_t slots = db.slot_count(f);
  for (uint32_t n = 1; n <= slots; ++n) {
    if (!db.peek(f, n, rec, nullptr)) continue;
    if (key_form(rec.get_string(storage::ASS.ASSOCIATE.index)) != wanted) continue;
    if (others_only && key_form(rec.get_string(storage::ASS.NAME.index)) == wanted) continue;
    out.push_back(int32_t(n));
  }
  return out;
}

// Runs `change` on each of the associate records; false at the first posted error.
template <typename Change>
bool each_entry(Store& db, const std::vector<int32_t>& records, Change change) {
  constexpr FileId f = FileId::Associat;
  Kept kept(db, f);
  bool ok = true;
  for (int32_t n : records) {
    db.GET(f, n);
    if (db.ERRORCODE() == 0) change();
    if (db.ERRORCODE() != 0) {
      ok = false;
      break;
    }
  }
  if (ok) db.post(0);
  kept.restore();
  return ok;
}

}  // namespace

int32_t Dependents::total() const {
  int32_t sum = mentions;
  for (int32_t c : count) sum += c;
  return sum;
}

bool same_name(std::string_view a, std::string_view b) { return key_form(a) == key_form(b); }

Dependents count_dependents(Store& db, std::string_view name) {
  Dependents d;
  const int error = db.ERRORCODE();
  for (size_t i = 0; i < kDependentFiles.size(); ++i) {
    Kept kept(db, kDependentFiles[i]);
    d.count[i] = int32_t(records_named(db, kDependentFiles[i], name).size());
    kept.restore();
  }
  db.post(error);
  return d;
}

int32_t subjects_named(Store& db, std::string_view name, int32_t except) {
  const int error = db.ERRORCODE();
  Kept kept(db, FileId::Subject);
  int32_t n = 0;
  for (int32_t r : records_named(db, FileId::Subject, name)) n += r != except;
  kept.restore();
  db.post(error);
  return n;
}

bool refile_dependents(Store& db, std::string_view from, std::string_view to) {
  for (FileId f : kDependentFiles) {
    const storage::FieldId name_field{f, kNameIndex};
    if (!each_record(db, f, from, [&](int32_t) {
          db.set(name_field, to);
          db.PUT(f);
        }))
      return false;
  }
  return true;
}

bool delete_dependents(Store& db, std::string_view name) {
  for (FileId f : kDependentFiles) {
    if (!each_record(db, f, name, [&](int32_t) { db.DELETE(f); })) return false;
  }
  return true;
}

int32_t associate_entries(Store& db, std::string_view name) {
  return int32_t(entries_naming(db, name, /*others_only=*/true).size());
}

bool rename_in_associates(Store& db, std::string_view from, std::string_view to) {
  return each_entry(db, entries_naming(db, from, /*others_only=*/false), [&] {
    db.set(storage::ASS.ASSOCIATE, to);
    db.PUT(FileId::Associat);
  });
}

bool delete_from_associates(Store& db, std::string_view name) {
  return each_entry(db, entries_naming(db, name, /*others_only=*/false),
                    [&] { db.DELETE(FileId::Associat); });
}

std::string delete_prompt(const Dependents& d) {
  constexpr size_t kWidth = 30;
  struct Word {
    const char *one, *many;
  };
  constexpr Word kWords[] = {{"contact", "contacts"},
                             {"associate", "associates"},
                             {"case", "cases"},
                             {"history entry", "history entries"},
                             {"address", "addresses"}};
  constexpr Word kMention = {"mention", "mentions"};
  const int32_t total = d.total();
  if (total == 0) return {};
  std::string counts;
  for (size_t i = 0; i < d.count.size(); ++i) {
    if (d.count[i] == 0) continue;
    if (!counts.empty()) counts += ", ";
    counts += std::to_string(d.count[i]) + " " + (d.count[i] == 1 ? kWords[i].one : kWords[i].many);
  }
  if (d.mentions != 0) {
    if (!counts.empty()) counts += ", ";
    counts += std::to_string(d.mentions) + " " + (d.mentions == 1 ? kMention.one : kMention.many);
  }
  // The counts by kind as long as they fit, with the shorter lead-in when needed.
  for (std::string_view lead : {"Delete with ", "Delete + "}) {
    std::string text = std::string(lead) + counts;
    if (text.size() <= kWidth) return text;
  }
  return "Delete with " + std::to_string(total) + (total == 1 ? " record" : " records");
}

}  // namespace corvane::forms
