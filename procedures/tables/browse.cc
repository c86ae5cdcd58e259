// The loop of a browse table, the keys on its bar and its page routines.
//
// Only the rows on display are ever read: moving past the bottom or top row reads one
// record (after re-reading the row at the edge to position on it) and scrolls the area;
// a page move reads one page. The page table never outlives the call.
#include "procedures/tables/browse.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "procedures/forms/subject_records.h"
#include "procedures/procedures.h"
#include "procedures/review/window.h"
#include "procedures/tables/find.h"
#include "runtime/runtime.h"
#include "base/text.h"
#include "base/keys.h"

namespace corvane::tables {

namespace {

using storage::FieldType;

constexpr int32_t kHighestRecord = INT32_MAX;

// Releases the key's node cache however the table is left.
class CacheHold {
 public:
  CacheHold(storage::Store& db, storage::KeyId key) : db_(db), key_(key) {
    db_.CACHE(key_, kCacheFraction);
  }
  ~CacheHold() {
    try {
      db_.FREE(key_);
    } catch (...) {
      // Releasing memory has no outcome the table could act on.
    }
  }
  CacheHold(const CacheHold&) = delete;
  CacheHold& operator=(const CacheHold&) = delete;

 private:
  storage::Store& db_;
  storage::KeyId key_;
};

// Asks the runtime's key wait to tell of other officers' changes of one file while it lives.
class IdleWatch {
 public:
  IdleWatch(Runtime& rt, storage::FileId f)
      : rt_(rt), before_(std::exchange(rt.idle_watch, 1u << static_cast<int>(f))) {}
  ~IdleWatch() { rt_.idle_watch = before_; }
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

 private:
  Runtime& rt_;
  unsigned before_;
};

class Browse {
 public:
  Browse(Runtime& rt, const TableDesc& d)
      : rt_(rt), db_(rt.db), s_(rt.screen), d_(d),
        point_(d.binding == Binding::SubjectList ? 3 : 4) {}

  void run();

 private:
  bool bound() const { return d_.binding != Binding::SubjectList; }
  bool pass();                 // false: leave the table
  bool bar_key(uint16_t key);  // false: leave the table (a subject was picked)
  void confirm_subject(int32_t picked = 0);
  bool reads_keys(int field) const;
  void call_key(const CallKey& k, int field);
  bool find_here() const;
  bool review_here() const;
  bool take_found();

  // Page routines.
  bool read_selected();
  void add_to_empty();
  void nothing_to_point_at();  // records flag 0, back to the subject name (or out of the list)
  bool rows_blank() const;
  void fetch_next();
  void fetch_previous(bool pass_case_variants = false);
  void position_after_last();
  void position_before_first();
  void first_page();
  void page_at_name(const std::string& name);
  void last_page();
  void next_page();
  void previous_page();
  void locate_and_rebuild();
  void refresh_after_deletion();
  void redraw_changed_page();
  void show_page();
  void show_entry(size_t n);

  void fill_row();
  void restore_key_fields(const RowEntry& e);
  bool other_subject() const;
  void blank_area();
  void clear_for_add();

  Runtime& rt_;
  storage::Store& db_;
  screen::ScreenLayer& s_;
  const TableDesc& d_;
  const int point_;  // field number of the bar

  int32_t row_index_ = 1;
  int top_ = 1, left_ = 1;
  bool fetched_ = false;
  int32_t target_ = 0;
  int16_t saved_action_ = 0;
  int32_t records_ = 1;
  std::string bound_;             // subject-bound tables: whose records are shown
  int32_t bound_record_ = 0;      // the bound subject's record in SUBJECT.DAT (0: not known)
  std::string sought_;            // the subject list as picker: the name the caller looked for
  bool keep_typed_name_ = false;  // Ctrl-Enter on the name: the next pass keeps the name typed
  PageTable page_;
  RowEntry row_;  // the row buffer
};

void Browse::run() {
  saved_action_ = rt_.ACTION;
  auto screen = s_.open(*d_.screen, {&row_index_});
  rt_.SETCURSOR();
  if (bound()) {
    bound_ = fit(db_.str(d_.name_field), kNameWidth);
    bound_record_ = rt_.CURRENT_SUBJECT_RECORD;  // used only while it carries the name
  }
  // The caller of the picker has just looked for a name and not found it; the name is still
  // in the subject record buffer.
  if (!bound() && saved_action_ == action::kPick) sought_ = db_.str(storage::SUB.NAME);
  row_index_ = 1;
  top_ = s_.ROW(point_);
  left_ = s_.COL(point_);
  records_ = 1;
  CacheHold cache(db_, d_.key);
  while (pass()) {}
  page_.clear();
  // The subject-bound tables leave their subject in the name field; contact processing
  // leaves the name its name field holds, put there at the top of the last pass.
  if (d_.binding == Binding::SubjectBound) db_.set(d_.name_field, bound_);
}

bool Browse::pass() {
  rt_.ACTION = saved_action_;
  if (bound() && !keep_typed_name_) db_.set(d_.name_field, bound_);
  keep_typed_name_ = false;
  if (d_.each_pass) d_.each_pass(rt_, bound_record_);
  s_.ALERT();
  s_.ALERT(key::kCtrlEsc);
  s_.ALERT(key::kCtrlEnter);
  for (const CallKey& k : d_.call_keys) s_.ALERT(k.key);
  const bool find = find_here();
  if (find) alert_find_keys(s_);
  if (review_here()) s_.ALERT(review::kReviewKey);
  {
    // While the bar waits, a change by another officer of this table's file ends the wait
    // (key::kOthersChanged, a database shared by several; never with the files).
    IdleWatch watch(rt_, d_.file);
    s_.ALERT(key::kOthersChanged);
    s_.ACCEPT();
  }
  const uint16_t key = s_.KEYCODE();
  const int field = s_.FIELD();
  if (key == key::kOthersChanged) {
    if (field == point_) redraw_changed_page();
    s_.SELECT(field);
    return true;
  }
  if (find && is_find_key(key)) return take_found();
  if (review_here() && key == review::kReviewKey) {
    review::REVIEW(rt_);
    first_page();
    return true;
  }

  for (const CallKey& k : d_.call_keys) {
    if (key == k.key && reads_keys(field)) {
      call_key(k, field);
      return true;
    }
  }
  if (key == key::kCtrlEsc) return false;
  if (key == key::kCtrlEnter && field != point_) {
    // The name typed in field 2 is what UPDATE takes; putting the bound subject back over it
    // at the top of the next pass would confirm the subject shown before (or none) instead.
    if (field == 2 && d_.binding == Binding::SubjectBound) keep_typed_name_ = true;
    s_.UPDATE();
    s_.SELECT_SAME();
    s_.SELECT();
    return true;
  }
  if (field == 1) {
    if (key == key::kEsc || records_ == 0) return false;
    if (bound()) return true;
    // The picker opens at the name looked for (the first name at or after it), so that the
    // subject meant is on the first page shown; the list itself opens on its first page.
    if (!all_blank(sought_)) page_at_name(sought_);
    else first_page();
    sought_.clear();
    return true;
  }
  if (bound() && field == 2) {
    confirm_subject();
    return true;
  }
  if (field == point_ - 1) {
    if (key == key::kEsc) s_.SELECT(point_ - 2);
    else s_.SELECT(point_);
    return true;
  }
  if (field == point_) {
    if (page_.empty()) {
      add_to_empty();
      return true;
    }
    if (rows_blank()) {
      // Records whose rows show nothing (blank fields, from a damaged or foreign file): the
      // bar passes over such a page without reading a key, so acting on the stale key would
      // open a form nobody asked for and then loop for ever. The user is sent back as from
      // an empty table.
      nothing_to_point_at();
      return true;
    }
    return bar_key(key);
  }
  return true;
}

// True when the field that ended this pass read the key that KEYCODE() gives. A stop field
// and a bar over an empty page complete without reading one: the key code is still the one
// acted on before, and acting on it again would call the procedure once more (for ever, on
// an empty page, where every pass ends without a key).
bool Browse::reads_keys(int field) const {
  if (bound() && field == 2) return true;
  return field == point_ && !page_.empty() && !rows_blank();
}

// Calls the key's procedure; the next pass reads a key in the field it was pressed in.
void Browse::call_key(const CallKey& k, int field) {
  if (field == point_) read_selected();
  k.procedure(rt_);
  refresh_after_deletion();
  s_.SELECT(field);
}

// The Review window opens from the subject list, not from the picker.
bool Browse::review_here() const {
  return d_.binding == Binding::SubjectList && saved_action_ != action::kPick;
}

// Find opens from the subject list (and the picker) and from the subject name field of
// contact processing and of the subject-bound tables.
bool Browse::find_here() const {
  return !bound() || s_.current_field_kind() == screen::Kind::Entry;
}

// The match taken in Find puts the bar on its subject in the subject list, is the pick of
// the picker, and on a subject name field confirms its subject (the very subject record
// when the match is one), with the bar on the match when it is one of the table's records.
// Left without a match, the user is back where Find was opened.
bool Browse::take_found() {
  const std::optional<search::Match> m = FIND(rt_);
  if (!m) {
    if (bound()) s_.SELECT(2);
    return true;
  }
  if (bound()) {
    db_.set(d_.name_field, m->subject);
    s_.DISPLAY(2);
    confirm_subject(m->file == storage::SUB.file ? static_cast<int32_t>(m->recno) : 0);
    if (fit(m->subject, kNameWidth) != bound_) return true;
    if (m->file == d_.file) {
      // The record read gives the key fields to locate it by.
      db_.GET(d_.file, static_cast<int32_t>(m->recno));
      if (db_.ERRORCODE() == 0) {
        target_ = static_cast<int32_t>(m->recno);
        locate_and_rebuild();
      }
    }
    s_.SELECT(point_);
    return true;
  }
  int32_t subject = static_cast<int32_t>(m->recno);
  if (m->file != storage::SUB.file) {
    db_.set(storage::SUB.NAME, m->subject);
    db_.GET(storage::SUB.file, storage::SUB.SUB_KEY);
    subject = db_.POINTER(storage::SUB.file);
  }
  if (rt_.ACTION == action::kPick) {
    db_.GET(storage::SUB.file, subject);
    if (db_.ERRORCODE() == 0) {
      rt_.ACTION = action::kDone;
      return false;
    }
    rt_.BEEP();
    return true;
  }
  db_.set(storage::SUB.NAME, m->subject);
  target_ = subject;
  locate_and_rebuild();
  s_.SELECT(point_);
  return true;
}

// The user completed the subject name: look it up, or let the user pick one, and show the
// subject's first page. `picked` is a subject record already chosen under that name (taken
// in Find); several subjects may carry one name, and the one chosen is the one shown.
void Browse::confirm_subject(int32_t picked) {
  std::string name = fit(db_.str(d_.name_field), kNameWidth);
  // Contact processing: a blank name clears CURRENT_SUBJECT and keeps the rows of the
  // subject confirmed before. With none confirmed yet there is no subject to file a contact
  // under, so the blank name goes to the subject list like any name not on file.
  if (d_.binding == Binding::Contacts && all_blank(name) && !all_blank(bound_)) {
    rt_.CURRENT_SUBJECT = std::string(kNameWidth, ' ');
    return;
  }
  // The name of the subject shown before, confirmed again, stays with that subject.
  if (picked == 0 && forms::same_name(name, bound_)) picked = bound_record_;
  bool found = false;
  if (picked != 0) {
    db_.GET(storage::SUB.file, picked);
    found = db_.ERRORCODE() == 0 && forms::same_name(db_.str(storage::SUB.NAME), name);
  }
  if (!found) {
    db_.set(storage::SUB.NAME, name);
    db_.GET(storage::SUB.file, storage::SUB.SUB_KEY);
    found = db_.ERRORCODE() == 0;
  }
  if (!found) {
    rt_.ACTION = action::kPick;
    CUSTOMER(rt_);
    if (rt_.ACTION != action::kDone) {
      s_.SELECT(2);
      rt_.ACTION = saved_action_;
      return;
    }
    db_.set(d_.name_field, db_.str(storage::SUB.NAME));
    s_.DISPLAY(2);
    rt_.ACTION = saved_action_;
    name = fit(db_.str(d_.name_field), kNameWidth);
  }
  // The subject found, picked or taken is the current subject record.
  bound_record_ = db_.POINTER(storage::SUB.file);
  rt_.CURRENT_SUBJECT_RECORD = bound_record_;
  rt_.CURRENT_SUBJECT = name;
  review::log_view(rt_, name);
  bound_ = name;
  records_ = 1;
  row_index_ = 1;
  first_page();
}

bool Browse::bar_key(uint16_t key) {
  const storage::FileId file = d_.file;
  switch (key) {
    case key::kIns:
      clear_for_add();
      d_.form(rt_);
      if (rt_.ACTION == action::kDone) {
        target_ = db_.POINTER(file);
        locate_and_rebuild();
      }
      break;
    case key::kEnter:
    case key::kCtrlEnter: {
      const bool read = read_selected();
      // A row whose record can no longer be read is not a pick: the caller would take the
      // blank record buffer for the subject. The page is rebuilt instead.
      if (rt_.ACTION == action::kPick && key == key::kEnter && read) {
        rt_.ACTION = action::kDone;
        return false;
      }
      if (read) {
        rt_.ACTION = action::kChange;
        d_.form(rt_);
        if (rt_.ACTION != action::kDone) break;
      }
      target_ = db_.POINTER(file);
      locate_and_rebuild();
      break;
    }
    case key::kDel: {
      if (!read_selected()) break;
      rt_.ACTION = action::kDelete;
      d_.form(rt_);
      if (rt_.ACTION != action::kDone) break;
      const int32_t saved_row = row_index_;
      refresh_after_deletion();
      row_index_ = saved_row;
      break;
    }
    case key::kDown:
      position_after_last();
      fetch_next();
      if (!fetched_) break;
      s_.SCROLL(top_, left_, d_.area_rows, d_.area_cols, s_.ROWS(point_));
      show_entry(page_.count());
      break;
    case key::kUp:
      position_before_first();
      fetch_previous();
      if (!fetched_) break;
      s_.SCROLL(top_, left_, d_.area_rows, d_.area_cols, -s_.ROWS(point_));
      show_entry(1);
      break;
    case key::kPgDn:
      position_after_last();
      next_page();
      break;
    case key::kPgUp:
      position_before_first();
      previous_page();
      break;
    case key::kCtrlPgDn:
      last_page();
      row_index_ = static_cast<int32_t>(page_.count());
      break;
    case key::kCtrlPgUp:
      first_page();
      row_index_ = 1;
      break;
    default: break;
  }
  return true;
}

// ---- Page routines ----

bool Browse::read_selected() {
  const RowEntry* e = page_.get(static_cast<size_t>(row_index_));
  if (!e) return false;
  row_ = *e;
  db_.GET(d_.file, row_.record);
  return db_.ERRORCODE() == 0;
}

void Browse::clear_for_add() {
  db_.CLEAR(d_.file);
  if (bound()) db_.set(d_.name_field, bound_);
  rt_.ACTION = action::kAdd;
  db_.GET(d_.file, 0);  // no current record
}

void Browse::add_to_empty() {
  clear_for_add();
  d_.form(rt_);
  target_ = db_.POINTER(d_.file);
  first_page();
  if (page_.empty()) nothing_to_point_at();
}

void Browse::nothing_to_point_at() {
  records_ = 0;
  s_.SELECT(bound() ? 2 : 1);
}

// True when every cell of the table area is blank: the bar has no row to rest on.
bool Browse::rows_blank() const {
  for (int r = top_; r < top_ + d_.area_rows; ++r)
    for (int c = left_; c < left_ + d_.area_cols; ++c)
      if (platform::CellGrid::inside(r, c) && rt_.cells.at(r, c).ch != ' ' &&
          rt_.cells.at(r, c).ch != 0)
        return false;
  return true;
}

bool Browse::other_subject() const {
  return bound() && fit(db_.str(d_.name_field), kNameWidth) != bound_;
}

void Browse::fetch_next() {
  fetched_ = false;
  if (db_.EOF_(d_.file)) return;
  db_.NEXT(d_.file);
  if (db_.ERRORCODE() != 0) return;
  if (other_subject()) {
    db_.set(d_.name_field, bound_);
    return;
  }
  fetched_ = true;
  fill_row();
  page_.add(row_);
  const size_t size = static_cast<size_t>(d_.page_size);
  if (page_.count() > size) {
    page_.get(page_.count() - size);
    page_.remove_last_got();
  }
}

// With `pass_case_variants`, records filed under the bound subject's name in other letter
// case (the same key value, so they sort among the subject's own) are passed over rather
// than ending the subject's records: the last page starts behind them when they follow the
// subject's records.
void Browse::fetch_previous(bool pass_case_variants) {
  fetched_ = false;
  for (;;) {
    if (db_.BOF(d_.file)) return;
    db_.PREVIOUS(d_.file);
    if (db_.ERRORCODE() != 0) return;
    if (!other_subject()) break;
    const bool variant = pass_case_variants && forms::same_name(db_.str(d_.name_field), bound_);
    db_.set(d_.name_field, bound_);
    if (!variant) return;
  }
  fetched_ = true;
  fill_row();
  page_.insert(1, row_);
  const size_t size = static_cast<size_t>(d_.page_size);
  if (page_.count() > size) {
    page_.get(size + 1);
    page_.remove_last_got();
  }
}

void Browse::position_after_last() {
  const RowEntry* e = page_.get(page_.count());
  if (!e) return;
  row_ = *e;
  restore_key_fields(row_);
  db_.SET(d_.key, d_.key, row_.record);
  db_.NEXT(d_.file);
}

void Browse::position_before_first() {
  const RowEntry* e = page_.get(1);
  if (!e) return;
  row_ = *e;
  restore_key_fields(row_);
  db_.SET(d_.key, d_.key, row_.record);
  db_.PREVIOUS(d_.file);
}

void Browse::first_page() {
  blank_area();
  page_.clear();
  db_.CLEAR(d_.file, storage::kClearLowest);
  row_.record = 0;
  if (bound()) {
    db_.set(d_.name_field, bound_);
    db_.SET(d_.key, d_.key, row_.record);
  } else {
    db_.SET(d_.key);
  }
  row_index_ = 1;
  for (int i = 0; i < d_.page_size; ++i) {
    fetch_next();
    if (!fetched_) break;
  }
  row_index_ = 1;
  show_page();
}

// The page that starts with the first name at or after `name` in key order, with the bar on
// it; the last page, with the bar on its last row, when every name sorts before it.
void Browse::page_at_name(const std::string& name) {
  db_.CLEAR(d_.file, storage::kClearLowest);
  db_.set(storage::SUB.NAME, name);
  db_.SET(d_.key, d_.key);
  db_.NEXT(d_.file);
  if (db_.ERRORCODE() != 0) {
    last_page();
    row_index_ = static_cast<int32_t>(std::max<size_t>(page_.count(), 1));
    return;
  }
  target_ = db_.POINTER(d_.file);  // the record buffer holds its key fields
  locate_and_rebuild();
}

void Browse::last_page() {
  const int32_t kept = row_index_;
  blank_area();
  page_.clear();
  db_.CLEAR(d_.file, storage::kClearHighest);
  row_.record = kHighestRecord;
  if (bound()) {
    db_.set(d_.name_field, bound_);
    db_.SET(d_.key, d_.key, row_.record);
  } else {
    db_.SET(d_.key);
  }
  for (int i = 0; i < d_.page_size; ++i) {
    fetch_previous(/*pass_case_variants=*/page_.empty());
    if (!fetched_) break;
  }
  row_index_ = kept;
  show_page();
}

void Browse::next_page() {
  const size_t before = page_.count();
  bool early = false;
  for (int i = 0; i < d_.page_size; ++i) {
    fetch_next();
    if (!fetched_) {
      early = true;
      break;
    }
  }
  if (early && before == 0) last_page();
  else show_page();
}

void Browse::previous_page() {
  for (int i = 0; i < d_.page_size; ++i) {
    fetch_previous();
    if (!fetched_) break;
  }
  show_page();
}

// The record buffer holds the target's key fields.
void Browse::locate_and_rebuild() {
  db_.SET(d_.key, d_.key, target_);
  if (target_ == 0) {
    db_.NEXT(d_.file);
    target_ = db_.POINTER(d_.file);
    db_.SKIP(d_.file, -1);
  }
  page_.clear();
  next_page();
}

void Browse::refresh_after_deletion() {
  // An empty page has no first row to start from: it stays empty.
  const RowEntry* e = page_.get(1);
  if (!e) return;
  row_ = *e;
  restore_key_fields(row_);
  db_.SET(d_.key, d_.key, row_.record);
  page_.clear();
  next_page();
}

// Others changed records of the file while the bar waited: the page is read again from its
// first row's place in key order (rows others added or changed come in, deleted ones go),
// with the bar on the record it was on when that is still on the page, else on the same
// row (the last one when the page got shorter).
void Browse::redraw_changed_page() {
  const RowEntry* first = page_.get(1);
  const RowEntry* selected = page_.get(static_cast<size_t>(row_index_));
  if (!first || !selected) return;
  target_ = selected->record;
  row_ = *first;
  restore_key_fields(row_);
  db_.SET(d_.key, d_.key, row_.record);
  blank_area();
  page_.clear();
  next_page();
  if (page_.empty()) {
    nothing_to_point_at();
    return;
  }
  row_index_ = std::min(row_index_, static_cast<int32_t>(page_.count()));
  if (bound()) db_.set(d_.name_field, bound_);
}

void Browse::show_page() {
  const int32_t kept = row_index_;
  int32_t remembered = kept;
  for (size_t k = 1; k <= page_.count(); ++k) {
    row_index_ = static_cast<int32_t>(k);
    row_ = *page_.get(k);
    d_.show_row(rt_, row_, RowPlace{top_, left_});
    if (row_.record == target_) remembered = row_index_;
  }
  row_index_ = remembered;
  target_ = 0;
  db_.CLEAR(d_.file);
}

// Shows entry n on the row the row index selects (the bar's row).
void Browse::show_entry(size_t n) {
  const RowEntry* e = page_.get(n);
  if (!e) return;
  row_ = *e;
  d_.show_row(rt_, row_, RowPlace{top_, left_});
}

void Browse::fill_row() {
  row_.values.resize(d_.row_fields.size());
  for (size_t i = 0; i < d_.row_fields.size(); ++i) {
    const storage::FieldId f = d_.row_fields[i];
    if (storage::decl_of(f).type == FieldType::String) row_.values[i].text = db_.str(f);
    else row_.values[i].number = db_.num(f);
  }
  row_.extra.clear();
  if (d_.fill_extra) d_.fill_extra(rt_, row_);
  row_.record = db_.POINTER(d_.file);
}

void Browse::restore_key_fields(const RowEntry& e) {
  for (const storage::FieldId k : d_.key_fields) {
    for (size_t i = 0; i < d_.row_fields.size() && i < e.values.size(); ++i) {
      if (d_.row_fields[i] != k) continue;
      if (storage::decl_of(k).type == FieldType::String) db_.set(k, e.values[i].text);
      else db_.set(k, e.values[i].number);
    }
  }
}

void Browse::blank_area() { rt_.BLANK(top_, left_, d_.area_rows, d_.area_cols); }

}  // namespace

void run_table(Runtime& rt, const TableDesc& desc) { Browse(rt, desc).run(); }

}  // namespace corvane::tables
