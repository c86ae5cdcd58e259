// The device error box, and the printer operations that raise it for PRN.
//
// The box is drawn in the middle of the screen over whatever is there, 44 columns wide:
//   heading     "Error on disk C: during write" (disk) or "Error on PRN" (device)
//   fault       one line, or "File allocation table" / "Memory image corrupt"
//   file        the name of the file concerned (disk only)
//   "Action:" and the choices: Retry and Abort always, Fail and Ignore for a device.
// The answer is the first letter of a choice in either case; for a disk F and I are passed
// over silently, any other key beeps. The cells are put back on every way out; the box reads
// the terminal itself, so KEYCODE() stays as it was. For the printer, row 25 names the
// printer file or command and the reason in plain words while the box is up
// ("PRN.TXT: the folder does not exist").
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/keys.h"
#include "runtime/printer_target.h"
#include "screen/box.h"
#include "runtime/runtime.h"
#include "storage/pg_store.h"

namespace corvane {
namespace {

using platform::DeviceAnswer;
using platform::DeviceFault;

constexpr int kCols = 44;
constexpr int kLeft = (platform::kCols - kCols) / 2 + 1;
constexpr int kTextCol = kLeft + 2;
constexpr uint8_t kAttr = screen::box::kAlertColour;
constexpr uint8_t kNoteAttr = 0x07;  // row 25: light grey on black, as show_note() has it
// Linux has no drive letters: the data folder is the one disk the program writes.
constexpr char kDrive = 'C';
constexpr std::string_view kPrinterDevice = "PRN";

std::vector<std::string> fault_lines(int err, bool printer) {
  if (err == EUCLEAN) return {"File allocation table", "Memory image corrupt"};
  switch (platform::fault_from_errno(err)) {
    // A printer that cannot be opened or written for want of permission is, to the user,
    // a printer that is not there.
    case DeviceFault::WriteProtected:
      return {printer ? "Printer off-line" : "Write to write protected disk"};
    case DeviceFault::CrcError: return {"CRC data error"};
    case DeviceFault::SectorNotFound: return {"Sector not found"};
    case DeviceFault::OutOfPaper: return {"Printer out of paper"};
    // No space left: said so for the printer too, whose output may be a file on that disk.
    case DeviceFault::DiskFull: return {"Disk full"};
    case DeviceFault::NotReady: return {printer ? "Printer off-line" : "Device not ready"};
    case DeviceFault::General: break;
  }
  return {printer ? "Printer off-line" : "General failure"};
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DeviceAnswer Runtime::device_box(const std::string& heading, int err, bool device,
                                 const std::string& name, std::string_view line) {
  std::vector<std::string> lines{heading};
  for (auto& l : fault_lines(err, device && name == kPrinterDevice)) { lines.push_back(l); }
  if (!device) lines.push_back(base_name(name).substr(0, kCols - 4));
  lines.push_back("");
  lines.push_back("Action:");
  lines.push_back("(R)etry  - After correcting error");
  lines.push_back("(A)bort  - End this program!");
  if (device) {
    lines.push_back("(F)ail   - Return error to program");
    lines.push_back("(I)gnore - Error is not important");
  }
  const int rows = static_cast<int>(lines.size()) + 4;  // frame and a blank line inside each
  const int top = (platform::kRows - rows) / 2 + 1;

  screen::box::SavedCells saved(cells);
  if (!line.empty()) {  // as show_note() shows a line; the saved cells put row 25 back
    const std::string centred = CENTER(line.substr(0, platform::kCols), platform::kCols);
    for (int c = 1; c <= platform::kCols; ++c) {
      cells.at(platform::kRows, c) =
          platform::Cell{static_cast<uint8_t>(centred[static_cast<size_t>(c - 1)]), kNoteAttr};
    }
  }
  screen::box::draw(cells, top, kLeft, rows, kCols, kAttr, {});
  for (size_t i = 0; i < lines.size(); ++i) {
    screen::box::put_text(cells, top + 2 + static_cast<int>(i), kTextCol, lines[i], kAttr);
  }
  for (;;) {
    present();
    const uint16_t k = terminal().read_key();
    if (terminal().last_key_pasted()) {  // pasted text answers no box
      BEEP();
      continue;
    }
    const char c = k < 128 ? static_cast<char>(k | 0x20) : '\0';  // letters in lower case
    if (c == 'r') break;
    if (c == 'a') halt(err::kCriticalErrorAbort, name, err);
    if (c == 'f' || c == 'i') {
      if (!device) continue;
      return c == 'f' ? DeviceAnswer::Fail : DeviceAnswer::Ignore;
    }
    BEEP();
  }
  return DeviceAnswer::Retry;
}

DeviceAnswer Runtime::disk_error(const std::string& path, bool writing, int err) {
  // The records' database is a device of its own: its box does not name a disk.
  const std::string heading =
      path == storage::kDatabaseDevice
          ? std::string("Error on database during ") + (writing ? "write" : "read")
          : std::string("Error on disk ") + kDrive + ": during " + (writing ? "write" : "read");
  return device_box(heading, err, false, path);
}

DeviceAnswer Runtime::device_error(const std::string& device, int err) {
  return device_box("Error on " + device, err, true, device);
}

DeviceAnswer Runtime::printer_error(int err) {
  std::string why =
      printer_refused_ ? "a file of the records, not a printer" : printer().reason(err);
  std::string where = printer().where();
  // The reason stays whole; a long printer name gives way from its left.
  constexpr size_t kSeparator = 2, kEllipsis = 3;
  const size_t cols = platform::kCols;
  if (why.size() + kSeparator + kEllipsis < cols && where.size() + kSeparator + why.size() > cols) {
    const size_t room = cols - kSeparator - why.size() - kEllipsis;
    where = "..." + where.substr(where.size() - room);
  }
  return device_box("Error on " + std::string(kPrinterDevice), err, true,
                    std::string(kPrinterDevice), where + ": " + why);
}

int Runtime::open_printer() {
  printer_refused_ = printer_file_is_own(printer().file(), seams_.dir);
  if (printer_refused_) return EPERM;
  return printer().open();
}

bool Runtime::printer_open() {
  if (printer_failed_) return false;
  if (printer_is_open_) return true;
  for (;;) {
    const int e = open_printer();
    if (e == 0) {
      printer_is_open_ = true;
      printer_has_handle_ = true;
      return true;
    }
    switch (printer_error(e)) {
      case DeviceAnswer::Retry: continue;
      case DeviceAnswer::Fail: printer_failed_ = true; return false;
      case DeviceAnswer::Ignore:  // go on as if it were open; each write opens it first
        printer_is_open_ = true;
        return true;
      case DeviceAnswer::Abort: halt(err::kCriticalErrorAbort, std::string(kPrinterDevice), e);
    }
  }
}

bool Runtime::print(std::string_view bytes) {
  const size_t end = bytes.size();
  return print(bytes, std::span<const size_t>(&end, 1));
}

bool Runtime::print(std::string_view bytes, std::span<const size_t> ends) {
  if (printer_failed_) return false;  // the user ended this print-out with Fail or Ctrl-Esc
  if (!printer_is_open_ && !printer_open()) return false;
  const PrinterWait wait(*this);
  size_t at = 0;  // bytes sent, or dropped by Ignore
  while (at < bytes.size()) {
    // After an open that was ignored there is no handle: every attempt opens the printer
    // first, so that Retry after the printer is put right goes on printing, and a failure
    // is reported with the open's own error.
    int e = printer_has_handle_ ? 0 : open_printer();
    if (e == 0) {
      printer_has_handle_ = true;
      e = printer().write(bytes.substr(at));
      if (e == 0) return true;
      at += std::min(printer().written(), bytes.size() - at);
    }
    if (e == ECANCELED && printer_stop_asked_) {
      printer_stopped_ = true;
      printer_failed_ = true;
      return false;
    }
    switch (printer_error(e)) {
      case DeviceAnswer::Retry: continue;  // from the byte that failed
      case DeviceAnswer::Fail: printer_failed_ = true; return false;
      case DeviceAnswer::Ignore: {
        // Only the rest of the piece that failed is lost; the next piece is sent.
        const auto piece = std::upper_bound(ends.begin(), ends.end(), at);
        const size_t end = piece == ends.end() ? bytes.size() : std::min(*piece, bytes.size());
        printer_lost_ += end - at;
        at = end;
        continue;
      }
      case DeviceAnswer::Abort: halt(err::kCriticalErrorAbort, std::string(kPrinterDevice), e);
    }
  }
  return true;
}

int Runtime::printer_close() {
  const bool abandon = printer_failed_ || printer_stopped_;
  int e = 0;
  if (printer_is_open_ && printer_has_handle_) {
    const PrinterWait wait(*this);
    if (abandon) {
      printer().abandon();
    } else {
      e = printer().close();
    }
  }
  printer_failed_ = false;
  printer_stopped_ = false;
  printer_stop_asked_ = false;
  printer_is_open_ = false;
  printer_has_handle_ = false;
  return e;
}

Runtime::PrinterWait::PrinterWait(Runtime& rt) : rt_(rt) {
  rt.printer().while_waiting([&rt] {
    while (!rt.printer_stop_asked_ && rt.key_waiting()) {
      if (rt.read_key() == key::kCtrlEsc) rt.printer_stop_asked_ = true;
    }
    return rt.printer_stop_asked_;
  });
}

Runtime::PrinterWait::~PrinterWait() { rt_.printer().while_waiting({}); }

}  // namespace corvane
