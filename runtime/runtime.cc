#include "runtime/runtime.h"

#include <algorithm>
#include <cctype>

#include "runtime/age.h"
#include "base/dates.h"
#include "base/keys.h"
#include "base/picture.h"
#include "storage/pg_store.h"

namespace corvane {
namespace {

constexpr int kCenterMax = 255;  // longest text CENTER gives
constexpr size_t kTopicMax = 8;  // help topics are up to 8 characters
constexpr std::string_view kHelpExtension = ".HLP";

// The background has three bits only, because the top bit of the attribute byte is blink. Blink is
// asked for by adding 16 to the foreground.
constexpr int kFgMask = 0x0F, kBgMask = 0x07, kBlinkFg = 0x10;
constexpr uint8_t kBlinkBit = 0x80;

constexpr int kHundredthsPerSecond = 100;
constexpr int kSecondsPerMinute = 60, kMinutesPerHour = 60;
constexpr int32_t kHundredthsPerDay = 24 * 60 * 60 * 100;

}  // namespace

namespace {
// The engine stamps changes with the program's own clock, so that tests see fixed stamps.
storage::EngineOptions with_clock(storage::EngineOptions options, platform::Clock& clock) {
  if (!options.clock) options.clock = &clock;
  return options;
}

std::unique_ptr<storage::Store> make_store(const Seams& s, platform::DeviceErrorHandler* errors) {
  if (!s.database.empty()) return std::make_unique<storage::PgStore>(s.database, errors);
  return std::make_unique<storage::Engine>(s.files, s.dir, errors, with_clock(s.engine, s.clock));
}
}  // namespace

Runtime::Runtime(Seams seams)
    : Host(grid_), seams_(std::move(seams)),
      audit(seams_.audit.officer.empty() ? storage::effective_login() : seams_.audit.officer,
            &seams_.clock),
      store_(make_store(seams_, this)), db(*store_),
      files(dynamic_cast<storage::Engine*>(store_.get())),
      // An index file sits beside data files on disk; files kept elsewhere (in a test's
      // memory, in a database) are searched by reading them.
      finder(db, seams_.database.empty() && seams_.files.on_disk()), screen(*this) {
  db.set_observer(&finder);
}

Runtime::~Runtime() = default;

storage::AuditCheck Runtime::open_audit() {
  // (A database keeps no trail of the folder's.)
  if (!seams_.audit.enabled || !files) return {};
  if (int rc = files->recover_log(); rc != 0) return {};  // the first OPEN reports it
  storage::AuditCheck c = audit.open(seams_.files, seams_.dir);
  if (!c.whole) return c;
  files->set_audit(&audit);
  return c;
}

void Runtime::audit_start() {
  audit_event("START");
  audit_started_ = audit.is_open();
}

void Runtime::audit_end() {
  if (!audit_started_) return;
  audit_started_ = false;
  audit_event("END");
}

void Runtime::audit_event(std::string event, std::string subject, std::string details) {
  if (files) files->audit_event({std::move(event), std::move(subject), std::move(details)});
}

// For SETHUE(30, 1), 30 & 0x0F is 14 and 1 << 4 is 16, which give 0x1E; the 16 within 30 then adds
// 0x80, so hue_ is 0x9E.
void Runtime::SETHUE(int foreground, int background) {
  int attr = (foreground & kFgMask) | ((background & kBgMask) << 4);
  if (foreground & kBlinkFg) attr |= kBlinkBit;
  hue_ = attr;
}

void Runtime::SETHUE() { hue_ = -1; }

void Runtime::BLANK(int row, int col, int rows, int cols) {
  screen.note_output(row, col, cols);
  // Both ends are inclusive. A size of zero or less puts the end before the start, so the loops do
  // not run.
  const int last_row = std::min(row + rows - 1, platform::kRows);
  const int last_col = std::min(col + cols - 1, platform::kCols);
  for (int r = std::max(row, 1); r <= last_row; ++r) {
    for (int c = std::max(col, 1); c <= last_col; ++c) {
      platform::Cell& cell = cells.at(r, c);
      cell.ch = ' ';
      if (hue_ >= 0) cell.attr = static_cast<uint8_t>(hue_);
    }
  }
}

void Runtime::BLANK() { BLANK(1, 1, platform::kRows, platform::kCols); }

void Runtime::SHOW(int row, int col, std::string_view text) {
  if (row < 1 || row > platform::kRows) return;
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (c > platform::kCols) break;
    // Text may begin left of the screen: "ABC" at column -1 leaves only its C, in column 1.
    if (c < 1) continue;
    platform::Cell& cell = cells.at(row, c);
    cell.ch = static_cast<uint8_t>(text[i]);
    if (hue_ >= 0) cell.attr = static_cast<uint8_t>(hue_);
  }
}

void Runtime::SHOW(int row, int col, double value, const Picture& picture) {
  SHOW(row, col, format(picture, value));
}

void Runtime::SHOW(int row, int col, std::string_view text, const Picture& picture) {
  if (picture.none()) {
    SHOW(row, col, text);
  } else {
    SHOW(row, col, format(picture, text));
  }
}

std::string Runtime::CENTER(std::string_view text, int width) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    text = {};
  } else {
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
  width = std::clamp(width, 0, kCenterMax);
  const int length = static_cast<int>(text.size());
  // The added 1 puts an odd blank on the left: "ABC" in 8 gets (8 - 3 + 1) / 2 = 3 blanks before
  // it and 2 after. Text wider than the width gets none and is not cut to it.
  const int left = std::max(0, (width - length + 1) / 2);
  std::string out(static_cast<size_t>(left), ' ');
  out += text;
  if (static_cast<int>(out.size()) < width) out.resize(static_cast<size_t>(width), ' ');
  if (out.size() > static_cast<size_t>(kCenterMax)) out.resize(kCenterMax);
  return out;
}

void Runtime::SETCURSOR(int row, int col) {
  terminal().set_cursor(row, col, platform::CursorShape::Overwrite);
}

void Runtime::SETCURSOR() { terminal().set_cursor(0, 0, platform::CursorShape::Hidden); }

void Runtime::BEEP(int frequency_hz, int duration_cs) {
  terminal().beep(frequency_hz, std::max(duration_cs, 0));
}

bool Runtime::key_waiting() { return terminal().key_waiting(); }

uint16_t Runtime::read_key() { return screen.read_key(); }

uint16_t Runtime::next_key() {
  present();
  // The program is idle until a key comes: the changes made so far are flushed into the
  // files in place and the log starts anew, unless the user has typed ahead.
  if (!terminal().key_waiting()) {
    db.checkpoint();
    if (others_changed_while_idle()) return key::kOthersChanged;
  }
  const uint16_t k = terminal().read_key();
  take_note_off();
  return k;
}

// Waits for a key or for a change by other officers of a file idle_watch names, whichever
// comes first; true for the change (taken in: the next reads see it). Only a store shared
// by several (one with a notice descriptor) is watched; the files wait in read_key().
bool Runtime::others_changed_while_idle() {
  // The wait wakes on the server's notice; the interval only bounds a wait whose notice
  // never came (a connection lost in between is found at the next read).
  constexpr int kWatchIntervalMs = 500;
  while (idle_watch != 0 && screen.current_field_kind() == screen::Kind::Point &&
         !screen.in_window()) {
    const int fd = db.notice_descriptor();
    if (fd < 0 || terminal().wait_key(fd, kWatchIntervalMs)) return false;
    if ((db.others_changed() & idle_watch) != 0) {
      db.checkpoint();
      return true;
    }
  }
  return false;
}

void Runtime::set_cursor(int row, int col, platform::CursorShape shape) {
  terminal().set_cursor(row, col, shape);
}

dates::Ymd Runtime::today() const {
  const auto now = seams_.clock.now();
  return {now.year, now.month, now.day};
}

bool Runtime::key_pasted() const { return seams_.terminal.last_key_pasted(); }

void Runtime::show_note(std::string_view text) {
  constexpr int kNoteRow = platform::kRows;
  constexpr uint8_t kNoteAttr = 0x07;  // light grey on black
  // An earlier note has to go first, or its cells would be saved as the row beneath and put back
  // later.
  take_note_off();
  // The text is cut before centring because CENTER gives longer text back whole, and the loop
  // below needs exactly one character for each column.
  const std::string line =
      CENTER(text.substr(0, std::min<size_t>(text.size(), platform::kCols)), platform::kCols);
  for (int c = 0; c < platform::kCols; ++c) {
    platform::Cell& cell = cells.at(kNoteRow, c + 1);
    note_under_[static_cast<size_t>(c)] = cell;
    cell = platform::Cell{static_cast<uint8_t>(line[static_cast<size_t>(c)]), kNoteAttr};
    note_cells_[static_cast<size_t>(c)] = cell;
  }
  note_on_ = true;
}

void Runtime::take_note_off() {
  if (!note_on_) return;
  note_on_ = false;
  constexpr int kNoteRow = platform::kRows;
  // The whole row is compared before a cell is put back, so a single changed cell leaves the row
  // as it was drawn.
  for (int c = 0; c < platform::kCols; ++c) {
    if (!(cells.at(kNoteRow, c + 1) == note_cells_[static_cast<size_t>(c)])) return;  // drawn over
  }
  for (int c = 0; c < platform::kCols; ++c)
    cells.at(kNoteRow, c + 1) = note_under_[static_cast<size_t>(c)];
}

void Runtime::present() { terminal().present(cells); }

int32_t Runtime::TODAY() {
  const platform::LocalTime t = clock().now();
  if (!dates::valid(t.year, t.month, t.day)) return 0;
  return dates::day_number(t.year, t.month, t.day);
}

int32_t Runtime::CLOCK() {
  const platform::LocalTime t = clock().now();
  const int32_t seconds = (t.hour * kMinutesPerHour + t.minute) * kSecondsPerMinute + t.second;
  const int32_t hundredths = seconds * kHundredthsPerSecond + t.hundredth;
  // Midnight is 1, not 0: 10:30:00 is 37800 seconds or 3780000 hundredths, so 3780001. The clamp
  // holds a leap second, 23:59:60, to the last value of the day, 8640000.
  return std::clamp(hundredths, 0, kHundredthsPerDay - 1) + 1;
}

std::string Runtime::AGE(int32_t birth, int32_t base) {
  return age_text(birth, base == 0 ? TODAY() : base);
}

void Runtime::HELP(std::string_view file, std::string_view topic) {
  std::string name(file);
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // A dot counts only after the last slash: in "my.dir/HELP" the dot is at 2 and the slash at 6,
  // so the name still gets the extension.
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!name.empty() && !has_extension) name += kHelpExtension;
  help_file_ = std::move(name);
  help_topic_ = std::string(topic.substr(0, std::min(topic.size(), kTopicMax)));
  for (char& c : help_topic_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void Runtime::halt(int code, std::string file, int os_error) {
  throw FatalError{code, os_error, std::move(file), {}};
}

}  // namespace corvane
