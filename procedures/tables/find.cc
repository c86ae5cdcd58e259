// FIND: the Find window and its loop.
//
// The window is a constant screen like every other: frame, title, the "Find:" line, the
// column headings, fifteen rows of matches in a repeat group, the prompt line. Its fields
// are a stop field and a pause field with no prompt, so that each ACCEPT reads exactly one
// key the way every field does (help on F1, the alert keys) and hands it back: the loop
// edits the line itself and asks for the matches after every change, which no entry field
// would let it do. A key shows on the line at once, before its matches are looked for; the
// search stops as soon as another key is waiting, so that the next key shows at once too,
// and goes on when no key is. While keys are waiting (typing ahead) the rows keep the
// matches of the line as it was; they follow once the user stops.
//
// Two places take the keys: the line (typing, Backspace, Del, Left, Right, Home, End,
// Ctrl-Home, Ctrl-End; Down, PgDn, Tab or Enter go to the rows) and the rows (Up, Down,
// PgUp, PgDn, Home, End, Ctrl-PgUp, Ctrl-PgDn move the bar; Enter or Ctrl-Enter take the
// match; Esc, Up on the first match, or typing go back to the line). Esc on the line and
// Ctrl-Esc anywhere leave.
#include "procedures/tables/find.h"

#include <algorithm>
#include <functional>
#include <string>

#include "base/text.h"
#include "procedures/review/window.h"
#include "procedures/tables/browse.h"
#include "procedures/tables/frames.h"
#include "runtime/runtime.h"
#include "base/picture.h"

namespace corvane::tables {
namespace {

using namespace screen;

enum Tag : uint8_t { kLineTag = 1, kSubjectTag, kWhereTag, kTextTag };

constexpr int kLineRow = 4, kLineCol = 9, kLineWidth = 70;
constexpr int kFirstRow = 7, kRowCount = 15, kRowLeft = 3, kRowWidth = 76;
constexpr int kSubjectCol = 3, kSubjectWidth = kNameWidth, kWhereCol = 34, kWhereWidth = 16;
constexpr int kTextCol = 51, kTextWidth = 28;
constexpr size_t kLeadIn = 4;         // characters shown before the first matched word
constexpr size_t kMonikerShown = 12;  // of a moniker shown beside the subject's name
constexpr char kNoMatch[] = "No match in any file";

// ---- Screen: 24 x 80, placed by the rule ----
constexpr char kTitle[] = "Find in All Files";
constexpr char kPrompt[] = "to Point and ENTER to Select  ESC Back to the Line  CTRL-ESC to Exit";
constexpr int16_t kSides = 5, kRows = 24;
// clang-format off
constexpr Item kItems[] = {
    area(2, 32, 1, 17, kLabelColour),
    area(4, 3, 1, 5, kLabelColour),
    area(6, 3, 1, 76, kLabelColour),
    area(23, 3, 1, 76, kLabelColour),
    area(kFirstRow, kRowLeft, kRowCount, kRowWidth, kChoicesColour),
    repeat(2, 1, 22, 1, Var{}, 0, 0, 1),
    text(2, 1, kSide80).in(kSides),
    text(1, 1, kTop80),
    text(3, 1, kTee80),
    text(5, 1, kSingle80),
    text(22, 1, kTee80),
    text(24, 1, kBottom80),
    text(2, 32, kTitle),
    text(4, 3, "Find:"),
    text(6, kSubjectCol, "Subject"),
    text(6, kWhereCol, "Where"),
    text(6, kTextCol, "Text"),
    text(23, 3, "Use"),
    text(23, 7, kUpArrow),
    text(23, 9, kDownArrow),
    text(23, 11, kPrompt),
    display(kLineRow, kLineCol, kLineWidth).id(kLineTag),
    stop(kLineRow, kLineCol),
    pause(kLineRow, kLineCol, ""),
    repeat(kFirstRow, kRowLeft, kRowCount, 1, kRowIndex, 0, 0, 3),
    display(kFirstRow, kSubjectCol, kSubjectWidth).in(kRows).id(kSubjectTag),
    display(kFirstRow, kWhereCol, kWhereWidth).in(kRows).id(kWhereTag),
    display(kFirstRow, kTextCol, kTextWidth).in(kRows).id(kTextTag),
};
// clang-format on
static_assert(kItems[kSides].kind == Kind::Repeat && kItems[kRows].kind == Kind::Repeat);
constexpr ScreenDesc kScreen{opt::kStandard, kWindowColour, 24, 80, 0, 0, "FIND_HLP", kItems};

constexpr int kKeyField = 2;  // the pause field

// The progress line of a rebuild, as start-up shows the key rebuild: row 25, black on
// light grey, centred. The row is given back as it was afterwards.
class ProgressLine {
 public:
  explicit ProgressLine(Runtime& rt) : rt_(rt), hue_(rt.hue()) {
    for (int c = 1; c <= platform::kCols; ++c) saved_[c - 1] = rt.cells.at(platform::kRows, c);
  }
  ~ProgressLine() {
    if (!shown_) return;
    for (int c = 1; c <= platform::kCols; ++c) rt_.cells.at(platform::kRows, c) = saved_[c - 1];
    if (hue_ < 0) rt_.SETHUE();
    else rt_.SETHUE(hue_ & 0x0F, (hue_ >> 4) & 0x07);
    rt_.present();
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void show(storage::FileId f, uint64_t done, uint64_t total) {
    const int percent = total == 0 ? 100 : int(done * 100 / total);
    if (shown_ && f == file_ && percent == percent_) return;
    shown_ = true;
    file_ = f;
    percent_ = percent;
    rt_.SETHUE(0, 7);
    const std::string line = "REBUILDING FIND INDEX FOR " + std::string(storage::decl_of(f).label) +
                             " " + std::to_string(percent) + "%";
    rt_.SHOW(platform::kRows, 1, Runtime::CENTER(line, platform::kCols));
    rt_.present();
  }

 private:
  Runtime& rt_;
  int hue_;
  platform::Cell saved_[platform::kCols];
  bool shown_ = false;
  storage::FileId file_{};
  int percent_ = -1;
};

class FindWindow {
 public:
  FindWindow(Runtime& rt, std::string_view query) : rt_(rt), s_(rt.screen), line_(query) {
    line_.resize(trim_right(line_).size());
    line_.resize(std::min(line_.size(), size_t(kLineWidth)));
    cursor_ = line_.size();
  }

  std::optional<search::Match> run();
  const std::string& line() const { return line_; }

 private:
  bool key(uint16_t k);  // false: leave
  bool line_key(uint16_t k);
  bool rows_key(uint16_t k);
  // Finds the first page of the line's matches; with `stoppable`, stops when a key is
  // waiting (false then: the search goes on at the next call).
  bool search(bool stoppable);
  void show();
  void show_line();
  void show_rows();
  void show_row(int k);
  void move_bar(int to);
  std::string subject_text(const search::Match& m);
  bool nothing_found() const;
  size_t on_page() const;

  Runtime& rt_;
  ScreenLayer& s_;
  std::string line_;
  size_t cursor_ = 0;
  bool on_line_ = true;
  bool stale_ = true;  // the line changed since the matches on the rows were found
  std::unique_ptr<search::Results> results_;  // the matches on the rows
  std::unique_ptr<search::Results> pending_;  // the line's matches while they are found
  size_t top_ = 0;                            // match shown on the first row
  int bar_ = 0;                               // row of the bar, from 0
  int32_t row_index_ = 1;
  std::optional<search::Match> taken_;
};

std::optional<search::Match> FindWindow::run() {
  {
    ProgressLine progress(rt_);
    if (!rt_.finder.current())
      rt_.finder.bring_up_to_date(
          [&](storage::FileId f, uint64_t done, uint64_t total) { progress.show(f, done, total); });
  }
  auto screen = s_.open(kScreen, {&row_index_});
  rt_.SETCURSOR();
  for (;;) {
    show();
    if (stale_ && !rt_.key_waiting()) {
      rt_.present();  // the line as typed, before its matches are looked for
      if (search(true)) show();
    }
    s_.ALERT();
    s_.ALERT(key::kCtrlEsc);
    s_.SELECT(kKeyField);
    s_.ACCEPT();
    // Going back from the pause field ends on the stop field with the key that went back.
    const uint16_t k = s_.KEYCODE();
    if (!key(k)) break;
  }
  results_.reset();
  rt_.SETCURSOR();
  return taken_;
}

bool FindWindow::key(uint16_t k) {
  if (k == key::kCtrlEsc) return false;
  return on_line_ ? line_key(k) : rows_key(k);
}

bool FindWindow::line_key(uint16_t k) {
  const std::string was = line_;
  if (key::printable(k)) {
    if (line_.size() >= size_t(kLineWidth)) {
      rt_.BEEP();
      return true;
    }
    line_.insert(cursor_++, 1, char(k));
  } else {
    switch (k) {
      case key::kEsc: return false;
      case key::kBackspace:
        if (cursor_ == 0) break;
        line_.erase(--cursor_, 1);
        break;
      case key::kDel:
        if (cursor_ < line_.size()) line_.erase(cursor_, 1);
        break;
      case key::kLeft:
        if (cursor_ > 0) --cursor_;
        break;
      case key::kRight:
        if (cursor_ < line_.size()) ++cursor_;
        break;
      case key::kHome: cursor_ = 0; break;
      case key::kEnd: cursor_ = line_.size(); break;
      case key::kCtrlHome:
        line_.clear();
        cursor_ = 0;
        break;
      case key::kCtrlEnd: line_.erase(cursor_); break;
      case key::kDown:
      case key::kPgDn:
      case key::kTab:
      case key::kEnter:
      case key::kCtrlEnter:
        if (stale_) search(false);
        if (!results_ || !results_->at(0)) {
          rt_.BEEP();
          break;
        }
        on_line_ = false;
        top_ = 0;
        bar_ = 0;
        break;
      case key::kUp: break;  // already on the line
      default: rt_.BEEP(); break;
    }
  }
  if (line_ != was) {
    stale_ = true;
    pending_.reset();
  }
  return true;
}

size_t FindWindow::on_page() const {
  if (!results_) return 0;
  size_t n = 0;
  while (n < size_t(kRowCount) && results_->at(top_ + n)) ++n;
  return n;
}

bool FindWindow::rows_key(uint16_t k) {
  const int shown = int(on_page());
  switch (k) {
    case key::kEnter:
    case key::kCtrlEnter:
      if (const search::Match* m = results_->at(top_ + size_t(bar_))) {
        taken_ = *m;
        return false;
      }
      break;
    case key::kEsc: on_line_ = true; break;
    case key::kUp:
      if (bar_ > 0) --bar_;
      else if (top_ > 0) --top_;
      else on_line_ = true;
      break;
    case key::kDown:
      if (bar_ + 1 < shown) ++bar_;
      else if (results_->at(top_ + size_t(shown))) ++top_;
      break;
    case key::kPgDn:
      if (results_->at(top_ + size_t(kRowCount))) {
        top_ += kRowCount;
        bar_ = std::min(bar_, int(on_page()) - 1);
      } else {
        bar_ = shown - 1;
      }
      break;
    case key::kPgUp:
      if (top_ == 0) bar_ = 0;
      top_ = top_ > size_t(kRowCount) ? top_ - kRowCount : 0;
      break;
    case key::kHome: bar_ = 0; break;
    case key::kEnd: bar_ = shown - 1; break;
    case key::kCtrlPgUp:
      top_ = 0;
      bar_ = 0;
      break;
    case key::kCtrlPgDn: {
      while (results_->at(results_->found())) {}
      const size_t n = results_->found();
      top_ = n > size_t(kRowCount) ? n - kRowCount : 0;
      bar_ = int(n - top_) - 1;
      break;
    }
    default:
      if (key::printable(k) || k == key::kBackspace || k == key::kDel) {
        on_line_ = true;
        cursor_ = line_.size();
        return line_key(k);
      }
      rt_.BEEP();
      break;
  }
  return true;
}

// The subject column: the subject's name and, for a match in a subject record, its date of
// birth (or its moniker when it has none) at the column's right end, so that subjects of
// one name can be told apart. The records of the other files belong to the name (to every
// subject of it), so their rows show the name alone.
std::string FindWindow::subject_text(const search::Match& m) {
  std::string tag;
  if (m.file == storage::SUB.file) {
    storage::RecordBuffer rec(storage::decl_of(m.file));
    if (rt_.db.peek(m.file, m.recno, rec, nullptr)) {
      const double dob = rec.get_number(storage::SUB.DOB.index);
      if (dob != 0) {
        tag = format(Picture::D1(), dob);
      } else {
        tag = rec.get_string(storage::SUB.MONIKER.index);
        tag.erase(tag.find_last_not_of(' ') + 1);
        tag.erase(0, tag.find_first_not_of(' '));
        tag.resize(std::min(tag.size(), kMonikerShown));
      }
    }
  }
  if (tag.empty()) return m.subject;
  const size_t room = size_t(kSubjectWidth) - tag.size();  // a blank before the tag at least
  std::string name = m.subject.substr(0, std::min(m.subject.size(), room - 1));
  name.resize(room, ' ');
  return name + tag;
}

// True when the line's search is complete and found nothing: the first row says so.
bool FindWindow::nothing_found() const {
  return !stale_ && results_ && results_->complete() && results_->found() == 0 &&
         line_.find_first_not_of(' ') != std::string::npos;
}

bool FindWindow::search(bool stoppable) {
  if (!pending_) pending_ = rt_.finder.search(line_);
  if (!pending_->find(size_t(kRowCount),
                      stoppable ? [this] { return rt_.key_waiting(); } : std::function<bool()>{}))
    return false;
  results_ = std::move(pending_);
  stale_ = false;
  top_ = 0;
  bar_ = 0;
  return true;
}

void FindWindow::show() {
  show_line();
  show_rows();
  if (on_line_)
    rt_.terminal().set_cursor(kLineRow, kLineCol + int(cursor_), platform::CursorShape::Insert);
  else rt_.SETCURSOR();
}

void FindWindow::show_line() {
  s_.assign(kLineTag, line_);
  const int row = s_.ROW(1), col = s_.COL(1);
  for (int c = 0; c < kLineWidth; ++c) {
    if (!platform::CellGrid::inside(row, col + c)) continue;
    platform::Cell& cell = rt_.cells.at(row, col + c);
    cell.attr = on_line_ ? reverse(kWindowColour) : kWindowColour;
  }
}

void FindWindow::show_rows() {
  for (int k = 0; k < kRowCount; ++k) show_row(k);
  row_index_ = bar_ + 1;
}

// Row k: the match's subject, where it matched and the text around the matched words, those
// words in the selected colour; the bar's row in the selected colour, its words the reverse.
void FindWindow::show_row(int k) {
  row_index_ = k + 1;
  const search::Match* m = results_ ? results_->at(top_ + size_t(k)) : nullptr;
  s_.assign(kSubjectTag, m ? subject_text(*m) : k == 0 && nothing_found() ? kNoMatch : "");
  s_.assign(kWhereTag, m ? m->label : "");
  size_t from = 0;
  // The text from its start, or from a little before the first word found when that word
  // would not show.
  if (m && !m->spans.empty() && m->spans.front().end > size_t(kTextWidth)) {
    from = m->spans.front().begin > kLeadIn ? m->spans.front().begin - kLeadIn : 0;
    from = std::min(from, m->text.size() - kTextWidth);
  }
  s_.assign(kTextTag, m ? std::string_view(m->text).substr(from) : "");

  const int row = s_.ROW(1) - kLineRow + kFirstRow + k;
  const int left = s_.COL(1) - kLineCol + kRowLeft;
  const bool bar = !on_line_ && k == bar_ && m;
  const uint8_t normal = bar ? reverse(kChoicesColour) : kChoicesColour;
  for (int c = 0; c < kRowWidth; ++c) {
    if (platform::CellGrid::inside(row, left + c)) rt_.cells.at(row, left + c).attr = normal;
  }
  if (!m) return;
  const int text_left = left + (kTextCol - kRowLeft);
  for (const search::Span& sp : m->spans) {
    for (size_t i = std::max(sp.begin, from); i < sp.end && i < from + kTextWidth; ++i) {
      const int c = text_left + int(i - from);
      if (platform::CellGrid::inside(row, c)) rt_.cells.at(row, c).attr = reverse(normal);
    }
  }
}

}  // namespace

void alert_find_keys(ScreenLayer& s) {
  s.ALERT(kFindKey);
  s.ALERT(kFindFunctionKey);
}

std::optional<search::Match> FIND(Runtime& rt, std::string_view query) {
  FindWindow w(rt, query);
  std::optional<search::Match> m = w.run();
  review::log_find(rt, w.line(), m ? m->subject : std::string());
  return m;
}

}  // namespace corvane::tables
