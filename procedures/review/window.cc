/*
 * Lists the subjects due for review in a modal window, and supplies the one-line question box and
 * the audit entries for prints, finds and views. REVIEW loads the due list once, then alternates
 * between drawing and reading a key until Esc. Enter and Del ask for a reason through ask_line,
 * change the stored record and then drop its row, so the list shrinks without being read again.
 * ask_release uses the same box twice and builds words that log_print appends to its entry
 * unchanged.
 */
#include "procedures/review/window.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/dates.h"
#include "platform/terminal.h"
#include "procedures/procedures.h"
#include "procedures/review/review.h"
#include "runtime/runtime.h"
#include "screen/box.h"
#include "storage/audit.h"

namespace corvane::review {
namespace {

namespace box = screen::box;

// The window: rows 3 to 23, columns 3 to 78.
constexpr int kTop = 3, kLeft = 3, kRows = 21, kCols = 76;
// The list fills screen rows 6 to 20, directly above the count on row 21 and the keys on row 22,
// so a sixteenth list row would overwrite the count.
constexpr int kHeadRow = kTop + 1, kFirstRow = kTop + 3, kListRows = 15;
constexpr int kCountRow = kTop + kRows - 3, kKeysRow = kTop + kRows - 2;
constexpr int kNameCol = kLeft + 2, kDueCol = kLeft + 34, kBasisCol = kLeft + 47;
constexpr std::string_view kKeys = "ENTER to Validate   DEL to Purge   ESC to Leave";

// The question box: 5 rows, 64 columns, centred.
constexpr int kAskTop = 10, kAskLeft = 9, kAskRows = 5, kAskCols = 64;

// Swaps the two halves of a colour attribute, so foreground and background change places: 0x17
// becomes 0x71.
uint8_t reverse(uint8_t a) { return uint8_t(((a & 0x0F) << 4) | ((a >> 4) & 0x0F)); }

// Day 0 stands for a subject due at once and gives "now". Otherwise the month is padded with a
// blank, and % 100 keeps each part to two digits: 5 March 2024 gives " 3/05/24".
std::string mmddyy(int32_t day) {
  if (day == 0) return "now";
  const dates::Ymd y = dates::from_day_number(day);
  char b[16];
  std::snprintf(b, sizeof b, "%2d/%02d/%02d", y.month % 100, y.day % 100, y.year % 100);
  return b;
}

// Between keys bar_ is below due_.size(), or 0 for an empty list, and the bar lies within the 15
// rows that start at top_.
class ReviewWindow {
 public:
  explicit ReviewWindow(Runtime& rt) : rt_(rt) {}
  void run();

 private:
  void draw();
  void act(bool purging);

  Runtime& rt_;
  std::vector<Due> due_;
  // Both are zero-based indexes into due_: the entry on the first list row, and the entry under
  // the bar.
  size_t top_ = 0, bar_ = 0;
};

void ReviewWindow::run() {
  box::SavedCells saved(rt_.cells);
  const int years = rt_.seams().audit.review_years;
  // The review reads the folder's files and trail (none for a database).
  if (rt_.files) due_ = due_subjects(*rt_.files, rt_.seams().files, years, rt_.TODAY());
  for (;;) {
    draw();
    const uint16_t k = rt_.read_key();
    const size_t n = due_.size();
    switch (k) {
      case key::kEsc:
      case key::kCtrlEsc: return;
      case key::kUp:
        if (bar_ > 0) --bar_;
        break;
      case key::kDown:
        // Written as bar_ + 1 < n because n - 1 would wrap round on an empty list.
        if (bar_ + 1 < n) ++bar_;
        break;
      // The comparison comes before the subtraction because bar_ is unsigned: from entry 20 the
      // bar goes to 5, from entry 10 to 0.
      case key::kPgUp: bar_ = bar_ > size_t(kListRows) ? bar_ - kListRows : 0; break;
      case key::kPgDn: bar_ = n == 0 ? 0 : std::min(n - 1, bar_ + kListRows); break;
      case key::kHome:
      case key::kCtrlPgUp: bar_ = 0; break;
      case key::kEnd:
      case key::kCtrlPgDn: bar_ = n == 0 ? 0 : n - 1; break;
      case key::kEnter:
      case key::kDel:
        // act() indexes due_ without a check, so an empty list has to be stopped here.
        if (n == 0) rt_.BEEP();
        else act(k == key::kDel);
        break;
      default: rt_.BEEP(); break;
    }
    // Scrolls just far enough to keep the bar visible: with top_ at 0, moving the bar to entry 15
    // sets top_ to 1. This also covers a bar that act() moved up after removing the last row.
    if (bar_ < top_) top_ = bar_;
    if (bar_ >= top_ + kListRows) top_ = bar_ - kListRows + 1;
  }
}

void ReviewWindow::draw() {
  platform::CellGrid& g = rt_.cells;
  box::draw(g, kTop, kLeft, kRows, kCols, kWindowColour, "Review");
  box::put_text(g, kHeadRow, kNameCol, "Subject", kLabelColour);
  box::put_text(g, kHeadRow, kDueCol, "Due since", kLabelColour);
  box::put_text(g, kHeadRow, kBasisCol, "Date that made it due", kLabelColour);
  for (int r = 0; r < kListRows; ++r) {
    const size_t i = top_ + size_t(r);
    const int row = kFirstRow + r;
    const bool shown = i < due_.size();
    const uint8_t attr = shown && i == bar_ ? reverse(kChoicesColour) : kWindowColour;
    // Blanks the 74 columns inside the border first, so that the bar's colour runs across the
    // whole line and not just behind the three texts.
    box::put_text(g, row, kLeft + 1, std::string(size_t(kCols - 2), ' '), attr);
    if (!shown) continue;
    box::put_text(g, row, kNameCol, due_[i].name, attr);
    box::put_text(g, row, kDueCol, mmddyy(due_[i].due), attr);
    box::put_text(g, row, kBasisCol, basis_text(due_[i]), attr);
  }
  const std::string count = due_.empty() ? "No subject is due for review"
                                         : std::to_string(due_.size()) +
                                               (due_.size() == 1 ? " subject" : " subjects") +
                                               " due for review";
  box::put_centred(g, kCountRow, kLeft, kCols, count, kLabelColour);
  box::put_centred(g, kKeysRow, kLeft, kCols, kKeys, kWindowColour);
  rt_.SETCURSOR();
}

// Needs a non-empty list. The row is removed only after the change succeeds; Esc at the question
// or a failure leaves the list and the bar as they were.
void ReviewWindow::act(bool purging) {
  const Due d = due_[bar_];
  const std::optional<std::string> reason =
      ask_line(rt_, purging ? "Purge " + d.name : "Validate " + d.name,
               purging ? "Reason for the purge:" : "Reason:");
  if (!reason) return;
  const std::string why = storage::audit_text(*reason);
  bool ok = false;
  if (purging) {
    // Without a folder of files the test stops before the pointer is used, and ok stays false.
    ok = rt_.files && purge(*rt_.files, d.recno, why);
    // The Find index forgets the purged text: it is rebuilt at the next Find.
    rt_.finder.forget();
  } else {
    ok = rt_.files && validate(*rt_.files, d.recno, why);
  }
  if (!ok) {
    rt_.BEEP();
    rt_.show_note(purging ? "PURGE FAILED - " + rt_.db.ERROR() : "CANNOT VALIDATE");
    return;
  }
  due_.erase(due_.begin() + std::ptrdiff_t(bar_));
  // After the erase bar_ already points at the following subject. Only when the last row went must
  // it step back: with 5 rows and the bar on 4, it becomes 3.
  if (bar_ >= due_.size() && bar_ > 0) --bar_;
}

}  // namespace

void REVIEW(Runtime& rt) { ReviewWindow(rt).run(); }

std::optional<std::string> ask_line(Runtime& rt, std::string_view title, std::string_view label) {
  box::SavedCells saved(rt.cells);
  platform::CellGrid& g = rt.cells;
  const int row = kAskTop + 2;
  const int col = kAskLeft + 2 + int(label.size()) + 1;
  // The answer field takes what the label leaves: "Reason:" puts it at column 19 with 52 cells.
  // The label must stay under 59 characters, because width is unsigned and 1 is subtracted from it
  // below.
  const size_t width = size_t(kAskLeft + kAskCols - 2 - col);
  std::string text;
  for (;;) {
    box::draw(g, kAskTop, kAskLeft, kAskRows, kAskCols, kWindowColour,
              title.substr(0, size_t(kAskCols - 6)));
    box::put_text(g, row, kAskLeft + 2, label, kLabelColour);
    // Long answers show their tail, with one cell kept free for the cursor: in a field of 52, a
    // text of 60 shows its last 51 characters.
    std::string shown = text.size() > width - 1 ? text.substr(text.size() - (width - 1)) : text;
    shown.resize(width, ' ');
    box::put_text(g, row, col, shown, reverse(kWindowColour));
    rt.terminal().set_cursor(row, col + int(std::min(text.size(), width - 1)),
                             platform::CursorShape::Insert);
    const uint16_t k = rt.read_key();
    if (k == key::kEsc || k == key::kCtrlEsc) {
      rt.SETCURSOR();
      return std::nullopt;
    }
    if (k == key::kEnter) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // Trailing blanks are already gone here, so an answer of blanks alone is refused too, and
      // the question starts again with an empty field.
      if (text.empty()) {
        rt.BEEP();
        continue;
      }
      rt.SETCURSOR();
      return text;
    }
    if (k == key::kBackspace) {
      if (text.empty()) rt.BEEP();
      else text.pop_back();
    } else if (key::printable(k) && text.size() < 200) {
      // A character typed after the 200th fails the length test and gets the beep below.
      text += char(k);
    } else {
      rt.BEEP();
    }
  }
}

bool ask_release(Runtime& rt, std::string* words) {
  // Cleared before anything is asked, so *words is empty when releases are not asked for and when
  // either question is given up.
  words->clear();
  if (!rt.seams().audit.release_ask) return true;
  const std::optional<std::string> to = ask_line(rt, "Release", "Released to:");
  if (!to) return false;
  const std::optional<std::string> why = ask_line(rt, "Release", "Reason:");
  if (!why) return false;
  *words = " released_to=" + storage::audit_value(storage::audit_text(*to)) +
           " reason=" + storage::audit_value(storage::audit_text(*why));
  return true;
}

void log_print(Runtime& rt, std::string_view listing, std::string_view subject,
               std::string_view where, std::string_view ended, const std::string& release) {
  // The release words are appended without a separator, so they must bring their own leading blank
  // and already be encoded, as ask_release leaves them. Unlike finds and views, prints are logged
  // whatever log_reads says.
  rt.audit_event("PRINT", storage::audit_text(subject),
                 "listing=" + storage::audit_value(listing) +
                     " to=" + storage::audit_value(std::string(where)) +
                     " ended=" + std::string(ended) + release);
}

void log_find(Runtime& rt, std::string_view query, std::string_view taken) {
  if (!rt.seams().audit.log_reads) return;
  // The subject taken goes in the entry's subject place and the query in its details, so a find
  // that took nothing still records what was asked.
  rt.audit_event("FIND", storage::audit_text(taken),
                 "query=" + storage::audit_value(storage::audit_text(query)));
}

void log_view(Runtime& rt, std::string_view subject) {
  if (!rt.seams().audit.log_reads) return;
  rt.audit_event("VIEW", storage::audit_text(subject));
}

}  // namespace corvane::review
