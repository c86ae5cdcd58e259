// CONT_LIST: the subject asked for, then its contacts printed byte for byte.
#include <gtest/gtest.h>

#include "base/keys.h"
#include "platform/cp437.h"
#include "procedures/procedures.h"
#include "procedures/reports/cont_list.h"
#include "procedures/reports/report_test_support.h"

namespace corvane::reports::testing {
namespace {

std::string heading(std::string_view name) {
  return sp(2) + "NAME:" + pad(name, 30) + "\n\n\n\r" + sp(11) + "DATE      OFFICER   LOCATION" +
         "\r\n\n\r";
}
std::string footing(std::string_view page) {
  return "\n\r" + sp(123) + "PAGE " + std::string(page) + "\r\n\r\f\r";
}

const std::string kMainSt =
    "         12/01/26      ABC     MAIN ST AND 5TH                         \r\n\r";
const std::string kPark =
    "          1/15/26      KLM     PARK                                    \r\n\r";
const std::string kMarket =
    "          2/02/26      NOP     MARKET SQ                               \r\n\r";

// Record 2 differs from SMITH, JOHN only in letter case and lies among its contacts in key
// order; NOBODY's contacts were added out of date order and have no subject.
void contacts(Runtime& rt) {
  add_subject(rt, "SMITH, JOHN", 0);
  add_contact(rt, "SMITH, JOHN", day(2026, 12, 1), "ABC", "MAIN ST AND 5TH");  // 1
  add_contact(rt, "Smith, John", day(2026, 12, 5), "DEF", "OAK AVE");          // 2
  add_contact(rt, "SMITH, JOHN", day(2026, 12, 10), "GHI", "ELM ST");          // 3
  add_contact(rt, "ADAMS, AL", day(2026, 11, 1), "QRS", "PIER 9");             // 4
  add_contact(rt, "JONES, JAN", day(2026, 1, 1), "TUV", "DEPOT");              // 5
  add_contact(rt, "NOBODY", day(2026, 2, 2), "NOP", "MARKET SQ");              // 6
  add_contact(rt, "NOBODY", day(2026, 1, 15), "KLM", "PARK");                  // 7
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
      {"ZZZ", "", ""},  // no contacts: one page of padding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportHarness f;
    Runtime& rt = f.rt();
    contacts(rt);
    rt.db.GET(CON.file, 5);
    rt.db.set(CON.NAME, c.name);

    print_contacts(rt);

    const int lines = static_cast<int>(c.lines.size() / kPark.size());
    EXPECT_EQ(f.h.printer.bytes(), kReset + heading(c.heading_name) + c.lines + kClosing +
                                       padding(53 - lines) + footing("  1"));
    EXPECT_EQ(rt.db.POINTER(CON.file), 5);  // the contact current before the call, read back
    EXPECT_EQ(rt.db.str(CON.NAME), pad("JONES, JAN", 30));
    EXPECT_EQ(rt.db.str(SUB.NAME), pad(c.heading_name, 30));
  }
}

// The subject is asked for first, CURRENT_SUBJECT offered; a name of no subject (a blank
// one too) opens the subject list, and leaving prints nothing at all.
TEST(ContList, AsksForTheSubject) {
  namespace k = corvane::key;
  struct Case {
    const char* name;
    const char* current;  // CURRENT_SUBJECT: blank right after start-up
    std::vector<uint16_t> keys;
    bool list_opens;
    const char* printed;  // the heading's name; null when nothing is printed
  };
  const Case cases[] = {
      {"the current subject, taken with Enter", "SMITH, JOHN", {k::kEnter}, false, "SMITH, JOHN"},
      {"from start-up: the list opens, Esc there and Esc out",
       "",
       {k::kEnter, k::kEsc, k::kEsc},
       true,
       nullptr},
      {"from start-up: Ctrl-Esc leaves at once", "", {k::kCtrlEsc}, false, nullptr},
      {"a name of no subject: the list opens at the nearest name, which Enter picks",
       "",
       {'B', k::kEnter, k::kEnter},
       true,
       "SMITH, JOHN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportHarness f;
    Runtime& rt = f.rt();
    contacts(rt);
    add_subject(rt, "ADAMS, AL", 0);
    rt.CURRENT_SUBJECT = pad(c.current, 30);
    bool offered = false, listed = false;
    f.h.term.on_key = [&](uint16_t) {
      const auto& g = f.h.term.frame();
      for (int r = 1; r <= 25; ++r) {
        const std::string row = corvane::testing::row_text(g, r);
        offered |= row.find("Subject Name: " + pad(c.current, 30)) != std::string::npos;
        listed |= row.find("Master Subject List") != std::string::npos;
      }
    };
    for (uint16_t key : c.keys) f.h.term.push(key);
    CONT_LIST(rt);
    EXPECT_EQ(f.h.term.keys_left(), 0u);
    EXPECT_TRUE(offered);
    EXPECT_EQ(listed, c.list_opens);
    if (!c.printed) {
      EXPECT_EQ(f.h.printer.bytes(), "");
    } else {
      EXPECT_EQ(f.h.printer.bytes().substr(0, kReset.size() + heading(c.printed).size()),
                kReset + heading(c.printed));
    }
  }
}

// The window that asks for the subject, as first shown: the current subject offered.
TEST(ContList, SubjectWindow) {
  ReportHarness f;
  Runtime& rt = f.rt();
  rt.CURRENT_SUBJECT = pad("GARCIA ROSA", 30);
  std::string shown;
  f.h.term.on_key = [&](uint16_t) {
    shown.clear();
    const platform::CellGrid& g = f.h.term.frame();
    for (int r = 2; r <= 8; ++r) {
      for (int c = 16; c <= 65; ++c) shown += platform::cp437_to_utf8(g.at(r, c).ch);
      shown += "\n";
    }
  };
  f.h.term.push(corvane::key::kCtrlEsc);
  CONT_LIST(rt);
  EXPECT_EQ(shown,
            "╔════════════════════════════════════════════════╗\n"
            "║              Contacts For Subject              ║\n"
            "╠════════════════════════════════════════════════╣\n"
            "║                                                ║\n"
            "║  Subject Name: GARCIA ROSA                     ║\n"
            "║                                                ║\n"
            "╚════════════════════════════════════════════════╝\n");
  EXPECT_EQ(f.h.printer.bytes(), "");
}

}  // namespace
}  // namespace corvane::reports::testing
