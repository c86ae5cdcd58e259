// The printer's byte stream as pages of lines, the way a line printer puts it on paper.
//
// The program sends code page 437 characters and three control bytes:
//   CR 0x0D  the carriage goes back to column 0 of the same line
//   LF 0x0A  the paper moves one line on; the carriage stays in its column
//   FF 0x0C  the paper moves to the top of the next sheet
// A character written over another one (after a CR) is printed on top of it: a blank leaves
// what is there, anything else takes the cell. BS moves back one column and TAB on to the
// next multiple of 8; other control bytes and DEL are not printed. The carriage stops at
// kMaxColumns: what is written past it is lost, as on the printer's last column.
//
// A page is what lies between two FFs. Blank lines at the end of a page are left out (the
// paper feed to the next sheet); a page with nothing printed after the last FF is not a page.
// Lines are given with their trailing blanks cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::print {

// Carriage width: wider than any line the program prints (131 columns).
inline constexpr size_t kMaxColumns = 255;

// Receives the lines and pages in order.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // One line of the current page, code page 437 bytes, no trailing blanks.
  virtual void line(std::string_view cp437) = 0;
  // The current page ends (FF). A page may end without a line on it: a blank sheet.
  virtual void page_break() = 0;
};

class PrinterStream {
 public:
  explicit PrinterStream(PageSink& sink) : sink_(sink), line_(kMaxColumns, ' ') {}
  // Takes the next bytes of the stream, in pieces of any size.
  void feed(std::string_view bytes);
  // End of the stream: gives the last line if anything is on it.
  void finish();

 private:
  void put(char c);
  void line_feed();
  void emit_line();

  PageSink& sink_;
  std::string line_;  // kMaxColumns cells of the line under the print head
  size_t used_ = 0;   // cells of line_ that are not blank, counted to the last one
  size_t column_ = 0;
  size_t blank_lines_ = 0;  // blank lines not given yet: they count only if something follows
};

// Writes the pages as UTF-8 text: each line ended by LF, an FF where a page ends.
class TextSink : public PageSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  void line(std::string_view cp437) override;
  void page_break() override { out_ += '\f'; }

 private:
  std::string& out_;
};

}  // namespace corvane::print
