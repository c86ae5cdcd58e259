// PRINT_ASSO printed byte for byte: the associates of the name in ASS:NAME.
#include <gtest/gtest.h>

#include <vector>

#include "procedures/procedures.h"
#include "procedures/reports/report_test_support.h"

namespace corvane::reports::testing {
namespace {

// Today is 22 December 2026.
std::string heading(std::string_view name) {
  // The name takes its full 30 columns however short it is, as copy(ASS.NAME) prints it.
  return "Subject Name:" + pad(name, 30) + sp(10) + "Date:12/22/26\n\n\rASSOCIATES:\r\n\n\r";
}
std::string footing(std::string_view page) {
  // The page argument must already be three wide, such as "  1", because only the single blank
  // after PAGE is added here.
  return "\n\r" + sp(36) + "PAGE " + std::string(page) + "\r\n\r\f\r";
}
std::string line(std::string_view associate) { return pad(associate, 30) + "\r\n\r"; }

TEST(PrintAsso, PrintsTheNamesAssociatesInKeyOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> associates;
  };
  // Key order ignores letter case, so the first subject's records come as ALPHA, BETA, CHARLIE.
  // BETA belongs to "Smith, John", which differs in case, so the list ends there and CHARLIE is
  // not reached.
  const Case cases[] = {
      {"SMITH, JOHN", {"ALPHA"}},  // stops at "Smith, John", which sorts among them
      {"JONES, JAN", {"ROMEO", "ZULU"}},
      {"ZZZ", {}},  // none: heading, padding, footing of page 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportHarness f;
    Runtime& rt = f.rt();
    add_associate(rt, "SMITH, JOHN", "CHARLIE");
    add_associate(rt, "Smith, John", "BETA");
    add_associate(rt, "SMITH, JOHN", "ALPHA");
    add_associate(rt, "JONES, JAN", "ZULU");
    add_associate(rt, "JONES, JAN", "ROMEO");
    rt.db.set(ASS.NAME, c.name);

    PRINT_ASSO(rt);

    std::string expected = kReset + heading(c.name);
    for (const std::string& a : c.associates) expected += line(a);
    // Each associate uses one of the 49 body lines and the closing band none: two associates leave
    // 47 to pad, and ZZZ leaves all 49.
    expected += kClosing + padding(49 - static_cast<int>(c.associates.size())) + footing("  1");
    EXPECT_EQ(f.h.printer.bytes(), expected);
    EXPECT_EQ(rt.db.POINTER(ASS.file), 5);  // the record added last, current before the call
    // The closing GET reloads the buffer too, so ROMEO is back even though the listing cleared and
    // overwrote these fields.
    EXPECT_EQ(rt.db.str(ASS.ASSOCIATE), pad("ROMEO", 30));
  }
}

TEST(PrintAsso, FiftiethAssociateStartsPageTwo) {
  ReportHarness f;
  Runtime& rt = f.rt();
  // Starting at 100 keeps the numbers at three digits, so key order equals the order of adding.
  for (int i = 0; i < 50; ++i) add_associate(rt, "SMITH, JOHN", "A" + std::to_string(100 + i));
  rt.db.set(ASS.NAME, "SMITH, JOHN");
  PRINT_ASSO(rt);

  std::string expected = kReset + heading("SMITH, JOHN");
  for (int i = 0; i < 49; ++i) expected += line("A" + std::to_string(100 + i));
  // Page 1 is full, so it needs no padding lines; page 2 holds one associate and pads 49 - 1 = 48.
  expected += padding(0) + footing("  1") + heading("SMITH, JOHN") + line("A149") + kClosing +
              padding(48) + footing("  2");
  EXPECT_EQ(f.h.printer.bytes(), expected);
}

}  // namespace
}  // namespace corvane::reports::testing
