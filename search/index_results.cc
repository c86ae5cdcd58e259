// The Find index: the matches of a query, best first, from the word tables or by reading
// every record.
#include "search/index.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include "search/index_internal.h"

namespace corvane::search {

using namespace internal;

Results::Results(Index& index, Query q, bool scan)
    : index_(index), query_(std::move(q)), scan_(scan) {
  if (query_.empty()) stream_ = kStreams;
  else if (scan_) server_ = index_.db_.text_search();
  else {
    if (const std::vector<uint32_t>* names = index_.names_of_wider(query_)) name_list_ = *names;
  }
}

Results::~Results() { close_stream(); }

void Results::close_stream() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  stream_open_ = false;
  below_ = 0;
  window_.clear();
}

void Results::missed() {
  if (!coarse_ || ++misses_ <= kCoarseMisses) return;
  // Too many records the exact words would not have given: the rest of the stream exactly.
  const int64_t below = last_rowid_;
  close_stream();
  below_ = below;
  open_stream();
}

bool Results::open_stream() {
  if (stream_ == kNameStream && !query_.has_words()) return false;
  if (stream_ == kNameStream && name_list_) {
    stream_open_ = true;
    return true;
  }
  const FileId f = kStreamFile[stream_];
  if (server_) {
    server_query_ = text_query(query_, stream_ == kNameStream);
    server_rows_.clear();
    server_next_ = 0;
    server_below_ = 0;
    server_end_ = false;
    server_page_ = kFirstServerPage;
    stream_open_ = true;
    return true;
  }
  if (!scan_ && index_.state_ == Index::State::Live && index_.sql_) {
    // The names: the subjects' rowids only. The rest: every stream from this one on.
    const bool names = stream_ == kNameStream;
    const char* const columns = names ? "name" : "name txt";
    std::string expr = match_expression(query_, columns);
    coarse_ = false;
    misses_ = 0;
    if (below_ == 0) {
      std::string cut = match_expression(query_, columns, kIndexedBeginning);
      coarse_ = cut != expr;
      if (coarse_) expr = std::move(cut);
    }
    // The names are read in windows of rowids from the newest down, each in rising order:
    // FTS5 then skips through the words' lists to the records that hold them all, where
    // reading downwards steps through every entry of each list.
    const std::string sql = candidates(names);
    if (sqlite3_prepare_v2(index_.sql_, sql.c_str(), -1, &stmt_, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt_, 1, expr.c_str(), int(expr.size()), SQLITE_TRANSIENT) ==
            SQLITE_OK &&
        (names ||
         (sqlite3_bind_int64(stmt_, 2, 0) == SQLITE_OK &&
          sqlite3_bind_int64(stmt_, 3, below_ != 0 ? below_ - 1 : last_rowid(f)) == SQLITE_OK))) {
      stream_open_ = true;
      if (names) {
        window_top_ = below_ != 0 ? below_ - 1 : first_rowid(f) + int64_t(index_.db_.slot_count(f));
        window_width_ = kFirstWindow;
      }
      return true;
    }
    close_stream();
    index_.invalidate();
  }
  scan_ = true;
  scan_next_ = index_.db_.slot_count(f);
  stream_open_ = true;
  return true;
}

bool Results::next_from_server(FileId f, uint32_t* recno) {
  if (server_next_ == server_rows_.size()) {
    if (server_end_) return false;
    if (!index_.db_.text_candidates(f, server_query_, server_below_, server_page_, &server_rows_)) {
      // The server cannot answer: this run reads the records themselves, from the start
      // of the stream (what was given out already is not given again).
      server_ = false;
      scan_ = true;
      scan_next_ = index_.db_.slot_count(f);
      return next_candidate(&f, recno);
    }
    server_next_ = 0;
    server_end_ = int(server_rows_.size()) < server_page_;
    server_page_ = std::min(server_page_ * kServerPageGrowth, kLastServerPage);
    if (server_rows_.empty()) return false;
    server_below_ = server_rows_.back().recno;
  }
  candidate_ = &server_rows_[server_next_++];
  *recno = candidate_->recno;
  return true;
}

bool Results::next_candidate(FileId* f, uint32_t* recno) {
  *f = kStreamFile[stream_];
  candidate_ = nullptr;
  if (server_) return next_from_server(*f, recno);
  if (stream_ == kNameStream && name_list_) {
    if (name_next_ == name_list_->size()) return false;
    *recno = (*name_list_)[name_next_++];
    return true;
  }
  if (scan_) {
    if (scan_next_ == 0) return false;
    *recno = scan_next_--;
    return true;
  }
  if (stream_ == kNameStream) {
    if (window_.empty()) {
      const int64_t bottom = first_rowid(*f) + 1;
      if (window_top_ < bottom) return false;
      const int64_t lo = std::max(bottom, window_top_ - window_width_ + 1);
      sqlite3_reset(stmt_);
      int rc = sqlite3_bind_int64(stmt_, 2, lo);
      if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt_, 3, window_top_);
      while (rc == SQLITE_OK && (rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        window_.push_back(sqlite3_column_int64(stmt_, 0));
        rc = SQLITE_OK;
      }
      if (rc != SQLITE_DONE) return read_records_instead(f, recno);
      window_top_ = lo - 1;
      window_width_ *= kWindowGrowth;
      // One window at a time, so that a search can pause between windows.
      if (window_.empty()) {
        *recno = 0;
        return true;
      }
    }
    last_rowid_ = window_.back();
    window_.pop_back();
    *recno = uint32_t(last_rowid_ & kRecnoMask);
    return true;
  }
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    const int64_t id = last_rowid_ = sqlite3_column_int64(stmt_, 0);
    const int s = stream_of_rowid(id);
    if (stream_ != kNameStream && s > stream_ && s < kStreams) stream_ = s;
    *f = kStreamFile[stream_];
    *recno = uint32_t(id & kRecnoMask);
    return true;
  }
  if (rc == SQLITE_DONE) {
    if (stream_ != kNameStream) stream_ = kStreams - 1;  // every later stream was read too
    return false;
  }
  return read_records_instead(f, recno);
}

// A damaged index: this run goes on reading the records themselves, from the start of the
// stream (what was given out already is not given again).
bool Results::read_records_instead(FileId* f, uint32_t* recno) {
  close_stream();
  index_.invalidate();
  scan_ = true;
  open_stream();
  return next_candidate(f, recno);
}

const Match* Results::at(size_t i) {
  find(i + 1);
  return i < found_.size() ? &found_[i] : nullptr;
}

bool Results::find(size_t count, const std::function<bool()>& stop) {
  while (found_.size() < count && stream_ < kStreams) {
    if (stop && stop()) return false;
    if (!stream_open_ && !open_stream()) {
      ++stream_;
      continue;
    }
    FileId f;
    uint32_t n;
    if (!next_candidate(&f, &n)) {
      // Every name is found: the queries typed further look among these only.
      if (stream_ == kNameStream && !scan_) index_.remember_names(query_, names_found_);
      close_stream();
      ++stream_;
      continue;
    }
    if (n == 0 || given_.count({int(f), n})) continue;
    Match m;
    if (candidate_ ? !index_.read_back(query_, stream_, f, *candidate_, &m)
                   : !index_.read_back(query_, stream_, f, n, &m)) {
      missed();
      continue;
    }
    given_.insert({int(f), n});
    if (stream_ == kNameStream) names_found_.push_back(n);
    found_.push_back(std::move(m));
  }
  return true;
}

bool Results::gather(int s, std::vector<uint32_t> (&by_stream)[kStreams]) {
  const bool names = s == kNameStream;
  // The exact words: a long stream of the indexed beginnings alone would turn to them after
  // a few hundred misses anyway (missed()).
  const std::string expr = match_expression(query_, names ? "name" : "name txt");
  const std::string sql = candidates(/*rising=*/true);
  sqlite3_stmt* st = nullptr;
  const int64_t top = last_rowid(FileId::Subject);
  bool ok =
      sqlite3_prepare_v2(index_.sql_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_bind_text(st, 1, expr.c_str(), int(expr.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
      sqlite3_bind_int64(st, 2, names ? first_rowid(FileId::Subject) + 1 : 0) == SQLITE_OK &&
      sqlite3_bind_int64(st, 3, top) == SQLITE_OK;
  int rc = SQLITE_DONE;
  while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(st, 0);
    const int k = names ? kNameStream : stream_of_rowid(id);
    if (k >= s && k < kStreams) by_stream[k].push_back(uint32_t(id & kRecnoMask));
  }
  if (st) sqlite3_finalize(st);
  if (ok && rc == SQLITE_DONE) return true;
  for (int k = s; k < (names ? s + 1 : kStreams); ++k) by_stream[k].clear();
  return false;
}

void Results::each(const std::function<void(const Match&)>& give) {
  if (server_ || stream_ != 0 || !found_.empty()) {
    // Something was asked of it already, or a database's server gives the candidates: the
    // rest as at() finds it.
    for (size_t i = 0; const Match* m = at(i); ++i) give(*m);
    return;
  }
  constexpr size_t kSlice = 4096;  // candidates read back before their matches are given
  std::vector<uint32_t> by_stream[kStreams];
  std::vector<Match> slice;
  for (int s = 0; s < kStreams && !query_.empty(); ++s) {
    const FileId f = kStreamFile[s];
    if (s == kNameStream && !query_.has_words()) continue;
    std::vector<uint32_t>& c = by_stream[s];
    if (s == kNameStream && name_list_) {
      c = *name_list_;
    } else if (!scan_ && (s == kNameStream || s == kOtherSubjects)) {
      if (index_.state_ != Index::State::Live || !index_.sql_ || !gather(s, by_stream)) {
        if (index_.state_ == Index::State::Live) index_.invalidate();
        scan_ = true;
      }
    }
    if (scan_ && !(s == kNameStream && name_list_)) {
      c.resize(index_.db_.slot_count(f));
      std::iota(c.begin(), c.end(), 1u);
    }
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    // The newest first, as the index gives them: slices from the top down, each read back
    // in rising record order.
    for (size_t end = c.size(); end > 0;) {
      const size_t begin = end > kSlice ? end - kSlice : 0;
      slice.clear();
      for (size_t i = begin; i < end; ++i) {
        const uint32_t n = c[i];
        // A subject found by name is not given again among the other subjects.
        if (n == 0 ||
            (s == kOtherSubjects && std::binary_search(names_found_.begin(), names_found_.end(), n,
                                                       std::greater<uint32_t>())))
          continue;
        Match m;
        if (index_.read_back(query_, s, f, n, &m)) slice.push_back(std::move(m));
      }
      for (auto m = slice.rbegin(); m != slice.rend(); ++m) {
        if (s == kNameStream) names_found_.push_back(m->recno);
        give(*m);
      }
      end = begin;
    }
    if (s == kNameStream && !scan_) index_.remember_names(query_, names_found_);
    c = {};
  }
  close_stream();
  stream_ = kStreams;
}

}  // namespace corvane::search
