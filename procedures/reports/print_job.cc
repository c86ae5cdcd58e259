/*
 * Turns bands into bytes and bytes into paged printer output. Each band is filled from the record
 * buffers, PAGE_NO and the slots onto the end of page_, with its end offset noted in ends_, and
 * both go to the runtime together in one write. The body count decides when a footing and a new
 * heading come between bands. Once failed_ is set nothing more is gathered or written, so callers
 * open first, print, and still close at the end.
 */
#include "procedures/reports/print_job.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/runtime.h"
#include "base/keys.h"
#include "base/picture.h"

namespace corvane::reports {

namespace {

// Appends `text` cut or blank padded to `width`.
void append_fitted(std::string& out, std::string_view text, size_t width) {
  // n never exceeds width, so the unsigned width - n below cannot wrap.
  const size_t n = std::min(text.size(), width);
  out.append(text.data(), n);
  out.append(width - n, ' ');
}

// The sum is cut back to 16 bits: 32767 + 1 gives -32768, which page_number_text shows as
// asterisks.
int16_t add16(int16_t a, int b) { return static_cast<int16_t>(a + b); }

}  // namespace

void SlotValues::assign(uint8_t id, std::string_view text) {
  if (id < kMaxSlots) texts_[id] = std::string(text);
}

void SlotValues::assign(uint8_t id, double value) {
  if (id < kMaxSlots) values_[id] = value;
}

// A slot assigned an empty text is not null here, so it prints blanks instead of its constant
// text.
const std::string* SlotValues::text(uint8_t id) const {
  return id < kMaxSlots && texts_[id] ? &*texts_[id] : nullptr;
}

double SlotValues::value(uint8_t id) const { return id < kMaxSlots ? values_[id] : 0.0; }

std::string page_number_text(int page) {
  constexpr int kLargest = 999;
  if (page < 0 || page > kLargest) return std::string(kPageNumberWidth, '*');
  std::string digits = std::to_string(page);
  return std::string(kPageNumberWidth - digits.size(), ' ') + digits;
}

void fill_into(std::string& out, Runtime& rt, const Band& band, const SlotValues& slots) {
  out.reserve(out.size() + band.size());
  for (const Piece& p : band.pieces) {
    switch (p.kind) {
      case Piece::Kind::Text: out += p.text; break;
      case Piece::Kind::Run: out.append(p.count, p.ch); break;
      case Piece::Kind::Copy: append_fitted(out, rt.db.str(p.field), p.count); break;
      case Piece::Kind::CopyMemo: {
        const std::string& memo = rt.db.memo(p.memo).text();
        // A memo that ends before p.at gives an empty stretch, printed as blanks; substr past the
        // end would throw.
        std::string_view rest = p.at < memo.size() ? std::string_view(memo).substr(p.at) : "";
        append_fitted(out, rest, p.count);
        break;
      }
      case Piece::Kind::Picture:
        append_fitted(out, format(p.pic, rt.db.num(p.field)), p.pic.width);
        break;
      case Piece::Kind::PageNumber: out += page_number_text(rt.PAGE_NO); break;
      case Piece::Kind::Slot: {
        const std::string* assigned = slots.text(p.slot);
        append_fitted(out, assigned ? std::string_view(*assigned) : p.text, p.count);
        break;
      }
      case Piece::Kind::ValueSlot:
        append_fitted(out, format(p.pic, slots.value(p.slot)), p.pic.width);
        break;
    }
  }
}

std::string fill(Runtime& rt, const Band& band, const SlotValues& slots) {
  std::string out;
  fill_into(out, rt, band, slots);
  return out;
}

void PrintJob::open() {
  if (!rt_.printer_open()) failed_ = true;
  rt_.LINE_NO = 1;
  rt_.PAGE_NO = 0;
  page_heading();
}

void PrintJob::print(const Band& band) {
  if (failed_) return;
  const int b = layout_.body_length;
  // With B = 3 and 1 line printed, a 2-line band still fits (1 + 2 = 3); one more line makes 4 and
  // breaks the page.
  if (b != 0 && body_count_ + band.lines > b) {
    if (body_count_ <= b) page_footing();
    page_heading();
  }
  if (!send(band)) return;
  rt_.LINE_NO = add16(rt_.LINE_NO, band.lines);
  body_count_ += band.lines;
  lines_since_look_ += band.lines;
  if (page_.size() >= kMaxGathered) flush();
}

int PrintJob::close() {
  if (!failed_) page_footing();
  return rt_.printer_close();
}

bool PrintJob::abort_check() {
  if (lines_since_look_ < kLinesPerLook) return false;
  return abort_check_now();
}

bool PrintJob::abort_check_now() {
  lines_since_look_ = 0;
  // A Ctrl-Esc read while the printer kept the program waiting counts as one found here.
  if (!rt_.printer_stop_asked() && !abort_requested(rt_)) return false;
  rt_.ask_printer_to_stop();  // the footing still goes, unless the printer takes nothing
  return true;
}

void PrintJob::page_heading() {
  // Counted before the send, because the heading band reads PAGE_NO while it is filled.
  rt_.PAGE_NO = add16(rt_.PAGE_NO, 1);
  rt_.LINE_NO = 1;
  if (!failed_) {
    ++pages_;
    rt_.show_note("Printing page " + std::to_string(pages_) + " to " + rt_.printer().where());
    // On the terminal at once for the first page, then a few times a second at most: a
    // fast printer makes thousands of pages a second, more than anyone reads.
    const int32_t now = rt_.CLOCK();
    // The absolute difference also shows the page when CLOCK() has gone back to a smaller value.
    if (shown_at_ == 0 || std::abs(now - shown_at_) >= kShowEvery) {
      rt_.present();
      shown_at_ = now;
    }
  }
  if (send(layout_.heading)) rt_.LINE_NO = static_cast<int16_t>(layout_.heading.lines + 1);
  body_count_ = 0;
}

void PrintJob::page_footing() {
  const int b = layout_.body_length;
  // With B = 49 and 10 lines printed, 39 line feeds bring the footing to its fixed place.
  const int padding = body_count_ <= b ? b - body_count_ : 0;
  rt_.LINE_NO = add16(rt_.LINE_NO, padding);
  if (!failed_) {
    page_ += kCR;
    page_.append(static_cast<size_t>(padding), kLF);
    // The padding gets an end of its own, apart from the footing band.
    ends_.push_back(page_.size());
  }
  body_count_ += padding;
  if (send(layout_.footing)) {
    rt_.LINE_NO = add16(rt_.LINE_NO, layout_.footing.lines);
    body_count_ += layout_.footing.lines;
  }
  flush();  // the page is complete
}

bool PrintJob::send(const Band& band) {
  if (failed_) return false;
  fill_into(page_, rt_, band, slots_);
  ends_.push_back(page_.size());
  return true;
}

void PrintJob::flush() {
  if (failed_ || page_.empty()) return;
  if (!rt_.print(page_, ends_)) {
    failed_ = true;
    stopped_ = rt_.printer_stopped();
  }
  // Cleared together even after a failure, since the offsets in ends_ count from the start of
  // page_.
  page_.clear();
  ends_.clear();
}

bool reset_printer(Runtime& rt) {
  rt.printer_open();
  const bool sent = rt.print(std::string(1, kCR));
  rt.printer_close();
  return sent;
}

bool abort_requested(Runtime& rt) {
  // Reads only while a key is waiting, so the check never holds up the print-out.
  while (rt.key_waiting()) {
    if (rt.read_key() == key::kCtrlEsc) return true;
  }
  return false;
}

}  // namespace corvane::reports
