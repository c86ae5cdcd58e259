#include "search/index.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "search/index_internal.h"

namespace corvane::search {

using namespace internal;

// ---- Index ----

Index::Index(storage::Store& db, bool on_disk)
    : db_(db), path_(join_path(db.dir(), kIndexName)),
      state_(on_disk ? State::Unknown : State::Unusable) {
  for (int i = 0; i < storage::kFileCount; ++i) {
    const storage::FileDecl& d = storage::kFiles[i];
    rec_[i] = std::make_unique<storage::RecordBuffer>(d);
    memo_[i] = std::make_unique<storage::MemoBuffer>(d.memo_length);
  }
  // SQLite counts every allocation under one lock unless told not to, before its first
  // use in the process (later the call is refused, harmlessly): the word tables built at
  // once would otherwise spend much of their time waiting on it.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  db_.set_find_words(&words_);
}

Index::~Index() {
  db_.set_find_words(nullptr);
  close_db();
}

std::string Index::data_path(FileId f) const {
  return join_path(db_.dir(), file_name(storage::decl_of(f).data_name));
}
std::string Index::memo_path(FileId f) const {
  return join_path(db_.dir(), file_name(storage::decl_of(f).memo_name));
}

void Index::exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(sql_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string m = msg ? msg : "sqlite";
    sqlite3_free(msg);
    throw SqlError(m);
  }
}

sqlite3_stmt* Index::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(sql_, sql, -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    throw SqlError(sqlite3_errmsg(sql_));
  }
  return s;
}

bool Index::open_db() {
  if (sqlite3_open_v2(path_.c_str(), &sql_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    close_db();
    return false;
  }
  sqlite3_busy_timeout(sql_, kBusyMs);
  return true;
}

void Index::close_db() noexcept {
  for (int t = 0; t < kTables; ++t) {
    sqlite3_finalize(insert_[t]);
    sqlite3_finalize(remove_[t]);
    insert_[t] = remove_[t] = nullptr;
  }
  in_changes_ = false;
  if (sql_) sqlite3_close_v2(sql_);
  sql_ = nullptr;
}

void Index::invalidate() noexcept {
  before_.reset();
  names_.clear();
  close_db();
  for (const char* ext : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + ext).c_str());
  for (int t = 1; t < kTables; ++t) ::unlink(table_path(t).c_str());
  if (state_ != State::Unusable) state_ = State::Stale;
  for (bool& b : indexed_) b = false;
}

void Index::prepare_changes() {
  for (int t = 0; t < kTables; ++t) {
    insert_[t] = prepare(insert_into(t).c_str());
    remove_[t] = prepare(remove_from(t).c_str());
  }
}

std::unique_ptr<Results> Index::search(std::string_view query) {
  if (state_ == State::Unknown) check();
  return std::unique_ptr<Results>(new Results(*this, parse_query(query), state_ != State::Live));
}

uint64_t Index::file_size() const {
  uint64_t total = 0;
  for (const char* ext : {"", "-wal"}) {
    struct stat st {};
    if (::stat((path_ + ext).c_str(), &st) == 0) total += uint64_t(st.st_size);
  }
  return total;
}

// ---- Keeping up with the engine ----

void Index::mark_dirty(FileId f) {
  const int i = int(f);
  if (dirty_[i]) return;
  commit_changes();
  exec("PRAGMA synchronous=FULL");
  char sql[64];
  std::snprintf(sql, sizeof sql, "UPDATE state SET dirty=1 WHERE file=%d", i);
  exec(sql);
  exec("PRAGMA synchronous=NORMAL");
  dirty_[i] = true;
}

void Index::begin_changes() {
  if (in_changes_) return;
  exec("BEGIN");
  in_changes_ = true;
}

void Index::commit_changes() {
  if (!in_changes_) return;
  in_changes_ = false;
  exec("COMMIT");
}

void Index::write_document(sqlite3_stmt* s, FileId f, uint32_t recno, const Document& d) {
  step_document(sql_, s, rowid_of(f, recno), d);
}

void Index::put_document(FileId f, uint32_t recno, const storage::RecordBuffer& rec,
                         const storage::MemoBuffer* memo) {
  write_document(insert_[table_of(recno)], f, recno, document(places(f, rec, memo)));
}

// Takes out the document of the record the engine is changing or deleting, kept when it
// said it would (will_change); any other record's cannot be given again, so the index is
// dropped and rebuilt.
void Index::drop_document(FileId f, uint32_t recno) {
  if (!before_ || before_->file != f || before_->recno != recno) throw SqlError("record not kept");
  write_document(remove_[table_of(recno)], f, recno, before_->doc);
  before_.reset();
}

// A PUT or DELETE changes the file's current record; an ADD writes a new slot. The current
// record's document is kept as it is now, so that it can be taken out after the change.
void Index::will_change(FileId f) {
  try {
    if (state_ == State::Unknown) check();
    if (state_ != State::Live) return;
    mark_dirty(f);
    before_.reset();
    const int i = int(f);
    const int32_t n = db_.POINTER(f);
    const bool with_memo = storage::decl_of(f).memo_length != 0;
    if (n > 0 && db_.peek(f, uint32_t(n), *rec_[i], with_memo ? memo_[i].get() : nullptr))
      before_ = Before{f, uint32_t(n),
                       document(places(f, *rec_[i], with_memo ? memo_[i].get() : nullptr))};
  } catch (...) { invalidate(); }
}

void Index::changed(FileId f, uint32_t recno, const storage::RecordBuffer& rec,
                    const storage::MemoBuffer* memo) {
  names_.clear();
  if (state_ != State::Live) return;
  try {
    mark_dirty(f);
    begin_changes();
    if (before_ && before_->file == f && before_->recno == recno) drop_document(f, recno);
    before_.reset();
    put_document(f, recno, rec, memo);
  } catch (...) { invalidate(); }
}

void Index::deleted(FileId f, uint32_t recno) {
  names_.clear();
  if (state_ != State::Live) return;
  try {
    mark_dirty(f);
    begin_changes();
    drop_document(f, recno);
  } catch (...) { invalidate(); }
}

void Index::reset(FileId) {
  try {
    if (state_ == State::Unknown) check();
    if (state_ != State::Live) return;
    // A file made anew: its old documents cannot be given again one by one.
    invalidate();
  } catch (...) { invalidate(); }
}

// A key file built anew leaves every record as it was, and so every document: the index
// stays as it is (it was dropped here once, and a clean end then left no index at all, so
// that the next run rebuilt it whole).
void Index::keys_rebuilt(FileId) {
  try {
    if (state_ == State::Unknown) check();
  } catch (...) { invalidate(); }
}

void Index::committed() {
  if (state_ != State::Live) return;
  try {
    commit_changes();
  } catch (...) { invalidate(); }
}

void Index::remember_names(const Query& q, const std::vector<uint32_t>& recnos) {
  if (recnos.size() > kNamesKept) return;
  // A query typed further that found the same names adds nothing: the wider one is kept,
  // as more queries narrow it.
  for (const Names& n : names_)
    if (narrows(q, n.query) && n.recnos.size() == recnos.size()) return;
  if (names_.size() == kQueriesKept) names_.pop_front();
  names_.push_back(Names{q, recnos});
}

const std::vector<uint32_t>* Index::names_of_wider(const Query& q) const {
  if (state_ != State::Live || !q.has_words()) return nullptr;
  for (auto it = names_.rbegin(); it != names_.rend(); ++it)
    if (it->query.has_words() && narrows(q, it->query)) return &it->recnos;
  return nullptr;
}

bool Index::read_back(const Query& q, int stream, FileId f, uint32_t n, Match* m) {
  const int i = int(f);
  const bool with_memo = storage::decl_of(f).memo_length != 0;
  if (!db_.peek(f, n, *rec_[i], with_memo ? memo_[i].get() : nullptr)) return false;
  return judge(q, stream, f, n, m);
}

bool Index::read_back(const Query& q, int stream, FileId f, const storage::TextCandidate& c,
                      Match* m) {
  const int i = int(f);
  if (c.rec.size() != rec_[i]->size()) return false;
  std::copy(c.rec.begin(), c.rec.end(), rec_[i]->data());
  if (storage::decl_of(f).memo_length != 0) memo_[i]->set_text(c.memo);
  return judge(q, stream, f, c.recno, m);
}

bool Index::judge(const Query& q, int stream, FileId f, uint32_t n, Match* m) {
  const int i = int(f);
  const bool with_memo = storage::decl_of(f).memo_length != 0;
  std::vector<Place> ps = places(f, *rec_[i], with_memo ? memo_[i].get() : nullptr);
  Verdict v = search::check(q, ps, scratch_);
  if (!v.match) return false;
  if (stream == kNameStream && !v.name_match) return false;
  if (stream == kOtherSubjects && v.name_match) return false;
  std::string subject(trim_right(owner(*rec_[i])));
  Place& p = ps[size_t(v.place)];
  *m = Match{f,
             n,
             std::move(subject),
             std::move(p.label),
             std::move(p.text),
             std::move(v.spans),
             f == FileId::Contacts ? int32_t(rec_[i]->get_number(storage::CON.DATE.index)) : 0};
  return true;
}

}  // namespace corvane::search
