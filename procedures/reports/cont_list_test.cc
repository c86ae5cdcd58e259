// CONT_LIST printed byte for byte: the contacts of the name in CON:NAME.
#include <gtest/gtest.h>

#include "procedures/procedures.h"
#include "procedures/reports/report_test_support.h"

namespace corvane::reports::testing {
namespace {

std::string heading(std::string_view name) {
  return sp(2) + "NAME:" + pad(name, 30) + "\n\n\n\r" + sp(11) + "DATE      OFFICER   LOCATION" + "\r\n\n\r";
}
std::string footing(std::string_view page) { return "\n\r" + sp(123) + "PAGE " + std::string(page) + "\r\n\r\f\r"; }

const std::string kMainSt = "         12/01/26      ABC     MAIN ST AND 5TH                         \r\n\r";
const std::string kPark = "          1/15/26      KLM     PARK                                    \r\n\r";
const std::string kMarket = "          2/02/26      NOP     MARKET SQ                               \r\n\r";

// Record 2 differs from SMITH, JOHN only in letter case and lies among its contacts in key
// order; NOBODY's contacts were added out of date order and have no subject.
void contacts(Runtime& rt) {
  add_subject(rt, "SMITH, JOHN", 0);
  add_contact(rt, "SMITH, JOHN", day(2026, 12, 1), "ABC", "MAIN ST AND 5TH");  // 1
  add_contact(rt, "Smith, John", day(2026, 12, 5), "DEF", "OAK AVE");          // 2
  add_contact(rt, "SMITH, JOHN", day(2026, 12, 10), "GHI", "ELM ST");          // 3
  add_contact(rt, "ADAMS, AL", day(2026, 11, 1), "QRS", "PIER 9");             // 4
  add_contact(rt, "JONES, JAN", day(2026, 1, 1), "TUV", "DEPOT");              // 5
  add_contact(rt, "NOBODY", day(2026, 2, 2), "NOP", "MARKET SQ");             // 6
  add_contact(rt, "NOBODY", day(2026, 1, 15), "KLM", "PARK");                 // 7
}

TEST(ContList, PrintsTheNamesContactsUnderItsSubject) {
  struct Case {
    const char* name;
    const char* heading_name;  // the subject's name, blank when none has the name
    std::string lines;
  };
  const Case cases[] = {
      {"SMITH, JOHN", "SMITH, JOHN", kMainSt},  // stops at the record in other letter case
      {"NOBODY", "", kPark + kMarket},
      {"ZZZ", "", ""},                          // no contacts: one page of padding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportHarness f;
    Runtime& rt = f.rt();
    contacts(rt);
    rt.db.GET(CON.file, 5);
    rt.db.set(CON.NAME, c.name);

    CONT_LIST(rt);

    const int lines = static_cast<int>(c.lines.size() / kPark.size());
    EXPECT_EQ(f.h.printer.bytes(),
              kReset + heading(c.heading_name) + c.lines + kClosing + padding(53 - lines) + footing("  1"));
    EXPECT_EQ(rt.db.POINTER(CON.file), 5);  // the contact current before the call, read back
    EXPECT_EQ(rt.db.str(CON.NAME), pad("JONES, JAN", 30));
    EXPECT_EQ(rt.db.str(SUB.NAME), pad(c.heading_name, 30));
  }
}

}  // namespace
}  // namespace corvane::reports::testing
