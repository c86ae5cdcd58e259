/*
 * Finds the subjects whose last sign of life is too old, and validates or purges one of them. The
 * due list gathers dates into one map, first from the audit trail and then from the contact and
 * history records, and afterwards looks up each subject there. All these sources meet only through
 * the folded name, so each must build its key the same way. Validating writes nothing but a trail
 * entry, which the next due list reads back as a newer date. Validating and purging both refuse to
 * work without an open trail.
 */
#include "procedures/review/review.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/dates.h"
#include "base/text.h"
#include "procedures/forms/subject_records.h"
#include "storage/audit.h"

namespace corvane::review {
namespace {

using storage::FileId;

// The key value of a name: a to z as A to Z, trailing blanks cut (as the keys compare).
std::string folded(std::string_view name) {
  size_t n = name.size();
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  return ascii_upper(std::string(name.substr(0, n)));
}

// The day number of an entry's time (YYYY-MM-DD...), 0 when it is not a date.
int32_t entry_day(const std::string& t) {
  int y = 0, m = 0, d = 0;
  // The length test turns away short forms such as 2026-1-2, which sscanf alone would accept;
  // whatever follows the day is ignored.
  if (t.size() < 10 || std::sscanf(t.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return 0;
  // A well-formed but impossible date such as 2026-02-30 also gives 0, which never replaces a
  // known day in later().
  return dates::valid(y, m, d) ? dates::day_number(y, m, d) : 0;
}

constexpr size_t kNameWidth = 30;  // every file's first field, the subject's name

// The key value of a record's name (its first 30 bytes) as the trail writes names (UTF-8).
std::string name_key(const uint8_t* rec) {
  const std::string_view name(reinterpret_cast<const char*>(rec), kNameWidth);
  // Plain ASCII reads the same in both encodings, so only a name with a byte from 0x80 up is
  // converted before folding.
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return folded(storage::audit_text(name));
  return folded(name);
}

// Day numbers, with 0 for a date not known. They only move forward, through later().
struct Dates {
  int32_t entered = 0, validated = 0, contact = 0, history = 0;
};

void later(int32_t& slot, int32_t day) { slot = std::max(slot, day); }

// The dates the trail knows, by key value of the name (UTF-8 names, as the trail holds them).
void trail_dates(storage::Engine& db, platform::FileSystem& fs,
                 std::unordered_map<std::string, Dates>& by_name) {
  const std::string path = db.dir() + "/" + std::string(storage::kAuditName);
  storage::walk_audit(fs, path, [&](const storage::AuditEntry& e) {
    const int32_t day = entry_day(e.time);
    if (e.event == "VALIDATE") {
      later(by_name[folded(e.subject)].validated, day);
    } else if (e.event == "ADD" && e.detail("file") == "SUBJECT.DAT") {
      // Only an ADD to the subject file counts as the entry; adding a contact or an address does
      // not.
      later(by_name[folded(e.subject)].entered, day);
    } else if ((e.event == "RENAME" || e.event == "PUT") && !e.detail("from").empty()) {
      // The subject keeps its dates under its new name.
      const Dates was = by_name[folded(e.detail("from"))];
      // The dates are merged, so a newer one already under the new name stays. Chains work too:
      // added as A, renamed to B, then to C, the entry date reaches C. Contact and history dates
      // are not carried, as they are read later from the records under their present names.
      Dates& now = by_name[folded(e.subject)];
      later(now.entered, was.entered);
      later(now.validated, was.validated);
    }
  });
}

// Newest date of field `date` among the live records of f, by key value of the name.
void record_dates(storage::Engine& db, FileId f, storage::FieldId date, int32_t Dates::*slot,
                  std::unordered_map<std::string, Dates>& by_name) {
  storage::RecordBuffer rec(storage::decl_of(f));
  db.scan(f, [&](uint32_t, const uint8_t* data) {
    std::memcpy(rec.data(), data, rec.size());
    const double v = rec.get_number(date.index);
    // A blank or impossible date is passed over and makes no map entry. The test is on the double,
    // so the cast below cannot overflow.
    if (v < dates::kFirstDay || v > dates::kLastDay) return;
    later(by_name[name_key(data)].*slot, int32_t(v));
  });
}

}  // namespace

int32_t years_after(int32_t n, int years) {
  if (n < dates::kFirstDay || n > dates::kLastDay) return 0;
  dates::Ymd d = dates::from_day_number(n);
  const int y = d.year + years;
  // Past the calendar's end the result stays at its last day: 2097 plus 5 years gives kLastDay,
  // not a day in 2102.
  if (y > 2099) return dates::kLastDay;
  const int day = std::min(d.day, dates::days_in_month(y, d.month));
  return dates::day_number(y, d.month, day);
}

std::vector<Due> due_subjects(storage::Engine& db, platform::FileSystem& fs, int years,
                              int32_t as_of) {
  std::unordered_map<std::string, Dates> by_name;
  by_name.reserve(db.slot_count(FileId::Subject) + 1024);
  trail_dates(db, fs, by_name);
  record_dates(db, FileId::Contacts, storage::CON.DATE, &Dates::contact, by_name);
  record_dates(db, FileId::History, storage::HIS.DATE, &Dates::history, by_name);
  std::vector<Due> due;
  db.scan(FileId::Subject, [&](uint32_t n, const uint8_t* data) {
    Due d;
    d.recno = n;
    auto it = by_name.find(name_key(data));
    if (it != by_name.end()) {
      const Dates& x = it->second;
      // Only a strictly later day replaces the basis, so on a tie the reason listed first stands:
      // entered and contacted on one day reads "entered".
      for (auto [day, why] : {std::pair{x.entered, "entered"},
                              {x.validated, "validated"},
                              {x.contact, "contact"},
                              {x.history, "history"}}) {
        if (day > d.basis) {
          d.basis = day;
          d.reason = why;
        }
      }
    }
    d.due = d.basis ? years_after(d.basis, years) : 0;
    // A review date equal to as_of is listed: history of 22 December 2021 with five years is due
    // on 22 December 2026 itself. Without a basis the subject is listed whatever the day.
    if (d.basis != 0 && d.due > as_of) return;
    const std::string stored(reinterpret_cast<const char*>(data), kNameWidth);
    // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, leaving an empty
    // name.
    d.name = stored.substr(0, stored.find_last_not_of(' ') + 1);
    due.push_back(std::move(d));
  });
  // A due of 0 sorts first, which puts the undated subjects on top. The record number settles
  // equal names, so the order is the same on every run.
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    if (a.due != b.due) return a.due < b.due;
    if (a.name != b.name) return a.name < b.name;
    return a.recno < b.recno;
  });
  return due;
}

std::string basis_text(const Due& d) {
  if (d.basis == 0) return "no date on file";
  const dates::Ymd y = dates::from_day_number(d.basis);
  char b[16];
  // The remainders hold each part to two digits, so the text is 8 characters and fits b. January
  // gets a leading blank, as in " 1/05/19".
  std::snprintf(b, sizeof b, "%2d/%02d/%02d", y.month % 100, y.day % 100, y.year % 100);
  return d.reason + " " + b;
}

bool validate(storage::Engine& db, uint32_t recno, const std::string& reason) {
  if (!db.audit() || !db.audit()->is_open()) return false;
  storage::RecordBuffer rec(storage::decl_of(FileId::Subject));
  if (!db.peek(FileId::Subject, recno, rec, nullptr)) return false;
  // Field 0 is the name. audit_value escapes the reason, a blank becoming \x20, so it stays one
  // value in the detail.
  db.audit_event({"VALIDATE", storage::audit_text(rec.get_string(0)),
                  "rec=" + std::to_string(recno) + " reason=" + storage::audit_value(reason)});
  return true;
}

bool purge(storage::Engine& db, uint32_t recno, const std::string& reason) {
  if (!db.audit() || !db.audit()->is_open()) return false;
  // DELETE below takes no record number; it acts on the record made current here.
  db.GET(FileId::Subject, int32_t(recno));
  if (db.ERRORCODE() != 0) return false;
  // Copied out because the label and the deletion of the dependents need the name apart from the
  // record.
  const std::string name = db.str(storage::SUB.NAME);
  // Records shared with another subject of the same name stay with that subject.
  const bool with_records = forms::subjects_named(db, name, int32_t(recno)) == 0;
  db.begin();
  // One PURGE entry covers the whole transaction, and its detail counts the deletions by file, as
  // in deleted=SUBJECT.DAT:1,CONTACTS.DAT:1.
  db.audit()->label({"PURGE", storage::audit_text(name),
                     "rec=" + std::to_string(recno) + " reason=" + storage::audit_value(reason)});
  db.DELETE(FileId::Subject);
  bool ok = db.ERRORCODE() == 0 && (!with_records || forms::delete_dependents(db, name));
  if (ok) {
    for (int i = 0; i < storage::kFileCount; ++i)
      if (db.is_open(FileId(i))) db.scrub_free(FileId(i));
  }
  if (!ok) {
    // The code is saved before the rollback and posted again after it, so the caller sees why the
    // purge failed and not the outcome of the rollback.
    const int error = db.ERRORCODE();
    db.rollback();
    db.post(error);
    return false;
  }
  db.commit();
  // The log can still hold the purged text, so it goes too, but only after the commit, when no
  // rollback can need it.
  db.erase_log();
  return true;
}

void forget_find_index(const std::string& dir) {
  // The results of unlink are not looked at, so names that do not exist are simply passed over.
  for (const char* name : {"CORVANE.FND", "CORVANE.FND-wal", "CORVANE.FND-shm",
                           "CORVANE.FND-journal", "CORVANE.FND-fts1", "CORVANE.FND-fts2"})
    ::unlink((dir + "/" + name).c_str());
}

}  // namespace corvane::review
