// SUB_LIST printed byte for byte from small subject files.
#include <gtest/gtest.h>

#include "procedures/procedures.h"
#include "procedures/reports/print_job.h"
#include "procedures/reports/report_test_support.h"
#include "base/keys.h"

namespace corvane::reports::testing {
namespace {

const std::string kHeading =
    sp(27) + pad("Corvane", 27) + "\n\r" + sp(34) + "Subject File\n\n\r" +
    "NAME                                DOB     AGE   SEX RACE  HGT  WGT HAIR EYES" + "\r\n\n\r";
std::string footing(std::string_view page) {
  return "\n\r" + sp(36) + "PAGE " + std::string(page) + "\r\n\r\f\r";
}

// The detail line of a subject with nothing but a name.
std::string bare_line(std::string_view name) {
  return pad(name, 30) + "     /  /       yrs           0'00\" 000         \r\n\r";
}
std::string bare_name(int i) { return "SUBJECT " + std::to_string(100 + i); }

TEST(SubList, EmptyFilePrintsOnePageOfPadding) {
  ReportHarness f;
  f.h.term.push('x');  // swallowed by the abort check after the closing band
  SUB_LIST(f.rt());
  EXPECT_EQ(f.h.printer.bytes(), kReset + kHeading + kClosing + padding(53) + footing("  1"));
  EXPECT_EQ(f.rt().PAGE_NO, 1);
  EXPECT_EQ(f.rt().LINE_NO, 1 + 5 + 53 + 2);
  EXPECT_EQ(f.h.term.keys_left(), 0u);
}

// Ages are the whole years in two positions, directly followed by "yrs" ("**" from 100 on,
// blank without a date of birth); a subject with a blank name is not in the key and is not
// listed.
TEST(SubList, AgesAndColumns) {
  ReportHarness f;
  Runtime& rt = f.rt();
  add_subject(rt, "EVANS, ED", 0, "M", "A", 600, 200, "BLN", "HAZ");
  add_subject(rt, "CLARK, CY", day(1922, 3, 1), "M", "W", 509, 150, "GRY", "GRN");
  add_subject(rt, "", day(1980, 1, 1), "M", "W", 500, 100, "BRO", "BRO");
  add_subject(rt, "ADAMS, AL", day(1992, 6, 15), "M", "W", 511, 180, "BRO", "BLU");
  add_subject(rt, "DAVIS, DI", day(2025, 6, 22), "F", "H", 206, 25, "BRO", "BRO");
  add_subject(rt, "BAKER, BO", day(2019, 1, 1), "F", "B", 404, 60, "BLK", "BRO");
  add_subject(rt, "FOX, FI", day(2026, 12, 1), "F", "W", 110, 8, "BLN", "BLU");
  SUB_LIST(rt);
  const std::string lines =
      "ADAMS, AL                         6/15/92   34yrs  M   W    5'11\" 180 BRO  BLU\r\n\r"
      "BAKER, BO                         1/01/19   7 yrs  F   B    4'04\" 060 BLK  BRO\r\n\r"
      "CLARK, CY                         3/01/22   **yrs  M   W    5'09\" 150 GRY  GRN\r\n\r"
      "DAVIS, DI                         6/22/25   1 yrs  F   H    2'06\" 025 BRO  BRO\r\n\r"
      "EVANS, ED                          /  /       yrs  M   A    6'00\" 200 BLN  HAZ\r\n\r"
      "FOX, FI                          12/01/26   0 yrs  F   W    1'10\" 008 BLN  BLU\r\n\r";
  EXPECT_EQ(f.h.printer.bytes(),
            kReset + kHeading + lines + kClosing + padding(47) + footing("  1"));
}

// 53 subjects fill one page exactly; the 54th starts page 2 under a repeated heading.
TEST(SubList, PageBreakAfterFiftyThreeLines) {
  for (int count : {53, 54}) {
    SCOPED_TRACE(count);
    ReportHarness f;
    for (int i = 1; i <= count; ++i) add_subject(f.rt(), bare_name(i), 0);
    SUB_LIST(f.rt());

    std::string expected = kReset + kHeading;
    for (int i = 1; i <= 53; ++i) expected += bare_line(bare_name(i));
    if (count == 53) {
      expected += kClosing + padding(0) + footing("  1");
    } else {
      expected += padding(0) + footing("  1") + kHeading + bare_line(bare_name(54)) + kClosing +
                  padding(52) + footing("  2");
    }
    EXPECT_EQ(f.h.printer.bytes(), expected);
    EXPECT_EQ(f.rt().PAGE_NO, count == 53 ? 1 : 2);
  }
}

// Ctrl-Esc ends the print-out at the next look at the keyboard, a few lines on: the page is
// padded and footed, the keys before it are swallowed and those after it stay; the subject
// that was current before the call is read back. Nothing is shown while printing; after it
// row 25 says where the print-out went.
TEST(SubList, CtrlEscFinishesThePageAndRestoresTheRecord) {
  ReportHarness f;
  Runtime& rt = f.rt();
  for (int i = 1; i <= 20; ++i) add_subject(rt, bare_name(i), 0);
  rt.db.GET(SUB.file, 2);
  ASSERT_EQ(rt.db.ERRORCODE(), 0);
  const platform::CellGrid screen_before = rt.cells;
  f.h.term.push({'a', key::kCtrlEsc, 'b'});

  SUB_LIST(rt);

  std::string lines;
  for (int i = 1; i <= PrintJob::kLinesPerLook; ++i) lines += bare_line(bare_name(i));
  EXPECT_EQ(f.h.printer.bytes(),
            kReset + kHeading + lines + padding(53 - PrintJob::kLinesPerLook) + footing("  1"));
  EXPECT_EQ(f.h.term.keys_left(), 1u);
  EXPECT_EQ(rt.db.POINTER(SUB.file), 2);
  EXPECT_EQ(rt.db.str(SUB.NAME), pad(bare_name(2), 30));
  for (int row = 1; row < platform::kRows; ++row) {
    EXPECT_EQ(corvane::testing::row_text(rt.cells, row),
              corvane::testing::row_text(screen_before, row))
        << row;
  }
  EXPECT_EQ(corvane::testing::row_text(rt.cells, 25), Runtime::CENTER("Printed to PRN", 80));
}

// The bytes of a page go to the printer in one write: the reset, then one write per page.
TEST(SubList, EachPageIsOneWrite) {
  ReportHarness f;
  for (int i = 1; i <= 120; ++i) add_subject(f.rt(), bare_name(i), 0);
  SUB_LIST(f.rt());
  EXPECT_EQ(f.rt().PAGE_NO, 3);
  EXPECT_EQ(f.h.printer.writes(), 1 + 3);
}

}  // namespace
}  // namespace corvane::reports::testing
