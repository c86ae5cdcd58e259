// An open print-out: the page rules that make every page of every listing.
//
// open()     opens the printer, LINE_NO := 1, PAGE_NO := 0, prints page heading 1.
// print(b)   when B > 0 and the band does not fit in what is left of the body, first the page
//            footing and the next heading; then sends the band and counts its lines.
// close()    prints the page footing and closes the print-out (the printer handle stays).
//
// Page heading: PAGE_NO + 1, LINE_NO := 1, send, LINE_NO := heading lines + 1, body count 0.
// Page footing: padding P = B - body count (0 when the count is past B) is added to LINE_NO
// and sent as CR and P LF bytes; then the footing band is sent and counted.
//
// So every page holds the heading, exactly B body lines and the footing. The bytes of a
// page are gathered and go to the printer in one write when the page is complete (and at
// the close); the bytes are the same as band by band, and a failure loses no more than band
// by band: Ignore drops only the rest of the band the write stopped in. A write that the
// user answers with Fail in the device error box, or stops with Ctrl-Esc while the printer
// takes nothing, ends the print-out: nothing more is sent, failed() is true and the
// procedure stops reading records.
//
// While the print-out runs, row 25 shows the page being printed ("Printing page 3 to
// PRN.TXT"), as show_note() shows a line; the terminal gets it a few times a second.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/reports/band.h"

namespace corvane {
class Runtime;
}

namespace corvane::reports {

// What the procedure has assigned to the slots of its print-out.
class SlotValues {
 public:
  // Assigns a text slot; the text is cut or padded to the slot's width when printed.
  void assign(uint8_t id, std::string_view text);
  // Assigns a value slot.
  void assign(uint8_t id, double value);
  // The assigned text, or null while the slot keeps its constant text.
  const std::string* text(uint8_t id) const;
  double value(uint8_t id) const;

 private:
  std::array<std::optional<std::string>, kMaxSlots> texts_{};
  std::array<double, kMaxSlots> values_{};
};

// The bytes a band sends now: its pieces filled from the record buffers, PAGE_NO and the
// slots. Always exactly band.size() bytes.
std::string fill(Runtime& rt, const Band& band, const SlotValues& slots);
// The same bytes, appended to `out`.
void fill_into(std::string& out, Runtime& rt, const Band& band, const SlotValues& slots);

// The page number in 3 positions, right-aligned; past 999 (or below 0) it shows "***",
// as a picture shows a value that does not fit.
std::string page_number_text(int page);

class PrintJob {
 public:
  // Lines printed between two looks at the keyboard: often enough that Ctrl-Esc stops the
  // print-out within a page, seldom enough that the look costs nothing next to the lines.
  static constexpr int kLinesPerLook = 8;
  // Bytes gathered before they are written even though the page is not complete (a
  // print-out without paging).
  static constexpr size_t kMaxGathered = 64 * 1024;
  // Hundredths of a second between two showings of the page count on the terminal.
  static constexpr int32_t kShowEvery = 10;

  // REQUIRES: layout outlives the job.
  PrintJob(Runtime& rt, const Layout& layout) : rt_(rt), layout_(layout) {}
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  void open();
  void print(const Band& band);
  // Ends the print-out; returns what closing the printer gave (0 when it closed well).
  int close();

  // Print abort check: once kLinesPerLook lines have been printed since the last look,
  // looks at the keyboard (abort_requested). True when the user asked to stop, here or
  // while the printer kept the program waiting (Runtime::printer_stop_asked()).
  bool abort_check();
  // The same, looking at the keyboard whatever was printed (the check after the closing band).
  bool abort_check_now();
  // The user answered a printer failure with Fail, or stopped a printer that took
  // nothing: the print-out is over.
  bool failed() const { return failed_; }
  // The print-out was stopped with Ctrl-Esc while the printer took nothing.
  bool stopped() const { return stopped_; }

  SlotValues& slots() { return slots_; }
  int body_count() const { return body_count_; }

 private:
  void page_heading();
  void page_footing();
  // Adds the filled band to the page's bytes; false when the print-out is over.
  bool send(const Band& band);
  // Writes the gathered bytes.
  void flush();

  Runtime& rt_;
  const Layout& layout_;
  SlotValues slots_;
  std::string page_;          // bytes of the current page not yet written
  std::vector<size_t> ends_;  // where each band of page_ ends
  int pages_ = 0;             // pages begun, for row 25
  int32_t shown_at_ = 0;      // CLOCK() when row 25 was last put on the terminal (0: never)
  int body_count_ = 0;
  int lines_since_look_ = 0;
  bool failed_ = false;
  bool stopped_ = false;
};

// Printer reset before each print-out: one CR, with the printer opened and closed around it
// (no heading, footing or page counting). False when the user answered a failure with Fail,
// which ends the print-out before it starts.
bool reset_printer(Runtime& rt);

// Print abort check: reads every waiting key; true as soon as one is Ctrl-Esc (the keys
// after it stay waiting). Other keys are swallowed.
bool abort_requested(Runtime& rt);

}  // namespace corvane::reports
