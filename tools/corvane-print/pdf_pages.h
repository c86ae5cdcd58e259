// The pages of a print-out drawn into a PDF, one sheet of US Letter per page.
//
// Each sheet has kLinesPerSheet line slots (an 11-inch form at 6 lines an inch) inside
// half-inch margins; the font size is chosen so that one line slot is exactly the font's
// height, which makes the code page 437 box characters of one line meet those of the next,
// and so that the widest line of the sheet fits (80 columns, or more when a line is longer).
// Lines are drawn column by column at fixed positions in a monospaced font, with their text
// kept in the PDF (a viewer finds and copies it as printed). A page longer than a sheet
// goes on onto the next sheet, as continuous paper would.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/corvane-print/print_pages.h"

namespace corvane::print {

inline constexpr int kLinesPerSheet = 66;
inline constexpr size_t kSheetColumns = 80;

// The monospaced font used when none is given (from Debian's fonts-dejavu-core).
inline constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class PdfSink : public PageSink {
 public:
  // Writes to the file at out_path ("-": standard output) in the font file at font_path.
  // ok() is false, with error() saying why, when either cannot be used.
  PdfSink(const std::string& out_path, const std::string& font_path);
  ~PdfSink() override;
  PdfSink(const PdfSink&) = delete;
  PdfSink& operator=(const PdfSink&) = delete;

  void line(std::string_view cp437) override;
  void page_break() override;
  // Draws what is left and completes the file; false (error() says why) when it could not
  // be written. A print-out with no page at all gives one blank sheet.
  bool finish();

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int sheets() const { return sheets_; }

 private:
  struct Pdf;
  void draw_sheet();

  std::unique_ptr<Pdf> pdf_;
  std::vector<std::string> lines_;  // the lines of the sheet being filled
  bool sheet_started_ = false;
  int sheets_ = 0;
  std::string error_;
};

}  // namespace corvane::print
