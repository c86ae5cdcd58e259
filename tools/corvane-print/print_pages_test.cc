// The printer byte stream read back as pages of lines.
#include "tools/corvane-print/print_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "procedures/procedures.h"
#include "procedures/reports/report_test_support.h"

namespace corvane::print {
namespace {

// Runs the bytes through a PrinterStream into a TextSink: piece 0 feeds them in one call, another
// value in chunks of that size. Ten bytes with piece 7 go in as 7 and then 3, since substr() stops
// at the end.
std::string text_of(std::string_view bytes, size_t piece = 0) {
  std::string out;
  TextSink sink(out);
  PrinterStream stream(sink);
  if (piece == 0) {
    stream.feed(bytes);
  } else {
    for (size_t at = 0; at < bytes.size(); at += piece) stream.feed(bytes.substr(at, piece));
  }
  stream.finish();
  return out;
}

TEST(PrinterStream, BytesAsAPrinterPutsThemOnPaper) {
  const struct {
    const char* what;
    // A std::string rather than a C string, since one case has a zero byte inside; that case gives
    // its length, 7, itself.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a line", "AB\r\n", "AB\n"},
      {"the carriage stays in its column at LF", "AB\nCD\r\n", "AB\n  CD\n"},
      {"after CR a blank leaves what is there", "ABC\r  X\r\n", "ABX\n"},
      {"pages and the CR after the last FF", "P1\r\n\fP2\r\n\f\r", "P1\n\fP2\n\f"},
      {"blank lines count only before something", "\n\nX\r\n\n\n\f\n\n", "\n\nX\n\f"},
      {"a page with nothing on it is a blank sheet", "A\r\f\f\rB", "A\n\f\fB\n"},
      {"the carriage stays in its column at FF", "AB\fC", "AB\n\f  C\n"},
      {"only the printer reset", "\r", ""},
      {"box characters as themselves", "\xDA\xC4\xBF\r\n\xB3 \xB3\r\n\xC0\xC4\xD9",
       "┌─┐\n│ │\n└─┘\n"},
      {"accented letters", "MU\xA5OZ JOS\x90", "MUÑOZ JOSÉ\n"},
      {"other controls are not printed",
       std::string("A\x1b\x07\x7f"
                   "B\x00"
                   "C",
                   7),
       "ABC\n"},
      {"backspace overstrikes, tab goes to the next stop", "A\bB\tC", "B       C\n"},
      {"the carriage stops at its last column", std::string(300, 'x') + "\r\n",
       std::string(kMaxColumns, 'x') + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.bytes), c.text) << c.what;
}

// A real print-out: two pages of the subject list, the same in whatever pieces it is read.
TEST(PrinterStream, SubjectListPrintOut) {
  reports::testing::ReportHarness f;
  // 54 is one subject more than page 1 takes: 5 heading lines, 53 subjects (100 to 152), a blank
  // line and the page number make its 60 lines, so SUBJECT 153 goes on page 2.
  for (int i = 0; i < 54; ++i)
    reports::testing::add_subject(f.rt(), "SUBJECT " + std::to_string(100 + i), 0);
  SUB_LIST(f.rt());
  const std::string& bytes = f.h.printer.bytes();

  const std::string text = text_of(bytes);
  // Single bytes put a cut between every CR and LF, and pieces of 7 cut the lines at shifting
  // places. Equal text shows that the column, the row and the blank line count carry over from one
  // feed() to the next.
  EXPECT_EQ(text, text_of(bytes, 1));
  EXPECT_EQ(text, text_of(bytes, 7));

  const std::string page1 = text.substr(0, text.find('\f'));
  EXPECT_EQ(
      page1.substr(0, page1.find("SUBJECT 100")),
      std::string(27, ' ') + "Corvane\n" + std::string(34, ' ') + "Subject File\n\n" +
          "NAME                                DOB     AGE   SEX RACE  HGT  WGT HAIR EYES\n\n");
  EXPECT_NE(page1.find("SUBJECT 152                        /  /       yrs           0'00\" 000\n"),
            std::string::npos);
  EXPECT_TRUE(page1.ends_with("\n\n" + std::string(36, ' ') + "PAGE   1\n"));
  // Page 2 ends with an FF as well, hence two for two pages.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
  EXPECT_EQ(std::count(page1.begin(), page1.end(), '\n'), 60) << "the 60 lines of a page";
}

}  // namespace
}  // namespace corvane::print
