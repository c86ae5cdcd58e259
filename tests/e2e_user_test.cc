// The whole program tried as an officer would use it: the real corvane executable in a real
// pseudo-terminal of 80x25 (tmux), keys typed, the screen read back.
//
// Each test tells one story from an empty folder: records are typed in through the menus,
// tables and forms, browsed, printed (the printer is a file in the folder, CORVANE_PRINTER),
// the program is left and started again, and everything typed is found again. After every
// exit the terminal must be as it was (normal screen, same tty settings) and the file checker
// must find the files sound.
//
// Keys go in through tmux by name. Ctrl-Enter is sent as LF (C-j) and Ctrl-Esc as F12, the
// stand-ins the key decoder takes from terminals that cannot send them. A lone Esc is only
// told from the start of a sequence by a short pause, so after every Esc the suite waits
// for the screen to show its effect before it types on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/check_files.h"
#include "tests/support/harness.h"
#include "tests/support/tmux.h"

namespace corvane::testing {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPrinterFile = "printer.out";
constexpr std::chrono::milliseconds kPoll{50};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Line `row` (1-based) of a captured pane with one byte per screen column: every character
// outside ASCII (the frame lines) becomes '?', so that byte index c - 1 is screen column c.
std::string line_of(const std::string& screen, int row) {
  std::istringstream in(screen);
  std::string line;
  for (int r = 1; r <= row; ++r) {
    if (!std::getline(in, line)) line.clear();
  }
  std::string cells;
  for (unsigned char b : line) {
    if (b < 0x80) cells += char(b);
    else if ((b & 0xC0) != 0x80) cells += '?';  // first byte of a UTF-8 sequence
  }
  if (cells.size() < 80) cells.resize(80, ' ');
  return cells;
}

// A subject as the officer types it on the subject form. Fields left empty are passed over
// with Enter; fields typed to their full width move on by themselves.
struct Subject {
  std::string name, year, moniker, make, gmadmit = "N", search = "N", model, gmassoc = "N", color,
                                         gang, license, dob, state, sex, race, hgt, wgt, hair, eyes,
                                         scars, address, citystate, phone, zip;
};

// One officer at the keyboard of one run of the program.
class User {
 public:
  // printer: what CORVANE_PRINTER is set to (by default a file in the folder).
  explicit User(const TempDir& dir, std::string printer = "")
      : dir_(dir),
        session_("stty -g > stty.before; " + shell_quote(corvane_binary()) +
                     "; s=$?; stty -g > stty.after; (exit $s)",
                 {.dir = dir.path(),
                  .env = {{"TERM", "xterm-256color"},
                          {"LANG", "C.UTF-8"},
                          {"LC_ALL", ""},
                          {"CORVANE_PRINTER", printer.empty() ? dir.file(kPrinterFile) : printer}},
                  .hold_after_exit = true}) {}

  bool started() const { return session_.started(); }
  std::string screen() { return session_.capture(); }
  std::string row(int r) { return line_of(screen(), r); }

  void keys(std::initializer_list<std::string_view> names) { session_.send_keys(names); }
  void type(std::string_view text) { session_.send_text(text); }
  void paste(std::string_view text) { session_.paste(text); }
  // Types a field's value; a value shorter than the field is ended with Enter.
  void field(std::string_view text, size_t width) {
    if (!text.empty()) type(text);
    if (text.size() < width) keys({"Enter"});
  }

  // Waits until every text is on the screen.
  AssertionResult shows(std::initializer_list<std::string_view> texts) {
    return until([&](const std::string& s) {
      for (std::string_view t : texts) {
        if (s.find(t) == std::string::npos) return false;
      }
      return true;
    });
  }
  // Waits until the text is no longer on the screen.
  AssertionResult hides(std::string_view text) {
    return until([&](const std::string& s) { return s.find(text) == std::string::npos; });
  }
  // Waits until screen row `r` holds `text` from column `col` on.
  AssertionResult row_shows(int r, int col, std::string_view text) {
    return until([&](const std::string& s) { return line_of(s, r).find(text) == size_t(col - 1); });
  }

  // Presses Esc and waits until the screen or the cursor shows that the program took it.
  AssertionResult escape() {
    const std::string before = state();
    keys({"Escape"});
    const auto end = std::chrono::steady_clock::now() + kGenerousWait;
    while (std::chrono::steady_clock::now() < end) {
      if (state() != before) return AssertionSuccess();
      std::this_thread::sleep_for(kPoll);
    }
    return AssertionFailure() << "Esc changed nothing; the pane shows:\n" << screen();
  }

  // Leaves the program from the main menu (Esc) and checks the way out: status 0, the normal
  // screen back with its cursor, the tty settings as before, the files sound.
  AssertionResult leave_from_main_menu() {
    keys({"Escape"});
    return ended_well();
  }

  // The checks of leave_from_main_menu, for a program left some other way.
  AssertionResult ended_well() {
    const std::optional<int> status = session_.wait_exit();
    if (!status)
      return AssertionFailure() << "the program did not end; the pane shows:\n" << screen();
    if (*status != 0) return AssertionFailure() << "exit status " << *status << "\n" << screen();
    if (session_.query("#{alternate_on}") != "0")
      return AssertionFailure() << "still on the alternate screen";
    if (session_.query("#{cursor_flag}") != "1")
      return AssertionFailure() << "the cursor stays hidden";
    const std::string before = file_bytes(dir_.file("stty.before"));
    const std::string after = file_bytes(dir_.file("stty.after"));
    if (before.empty() || before != after) {
      return AssertionFailure() << "tty settings before: " << before << " after: " << after;
    }
    const std::vector<std::string> problems = check_files(dir_.path());
    if (!problems.empty())
      return AssertionFailure() << "the file checker found: " << problems.front();
    return AssertionSuccess();
  }

  // Title screen to main menu.
  AssertionResult past_title() {
    if (auto r = shows({"PRESS ENTER TO CONTINUE"}); !r) return r;
    keys({"Enter"});
    return shows({"Contact Processing", "*** Quillmark ***"});
  }

  // Takes choice n (from 1) of the menu on screen.
  void choose(int n) {
    keys({"Home"});
    for (int i = 1; i < n; ++i) keys({"Down"});
    keys({"Enter"});
  }

  // From the main menu into the maintenance menu.
  AssertionResult into_maintenance() {
    choose(2);
    return shows({"MASTER FILE MAINTENANCE"});
  }

  // Fills the subject form from its name field on and writes it with Ctrl-Enter.
  void fill_subject_form(const Subject& s) {
    field(s.name, 30);
    field(s.year, 2);
    field(s.moniker, 25);
    field(s.make, 4);
    type(s.gmadmit);
    type(s.search);
    field(s.model, 8);
    type(s.gmassoc);
    field(s.color, 3);
    field(s.gang, 25);
    field(s.license, 10);
    field(s.dob, 6);
    field("", 20);  // probation officer
    field(s.state, 2);
    field(s.sex, 1);
    field("", 10);  // probation officer's phone
    field(s.race, 1);
    field("", 30);  // on probation for
    field(s.hgt, 3);
    field("", 20);  // parole officer
    field(s.wgt, 3);
    field("", 10);  // parole officer's phone
    field(s.hair, 3);
    field("", 30);  // on parole for
    field(s.eyes, 3);
    field(s.scars, 40);
    field(s.address, 30);
    field(s.citystate, 30);
    field(s.phone, 10);
    field("", 10);  // driver's licence number
    field(s.zip, 9);
    keys({"C-j"});  // the remaining fields as they are
  }

  std::string printer() { return file_bytes(dir_.file(kPrinterFile)); }

  // Waits until the printer file holds `text` after byte `from`; gives where it starts.
  AssertionResult printed(std::string_view text, size_t from, size_t* at = nullptr) {
    const auto end = std::chrono::steady_clock::now() + kGenerousWait;
    std::string out;
    do {
      out = printer();
      const size_t pos = out.size() > from ? out.find(text, from) : std::string::npos;
      if (pos != std::string::npos) {
        if (at != nullptr) *at = pos;
        return AssertionSuccess();
      }
      std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < end);
    return AssertionFailure() << "the printer never got \"" << text << "\"; it has:\n"
                              << out.substr(std::min(from, out.size())) << "\nthe pane shows:\n"
                              << screen();
  }

 private:
  std::string state() {
    return screen() + session_.query("#{cursor_x},#{cursor_y},#{cursor_flag}");
  }

  AssertionResult until(const std::function<bool(const std::string&)>& ok) {
    const auto end = std::chrono::steady_clock::now() + kGenerousWait;
    std::string s;
    do {
      s = screen();
      if (ok(s)) return AssertionSuccess();
      std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < end);
    return AssertionFailure() << "the screen never showed what was expected; the pane shows:\n"
                              << s;
  }

  const TempDir& dir_;
  TmuxSession session_;
};

#define SKIP_WITHOUT_TMUX()                                            \
  do {                                                                 \
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";    \
    if (!std::filesystem::exists(corvane_binary()))                    \
      GTEST_SKIP() << "no corvane executable at " << corvane_binary(); \
  } while (false)

const Subject kGarcia{.name = "GARCIA ROSA",
                      .year = "91",
                      .moniker = "LA FLACA",
                      .make = "HOND",
                      .gmadmit = "Y",
                      .model = "CIVIC",
                      .gmassoc = "Y",
                      .color = "RED",
                      .gang = "EASTSIDE CREW",
                      .license = "7XYZ321",
                      .dob = "031402",
                      .state = "CA",
                      .sex = "F",
                      .race = "H",
                      .hgt = "504",
                      .wgt = "115",
                      .hair = "BLK",
                      .eyes = "BRN",
                      .scars = "ROSE TATTOO LEFT HAND",
                      .address = "1420 EAST 4TH ST",
                      .citystate = "SANTA ANA CA",
                      .phone = "7145550199",
                      .zip = "927010000"};

// Adds a subject from the subject list with only its name and sex, the two fields the form
// requires: Ctrl-Enter stops on the empty sex field, the letter is typed, Ctrl-Enter again.
void add_quick_subject(User& u, std::string_view name, std::string_view sex) {
  u.keys({"IC"});
  u.field(name, 30);
  u.keys({"C-j"});
  u.type(sex);
  u.keys({"C-j"});
}

// From the maintenance menu of an empty folder: the subject list opens on its add form, and
// the first subject is filed by its name and sex. False when the add form did not show.
bool add_first_subject(User& u, std::string_view name, std::string_view sex) {
  u.choose(1);
  if (!u.shows({"Record will be Added"})) return false;
  u.field(name, 30);
  u.keys({"C-j"});
  u.type(sex);
  u.keys({"C-j"});
  return true;
}

// ---------------------------------------------------------------------------------------

// What corvane-check (beside the program) finds in the records the forms wrote: every value
// one a form can store, so the check's rules and the forms' agree. Empty when it is not built.
std::string check_tool_says(const TempDir& dir) {
  const std::filesystem::path tool = std::filesystem::path(corvane_binary()).parent_path() /
                                     "tools" / "corvane-check" / "corvane-check";
  if (!std::filesystem::exists(tool)) return {};
  const std::string out = dir.file("check.out");
  const int status = std::system((shell_quote(tool.string()) + " " + shell_quote(dir.path()) +
                                  " >" + shell_quote(out) + " 2>&1")
                                     .c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(out);
  return status == 0 ? std::string() : text.str();
}

TEST(EndToEndUser, SubjectsTypedInBrowsedChangedDeletedAndFoundAgainAfterARestart) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  {
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    ASSERT_TRUE(u.into_maintenance());

    // The subject file is empty, so the subject list goes straight into the form.
    u.choose(1);
    ASSERT_TRUE(u.shows({"Main Subject File Update", "Record will be Added"}));
    u.fill_subject_form(kGarcia);
    ASSERT_TRUE(u.shows({"Master Subject List", "GARCIA ROSA"}));
    std::string row = u.row(5);
    EXPECT_EQ(row.substr(2, 30), "GARCIA ROSA                   ") << u.screen();
    EXPECT_EQ(row.substr(33, 2), "HF") << u.screen();
    EXPECT_EQ(row.substr(36, 8), " 3/14/02") << u.screen();
    EXPECT_EQ(row.substr(53, 8), "LA FLACA") << u.screen();

    // The sex is required: Ctrl-Enter stops on it until a letter is typed.
    u.keys({"IC"});
    ASSERT_TRUE(u.shows({"Record will be Added"}));
    u.field("MORALES HECTOR", 30);
    u.keys({"C-j"});
    ASSERT_TRUE(u.shows({"NAME    :MORALES HECTOR"}));
    EXPECT_THAT(u.screen(), HasSubstr("Main Subject File Update"))
        << "the form must wait for the sex";
    u.type("M");
    u.keys({"C-j"});
    // Fewer than a page follow the new subject, so the page is the last one, ending with it.
    ASSERT_TRUE(u.row_shows(6, 3, "MORALES HECTOR"));
    EXPECT_EQ(u.row(5).find("GARCIA ROSA"), 2u) << u.screen();

    // Enough subjects for two pages: eighteen in all.
    const std::vector<std::string> more = {"ABBOTT KEN", "BAKER LUIS", "CRUZ ANA",   "DIAZ JOSE",
                                           "ELLIS MARK", "FLORES EVA", "HAYES TOM",  "IBARRA LUZ",
                                           "JONES AMY",  "KIM DAVID",  "LOPEZ RAY",  "NUNEZ SOFIA",
                                           "ORTIZ PAUL", "PEREZ DORA", "QUINN SEAN", "RAMOS NOE"};
    for (const std::string& name : more) {
      add_quick_subject(u, name, "M");
      ASSERT_TRUE(u.shows({"Master Subject List", name})) << name;
    }

    // In name order: ABBOTT .. FLORES, GARCIA, HAYES .. LOPEZ, MORALES, NUNEZ .. RAMOS.
    const std::vector<std::string> order = {
        "ABBOTT KEN",     "BAKER LUIS",  "CRUZ ANA",   "DIAZ JOSE",  "ELLIS MARK", "FLORES EVA",
        "GARCIA ROSA",    "HAYES TOM",   "IBARRA LUZ", "JONES AMY",  "KIM DAVID",  "LOPEZ RAY",
        "MORALES HECTOR", "NUNEZ SOFIA", "ORTIZ PAUL", "PEREZ DORA", "QUINN SEAN", "RAMOS NOE"};
    u.keys({"C-PPage"});
    ASSERT_TRUE(u.row_shows(5, 3, order[0]));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(u.row(5 + i).find(order[size_t(i)]), 2u) << u.screen();

    // PgDn moves the page by the three subjects that remain; again it changes nothing.
    u.keys({"NPage"});
    ASSERT_TRUE(u.row_shows(5, 3, order[3]));
    for (int i = 0; i < 15; ++i)
      EXPECT_EQ(u.row(5 + i).find(order[size_t(3 + i)]), 2u) << u.screen();
    u.keys({"NPage", "C-PPage"});
    ASSERT_TRUE(u.row_shows(5, 3, order[0]));

    // Down past the bottom row scrolls by one subject.
    for (int i = 0; i < 15; ++i) u.keys({"Down"});
    ASSERT_TRUE(u.row_shows(5, 3, order[1]));
    EXPECT_EQ(u.row(19).find(order[15]), 2u) << u.screen();

    // Change GARCIA ROSA's moniker: the bar goes back to the top, then down to her row.
    u.keys({"C-PPage"});
    ASSERT_TRUE(u.row_shows(5, 3, order[0]));
    for (int i = 0; i < 6; ++i) u.keys({"Down"});
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Record will be Changed", "NAME    :GARCIA ROSA"}));
    u.keys({"Enter", "Enter"});  // name and year as they are
    u.keys({"C-End"});
    u.type("FLACA");
    u.keys({"C-j"});
    ASSERT_TRUE(u.hides("Record will be Changed"));
    // Fewer than a page follow her, so the page rebuilt around her is the last one.
    ASSERT_TRUE(u.row_shows(8, 3, "GARCIA ROSA"));
    EXPECT_EQ(u.row(5).find(order[3]), 2u) << u.screen();
    EXPECT_EQ(u.row(8).substr(53, 8), "FLACA   ") << u.screen();

    // Delete DIAZ JOSE: the confirmation, then the list without him.
    u.keys({"C-PPage"});
    ASSERT_TRUE(u.row_shows(5, 3, order[0]));
    for (int i = 0; i < 3; ++i) u.keys({"Down"});
    u.keys({"DC"});
    ASSERT_TRUE(u.shows({"Press Enter to Delete", "NAME    :DIAZ JOSE"}));
    u.keys({"Enter"});
    ASSERT_TRUE(u.hides("Press Enter to Delete"));
    ASSERT_TRUE(u.row_shows(5, 3, order[0])) << "the page keeps its first row";
    EXPECT_EQ(u.row(8).find("ELLIS MARK"), 2u) << u.screen();
    EXPECT_THAT(u.screen(), Not(HasSubstr("DIAZ JOSE")));

    // Esc leaves the list, the maintenance menu, and the program.
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.shows({"MASTER FILE MAINTENANCE"}));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));
    ASSERT_TRUE(u.leave_from_main_menu());
  }
  {
    // Started again: the subjects are there, GARCIA ROSA with everything typed for her.
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    ASSERT_TRUE(u.into_maintenance());
    u.choose(1);
    ASSERT_TRUE(u.shows({"Master Subject List", "ABBOTT KEN"}));
    EXPECT_THAT(u.screen(), Not(HasSubstr("DIAZ JOSE")));
    EXPECT_EQ(u.row(9).find("FLORES EVA"), 2u) << u.screen();
    EXPECT_EQ(u.row(10).find("GARCIA ROSA"), 2u) << u.screen();
    for (int i = 0; i < 5; ++i) u.keys({"Down"});
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Record will be Changed", "NAME    :GARCIA ROSA"}));
    const std::string form = u.screen();
    for (std::string_view text : {"YEAR:91",
                                  "MONIKER :FLACA",
                                  "MAKE:HOND",
                                  "MODEL:CIVIC",
                                  "COLOR:RED",
                                  "GANGNAME:EASTSIDE CREW",
                                  "LICENSE:7XYZ321",
                                  "DOB     : 3/14/02",
                                  "STATE:CA",
                                  "SEX     :F",
                                  "RACE    :H",
                                  "HGT     :5'04\"",
                                  "WGT     :115",
                                  "HAIR    :BLK",
                                  "EYES    :BRN",
                                  "SCARS:ROSE TATTOO LEFT HAND",
                                  "ADDRESS: 1420 EAST 4TH ST",
                                  "CITYSTATE:SANTA ANA CA",
                                  "PHONE :(714) 555-0199",
                                  "ZIP   :92701-0000"}) {
      EXPECT_THAT(form, HasSubstr(std::string(text)));
    }
    // Ctrl-Esc leaves the form without writing, then the list and the menus.
    u.keys({"F12"});
    ASSERT_TRUE(u.shows({"Master Subject List"}));
    u.keys({"F12"});
    ASSERT_TRUE(u.shows({"MASTER FILE MAINTENANCE"}));
    u.choose(6);  // QUIT TO MAIN
    ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));
    ASSERT_TRUE(u.leave_from_main_menu());
  }
  EXPECT_EQ(check_tool_says(dir), "");
}

// Types one contact on the contact form from its date on: the note's lines, then an empty
// line, which ends the note and so writes the contact.
void type_contact(User& u, std::string_view date, std::string_view officer,
                  std::string_view location, std::initializer_list<std::string_view> note) {
  u.type(date);
  u.field(officer, 3);
  u.field(location, 40);
  for (std::string_view line : note) {
    u.type(line);
    u.keys({"Enter"});
  }
  u.keys({"Enter"});
}

TEST(EndToEndUser, ContactsWithNotesAssociatesAndEveryListingPrinted) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  size_t at = 0;
  {
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    ASSERT_TRUE(u.into_maintenance());
    u.choose(1);
    ASSERT_TRUE(u.shows({"Record will be Added"}));
    u.fill_subject_form(kGarcia);
    ASSERT_TRUE(u.shows({"Master Subject List", "GARCIA ROSA"}));
    add_quick_subject(u, "MORALES HECTOR", "M");
    ASSERT_TRUE(u.shows({"Master Subject List", "MORALES HECTOR"}));
    add_quick_subject(u, "NGUYEN TAM", "F");
    ASSERT_TRUE(u.shows({"Master Subject List", "NGUYEN TAM"}));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.shows({"MASTER FILE MAINTENANCE"}));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));

    // Contact processing: the subject's header, and the contact form at once, since she has
    // no contacts yet.
    u.choose(1);
    ASSERT_TRUE(u.shows({"** Corvane **", "Subject Name:"}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Contact Update", "Record will be Added", "NAME    :GARCIA ROSA"}));
    for (std::string_view text :
         {"1420 EAST 4TH ST", "SANTA ANA CA", "(714) 555-0199", "92701-0000", " 3/14/02"}) {
      EXPECT_THAT(u.screen(), HasSubstr(std::string(text)));
    }
    u.keys({"Enter"});  // the name as offered
    type_contact(u, "121526", "JRK", "CORNER OF 5TH AND MAIN",
                 {"SEEN WITH TWO MEMBERS OF THE EASTSIDE CREW", "NEAR THE LIQUOR STORE"});
    ASSERT_TRUE(u.hides("Contact Update"));
    ASSERT_TRUE(u.row_shows(11, 12, "12/15/26   JRK     CORNER OF 5TH AND MAIN"));

    // A second, earlier contact comes first: the list is in date order.
    u.keys({"IC"});
    ASSERT_TRUE(u.shows({"Record will be Added"}));
    u.keys({"Enter"});
    type_contact(u, "110326", "DLM", "PARK BEHIND THE SCHOOL", {"ALONE, ON FOOT"});
    ASSERT_TRUE(u.hides("Contact Update"));
    ASSERT_TRUE(u.row_shows(11, 12, "11/03/26   DLM     PARK BEHIND THE SCHOOL"));
    EXPECT_EQ(u.row(12).find("12/15/26   JRK     CORNER OF 5TH AND MAIN"), 11u) << u.screen();

    // F10 prints her contacts with their notes.
    u.keys({"F10"});
    ASSERT_TRUE(u.printed("Subject Name: GARCIA ROSA", 0, &at));
    ASSERT_TRUE(u.printed(" 11/03/26     DLM     PARK BEHIND THE SCHOOL", at, &at));
    ASSERT_TRUE(u.printed("\n\n\r                      ALONE, ON FOOT", at, &at));
    ASSERT_TRUE(u.printed(" 12/15/26     JRK     CORNER OF 5TH AND MAIN", at, &at));
    ASSERT_TRUE(
        u.printed("                      SEEN WITH TWO MEMBERS OF THE EASTSIDE CREW", at, &at));
    ASSERT_TRUE(u.printed("\r                      NEAR THE LIQUOR STORE", at, &at));
    ASSERT_TRUE(u.printed("\r\n\r\f\r", at, &at)) << "the page ends with its footing";
    ASSERT_TRUE(u.shows({"Printed to " + dir.file(kPrinterFile)})) << "row 25, until the next key";

    // A name that is not on file opens the subject list to pick from, at the nearest name.
    ASSERT_TRUE(u.escape());  // from the bar back to the name
    u.keys({"C-End"});
    u.type("MORALES");
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Master Subject List", "NGUYEN TAM"}));
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Contact Update", "NAME    :MORALES HECTOR"}));
    EXPECT_THAT(u.row(4), HasSubstr("Subject Name: MORALES HECTOR"));
    u.keys({"Enter"});
    type_contact(u, "120126", "ABC", "BUS STOP AT 1ST AND ELM", {"NOTHING TO REPORT"});
    ASSERT_TRUE(u.hides("Contact Update"));
    ASSERT_TRUE(u.row_shows(11, 12, "12/01/26   ABC     BUS STOP AT 1ST AND ELM"));
    EXPECT_THAT(u.screen(), Not(HasSubstr("PARK BEHIND THE SCHOOL")));

    // F9: his associates (his name offered), one typed, one picked from the subject list;
    // F3 prints them.
    u.keys({"F9"});
    ASSERT_TRUE(u.shows({"Associate List", "Subject Name:MORALES HECTOR"}));
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Associate Update Screen", "Record will be Added"}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(u.hides("Associate Update Screen"));
    u.keys({"IC"});
    ASSERT_TRUE(u.shows({"Associate Update Screen"}));
    u.type("THE KID");
    u.keys({"Enter"});
    // No name on file sorts after it: the list opens with the bar on the last one.
    ASSERT_TRUE(u.shows({"Master Subject List", "NGUYEN TAM"}));
    u.keys({"Enter"});
    ASSERT_TRUE(u.hides("Master Subject List"));
    ASSERT_TRUE(u.hides("Associate Update Screen"));
    ASSERT_TRUE(u.shows({"Associate List", "GARCIA ROSA", "NGUYEN TAM"}));
    u.keys({"F3"});
    ASSERT_TRUE(u.printed("Subject Name:MORALES HECTOR", at, &at));
    ASSERT_TRUE(
        u.printed("ASSOCIATES:\r\n\n\rGARCIA ROSA                   \r\n\rNGUYEN TAM", at, &at));
    ASSERT_TRUE(u.printed("PAGE   1\r\n\r\f\r", at, &at));

    // Ctrl-Esc leaves the table and contact processing.
    u.keys({"F12"});
    ASSERT_TRUE(u.hides("Associate List"));
    ASSERT_TRUE(u.shows({"** Corvane **"}));
    u.keys({"F12"});
    ASSERT_TRUE(u.hides("** Corvane **"));

    // The reports menu: the subject list, and the contacts of the subject processed last.
    u.choose(3);
    ASSERT_TRUE(u.shows({"Reports Menu"}));
    u.choose(1);
    ASSERT_TRUE(u.printed("Subject File", at, &at));
    ASSERT_TRUE(u.printed("\rGARCIA ROSA                       3/14/02   ", at, &at));
    ASSERT_TRUE(u.printed("yrs  F   H    5'04\" 115 BLK  BRN", at, &at));
    ASSERT_TRUE(u.printed("\rMORALES HECTOR", at, &at));
    ASSERT_TRUE(u.printed("\rNGUYEN TAM", at, &at));
    ASSERT_TRUE(u.printed("PAGE   1\r\n\r\f\r", at, &at));
    // Contacts For Subject asks for the subject, offering the one confirmed last.
    u.choose(2);
    ASSERT_TRUE(u.shows({"Contacts For Subject", "Subject Name: MORALES HECTOR"}));
    u.keys({"Enter"});
    ASSERT_TRUE(u.printed("  NAME:MORALES HECTOR", at, &at));
    ASSERT_TRUE(u.printed("DATE      OFFICER   LOCATION", at, &at));
    ASSERT_TRUE(u.printed("         12/01/26      ABC     BUS STOP AT 1ST AND ELM", at, &at));
    ASSERT_TRUE(u.printed("PAGE   1\r\n\r\f\r", at, &at));
    u.choose(3);  // Return to Main Menu
    ASSERT_TRUE(u.hides("Reports Menu"));
    u.choose(4);  // Quit
    ASSERT_TRUE(u.ended_well());

    // Nothing but CR, LF and FF among the control characters; each listing one page.
    const std::string out = u.printer();
    size_t sheets = 0;
    for (unsigned char b : out) {
      if (b == '\f') {
        ++sheets;
      } else if (b < 0x20) {
        EXPECT_TRUE(b == '\r' || b == '\n') << "control byte " << int(b);
      }
    }
    EXPECT_EQ(sheets, 4u);
  }
  {
    // Started again: her contacts with their notes, and his associates.
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    u.choose(1);
    ASSERT_TRUE(u.shows({"** Corvane **", "Subject Name:"}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(u.row_shows(11, 12, "11/03/26   DLM     PARK BEHIND THE SCHOOL"));
    EXPECT_EQ(u.row(12).find("12/15/26   JRK     CORNER OF 5TH AND MAIN"), 11u) << u.screen();
    EXPECT_THAT(u.screen(), HasSubstr("SANTA ANA CA"));
    u.keys({"Down", "Enter"});
    ASSERT_TRUE(u.shows({"Record will be Changed", "SEEN WITH TWO MEMBERS OF THE EASTSIDE CREW",
                         "NEAR THE LIQUOR STORE", "CORNER OF 5TH AND MAIN"}));
    u.keys({"F12"});
    ASSERT_TRUE(u.hides("Contact Update"));
    u.keys({"F9"});
    ASSERT_TRUE(u.shows({"Associate List"}));
    u.type("MORALES HECTOR");
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"GARCIA ROSA", "NGUYEN TAM"}));
    u.keys({"F12"});
    ASSERT_TRUE(u.hides("Associate List"));
    u.keys({"F12"});
    ASSERT_TRUE(u.hides("** Corvane **"));
    ASSERT_TRUE(u.leave_from_main_menu());
  }
  EXPECT_EQ(check_tool_says(dir), "");
}

// A note of three paragraphs pasted from another program into a new contact: the terminal
// brackets the paste, its blank lines stay blank lines of the note, the contact is filed
// once with every paragraph, and nothing of the paste reaches the name or reopens a form.
TEST(EndToEndUser, APastedNoteOfParagraphsIsFiledWhole) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  User u(dir);
  ASSERT_TRUE(u.started());
  ASSERT_TRUE(u.past_title());
  ASSERT_TRUE(u.into_maintenance());
  ASSERT_TRUE(add_first_subject(u, "GARCIA ROSA", "F"));
  ASSERT_TRUE(u.shows({"Master Subject List", "GARCIA ROSA"}));
  ASSERT_TRUE(u.escape());
  ASSERT_TRUE(u.shows({"MASTER FILE MAINTENANCE"}));
  ASSERT_TRUE(u.escape());
  ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));

  u.choose(1);
  ASSERT_TRUE(u.shows({"** Corvane **", "Subject Name:"}));
  u.type("GARCIA ROSA");
  u.keys({"Enter"});
  ASSERT_TRUE(u.shows({"Contact Update", "Record will be Added"}));
  u.keys({"Enter"});  // the name as offered
  u.type("01/04/2027");
  u.type("JRK");
  u.field("MAIN ST", 40);
  u.paste("Seen with two members\n\nnear the store\n\nleft on foot\n");
  ASSERT_TRUE(u.shows({"SEEN WITH TWO MEMBERS", "NEAR THE STORE", "LEFT ON FOOT"}));
  EXPECT_THAT(u.screen(), HasSubstr("Contact Update"));  // the paste ended nothing
  u.keys({"Enter"});  // at the end of the note, in column 1: the contact is filed
  ASSERT_TRUE(u.hides("Contact Update"));
  ASSERT_TRUE(u.row_shows(11, 12, " 1/04/27   JRK     MAIN ST"));
  EXPECT_EQ(u.row(12).find_first_not_of(" ?"), std::string::npos) << "one contact only:\n"
                                                                  << u.screen();
  EXPECT_THAT(u.row(4), HasSubstr("Subject Name: GARCIA ROSA"));

  u.keys({"Enter"});
  ASSERT_TRUE(u.shows({"Record will be Changed", "NAME    :GARCIA ROSA", "SEEN WITH TWO MEMBERS",
                       "NEAR THE STORE", "LEFT ON FOOT"}));
  u.keys({"F12"});
  ASSERT_TRUE(u.hides("Contact Update"));
  u.keys({"F12"});
  ASSERT_TRUE(u.hides("** Corvane **"));
  ASSERT_TRUE(u.leave_from_main_menu());
}

// Leaves a subject-bound table with Esc: from the bar back to the subject name, then out.
AssertionResult leave_table(User& u, std::string_view title) {
  if (auto r = u.escape(); !r) return r;
  if (u.screen().find(title) != std::string::npos) {
    if (auto r = u.escape(); !r) return r;
  }
  if (auto r = u.hides(title); !r) return r;
  return u.shows({"MASTER FILE MAINTENANCE"});
}

TEST(EndToEndUser, RelatedCasesHistoryAndAddressesKeptThroughTheMaintenanceMenu) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  constexpr std::string_view kCases = "RELATED CASE NUMBERS FOR SUBJECT";
  constexpr std::string_view kHistory = "SUBJECT'S HISTORY";
  constexpr std::string_view kAddresses = "PREVIOUS ADDRESSES FOR SUBJECT";
  {
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    ASSERT_TRUE(u.into_maintenance());
    ASSERT_TRUE(add_first_subject(u, "GARCIA ROSA", "F"));
    ASSERT_TRUE(u.shows({"Master Subject List", "GARCIA ROSA"}));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.shows({"MASTER FILE MAINTENANCE"}));

    // Related cases: two, listed by case number; the code chosen by its first letter.
    u.choose(3);
    ASSERT_TRUE(u.shows({kCases}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Record will be Added", "NAME       :GARCIA ROSA"}));
    u.keys({"Enter"});
    u.field("26-004512", 10);
    u.type("V");
    u.field("594 PC", 15);
    ASSERT_TRUE(u.hides("Record will be Added"));
    ASSERT_TRUE(u.shows({"26-004512           VICT       594 PC"}));
    u.keys({"IC"});
    ASSERT_TRUE(u.shows({"Record will be Added"}));
    u.keys({"Enter"});
    u.field("25-118870", 10);
    u.type("W");
    u.field("211 PC", 15);
    ASSERT_TRUE(u.hides("Record will be Added"));
    ASSERT_TRUE(u.shows({"25-118870           WIT        211 PC"}));
    std::string screen = u.screen();
    EXPECT_LT(screen.find("25-118870"), screen.find("26-004512")) << screen;
    ASSERT_TRUE(leave_table(u, kCases));

    // History: one entry a page, Up and Down move between them, Down past the last does
    // nothing.
    u.choose(4);
    ASSERT_TRUE(u.shows({kHistory}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Record will be Added", "NAME:GARCIA ROSA"}));
    u.keys({"Enter"});
    u.type("010526");
    for (std::string_view line :
         {"ARRESTED FOR VANDALISM, RELEASED ON BAIL", "COURT DATE IN MARCH"}) {
      u.type(line);
      u.keys({"Enter"});
    }
    u.keys({"Enter"});
    ASSERT_TRUE(u.hides("Record will be Added"));
    ASSERT_TRUE(
        u.shows({" 1/05/26    ARRESTED FOR VANDALISM, RELEASED ON BAIL", "COURT DATE IN MARCH"}));
    u.keys({"IC"});
    ASSERT_TRUE(u.shows({"Record will be Added"}));
    u.keys({"Enter"});
    u.type("061526");
    u.type("PROBATION ENDS");
    u.keys({"Enter", "Enter"});
    ASSERT_TRUE(u.hides("Record will be Added"));
    ASSERT_TRUE(u.shows({" 6/15/26    PROBATION ENDS"}));
    EXPECT_THAT(u.screen(), Not(HasSubstr("COURT DATE IN MARCH")));
    u.keys({"Up"});
    ASSERT_TRUE(u.shows({" 1/05/26    ARRESTED FOR VANDALISM", "COURT DATE IN MARCH"}));
    u.keys({"Down"});
    ASSERT_TRUE(u.shows({" 6/15/26    PROBATION ENDS"}));
    u.keys({"Down"});
    u.keys({"Up"});  // Down changed nothing, so Up goes back to the first entry
    ASSERT_TRUE(u.shows({" 1/05/26    ARRESTED FOR VANDALISM"}));
    ASSERT_TRUE(leave_table(u, kHistory));

    // Previous addresses, listed by date.
    u.choose(5);
    ASSERT_TRUE(u.shows({kAddresses}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Record will be Added", "NAME      :GARCIA ROSA"}));
    u.keys({"Enter"});
    u.field("88 ORANGE AVE", 25);
    u.type("060124");
    u.field("TUSTIN CA", 25);
    u.type("7145550142");
    ASSERT_TRUE(u.hides("Record will be Added"));
    ASSERT_TRUE(
        u.shows({" 6/01/24  88 ORANGE AVE              TUSTIN CA                 (714)555-0142"}));
    u.keys({"IC"});
    ASSERT_TRUE(u.shows({"Record will be Added"}));
    u.keys({"Enter"});
    u.field("9 ELM ST", 25);
    u.type("010120");
    u.field("IRVINE CA", 25);
    u.type("9495550100");
    ASSERT_TRUE(u.hides("Record will be Added"));
    ASSERT_TRUE(u.shows({" 1/01/20  9 ELM ST"}));
    screen = u.screen();
    EXPECT_LT(screen.find("9 ELM ST"), screen.find("88 ORANGE AVE")) << screen;
    ASSERT_TRUE(leave_table(u, kAddresses));

    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));
    ASSERT_TRUE(u.leave_from_main_menu());
  }
  {
    // Started again: every table finds her records.
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    ASSERT_TRUE(u.into_maintenance());
    u.choose(3);
    ASSERT_TRUE(u.shows({kCases}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows(
        {"25-118870           WIT        211 PC", "26-004512           VICT       594 PC"}));
    ASSERT_TRUE(leave_table(u, kCases));
    u.choose(4);
    ASSERT_TRUE(u.shows({kHistory}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(
        u.shows({" 1/05/26    ARRESTED FOR VANDALISM, RELEASED ON BAIL", "COURT DATE IN MARCH"}));
    u.keys({"Down"});
    ASSERT_TRUE(u.shows({" 6/15/26    PROBATION ENDS"}));
    ASSERT_TRUE(leave_table(u, kHistory));
    u.choose(5);
    ASSERT_TRUE(u.shows({kAddresses}));
    u.type("GARCIA ROSA");
    u.keys({"Enter"});
    ASSERT_TRUE(
        u.shows({" 1/01/20  9 ELM ST                   IRVINE CA                 (949)555-0100",
                 " 6/01/24  88 ORANGE AVE              TUSTIN CA                 (714)555-0142"}));
    ASSERT_TRUE(leave_table(u, kAddresses));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));
    ASSERT_TRUE(u.leave_from_main_menu());
  }
}

// CORVANE_PRINTER naming a command: the subject list reaches the command's input, row 25
// names the command until the next key, and the program goes on as before.
TEST(EndToEndUser, PrintedThroughACommand) {
  TempDir dir;
  User u(dir, "|cat >> job.out");
  ASSERT_TRUE(u.started());
  ASSERT_TRUE(u.past_title());
  u.choose(3);
  ASSERT_TRUE(u.shows({"Reports Menu"}));
  u.choose(1);
  const auto end = std::chrono::steady_clock::now() + kGenerousWait;
  while (file_bytes(dir.file("job.out")).find("PAGE   1\r\n\r\f\r") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(kPoll);
  }
  EXPECT_THAT(file_bytes(dir.file("job.out")), HasSubstr("Subject File\n\n\rNAME"));
  ASSERT_TRUE(u.row_shows(25, 29, "Printed to cat >> job.out"));  // centred
  u.keys({"Down"});
  ASSERT_TRUE(u.hides("Printed to"));
  u.choose(3);  // Return to Main Menu
  ASSERT_TRUE(u.hides("Reports Menu"));
  ASSERT_TRUE(u.leave_from_main_menu());
}

// CORVANE_PRINTER naming the program's own data file, relative and in other letter case: the
// print-out is refused with the device error box, row 25 says why, Fail ends it, and the
// data file is as it was.
TEST(EndToEndUser, PrinterSettingNamingTheDataFileIsRefused) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  User u(dir, "./subject.dat");
  ASSERT_TRUE(u.started());
  ASSERT_TRUE(u.past_title());
  const std::string data = file_bytes(dir.file("SUBJECT.DAT"));
  u.choose(3);
  ASSERT_TRUE(u.shows({"Reports Menu"}));
  u.choose(1);
  ASSERT_TRUE(u.shows(
      {"Error on PRN", "Printer off-line", "./subject.dat: a file of the records, not a printer"}));
  u.type("f");
  ASSERT_TRUE(u.hides("Error on PRN"));
  ASSERT_TRUE(u.hides("a file of the records"));
  EXPECT_EQ(file_bytes(dir.file("SUBJECT.DAT")), data);
  EXPECT_FALSE(std::filesystem::exists(dir.file("subject.dat")));
  u.choose(3);  // Return to Main Menu
  ASSERT_TRUE(u.hides("Reports Menu"));
  ASSERT_TRUE(u.leave_from_main_menu());
}

// Find on the subject list: typing fills the rows as the keys arrive, Enter takes the match
// and the bar is on that subject. Started again without the index file, Find rebuilds it and
// finds her by her telephone number written another way.
TEST(EndToEndUser, FindTakesTheBarToTheSubjectFoundAndWorksWithTheIndexGone) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  {
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    ASSERT_TRUE(u.into_maintenance());
    u.choose(1);
    ASSERT_TRUE(u.shows({"Record will be Added"}));
    u.fill_subject_form(kGarcia);
    ASSERT_TRUE(u.shows({"Master Subject List", "GARCIA ROSA"}));
    for (const char* name : {"ABBOTT KEN", "BAKER LUIS", "CRUZ ANA", "FLACK DORA"}) {
      add_quick_subject(u, name, "M");
      ASSERT_TRUE(u.shows({"Master Subject List", name})) << name;
    }
    u.keys({"C-PPage"});
    ASSERT_TRUE(u.row_shows(5, 3, "ABBOTT KEN"));

    u.keys({"C-f"});
    ASSERT_TRUE(u.shows({"Find in All Files", "Find:"}));
    u.type("fla");
    // A prefix: the subject whose name begins with it, and the one whose moniker holds it.
    ASSERT_TRUE(u.shows({"FLACK DORA", "GARCIA ROSA"}));
    u.type("ca");
    ASSERT_TRUE(u.hides("FLACK DORA"));
    EXPECT_EQ(u.row(7).substr(2, 11), "GARCIA ROSA") << u.screen();
    EXPECT_EQ(u.row(7).substr(33, 7), "MONIKER") << u.screen();
    EXPECT_EQ(u.row(7).substr(50, 8), "LA FLACA") << u.screen();
    u.keys({"Enter", "Enter"});  // to the matches, then take the first
    ASSERT_TRUE(u.hides("Find in All Files"));
    ASSERT_TRUE(u.shows({"Master Subject List"}));
    // The bar is on her: Enter opens her form.
    u.keys({"Enter"});
    ASSERT_TRUE(u.shows({"Record will be Changed", "NAME    :GARCIA ROSA"}));
    u.keys({"F12"});
    ASSERT_TRUE(u.hides("Record will be Changed"));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.shows({"MASTER FILE MAINTENANCE"}));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));
    ASSERT_TRUE(u.leave_from_main_menu());
  }
  ASSERT_TRUE(std::filesystem::exists(dir.file("CORVANE.FND")));
  std::filesystem::remove(dir.file("CORVANE.FND"));
  {
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    ASSERT_TRUE(u.into_maintenance());
    u.choose(1);
    ASSERT_TRUE(u.shows({"Master Subject List", "ABBOTT KEN"}));
    u.keys({"F2"});
    ASSERT_TRUE(u.shows({"Find in All Files"}));
    u.type("714.555.0199");
    ASSERT_TRUE(u.row_shows(7, 3, "GARCIA ROSA"));
    EXPECT_EQ(u.row(7).substr(33, 5), "PHONE") << u.screen();
    EXPECT_EQ(u.row(7).substr(50, 14), "(714) 555-0199") << u.screen();
    ASSERT_TRUE(u.escape());  // the line: out of Find
    ASSERT_TRUE(u.hides("Find in All Files"));
    ASSERT_TRUE(u.row_shows(5, 3, "ABBOTT KEN")) << "the list as it was";
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.shows({"MASTER FILE MAINTENANCE"}));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));
    ASSERT_TRUE(u.leave_from_main_menu());
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("CORVANE.FND"))) << "rebuilt by the Find";
}

// Letters outside code page 437 typed on the subject form come out as their plain capital,
// as the import files them: Nguyễn Văn An as NGUYEN VAN AN, and the i acute of García,
// whose capital the code page lacks, as I.
TEST(EndToEndUser, LettersOutsideTheCodePageAreTypedAsTheirPlainCapitals) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  {
    User u(dir);
    ASSERT_TRUE(u.started());
    ASSERT_TRUE(u.past_title());
    ASSERT_TRUE(u.into_maintenance());
    ASSERT_TRUE(add_first_subject(u, "Nguyễn Văn An", "m"));
    ASSERT_TRUE(u.shows({"Master Subject List", "NGUYEN VAN AN"}));
    add_quick_subject(u, "García Rosa", "f");
    ASSERT_TRUE(u.shows({"GARCIA ROSA", "NGUYEN VAN AN"}));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.shows({"MASTER FILE MAINTENANCE"}));
    ASSERT_TRUE(u.escape());
    ASSERT_TRUE(u.hides("MASTER FILE MAINTENANCE"));
    ASSERT_TRUE(u.leave_from_main_menu());
  }
  std::ifstream in(dir.file("SUBJECT.DAT"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("NGUYEN VAN AN" + std::string(17, ' ')), std::string::npos);
  EXPECT_NE(bytes.find("GARCIA ROSA" + std::string(19, ' ')), std::string::npos);
  EXPECT_TRUE(check_files(dir.path()).empty());
  EXPECT_EQ(check_tool_says(dir), "");
}

}  // namespace
}  // namespace corvane::testing
