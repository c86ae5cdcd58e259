/*
 * Turns a stream of printer bytes into lines and pages, one byte at a time. Characters land in a
 * row of cells, and LF or FF hands a row with print on it to the sink and clears it. The column,
 * the row and the blank lines held back outlast a call of feed(), so the input may be cut
 * anywhere, but finish() must follow the last piece.
 */
#include "tools/corvane-print/print_pages.h"

#include "platform/cp437.h"

namespace corvane::print {

namespace {
constexpr char kCR = '\r', kLF = '\n', kFF = '\f', kBS = '\b', kTab = '\t';
constexpr unsigned char kDel = 0x7F;
constexpr size_t kTabStop = 8;
}  // namespace

void PrinterStream::feed(std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case kCR: column_ = 0; break;
      case kLF: line_feed(); break;
      case kFF:
        if (used_ > 0) emit_line();
        blank_lines_ = 0;
        sink_.page_break();
        break;
      case kBS:
        if (column_ > 0) --column_;
        break;
      case kTab: column_ = std::min(kMaxColumns, (column_ / kTabStop + 1) * kTabStop); break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) != kDel) put(c);
        break;
    }
  }
}

void PrinterStream::finish() {
  if (used_ > 0) emit_line();
  blank_lines_ = 0;
}

void PrinterStream::put(char c) {
  if (column_ >= kMaxColumns) return;
  if (c != ' ') {
    line_[column_] = c;
    used_ = std::max(used_, column_ + 1);
  }
  ++column_;
}

void PrinterStream::line_feed() {
  if (used_ == 0) {
    ++blank_lines_;
    return;
  }
  emit_line();
}

void PrinterStream::emit_line() {
  for (; blank_lines_ > 0; --blank_lines_) sink_.line({});
  sink_.line(std::string_view(line_).substr(0, used_));
  // Only the first used_ cells can hold print, so clearing them blanks the whole row; used_ must
  // still have its old value here.
  std::fill(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(used_), ' ');
  used_ = 0;
}

void TextSink::line(std::string_view cp437) {
  for (char c : cp437)
    platform::append_utf8(out_, platform::cp437_to_unicode(static_cast<uint8_t>(c)));
  out_ += '\n';
}

}  // namespace corvane::print
