// The help window: finding CORVANE.HLP in the data folder or on PATH, topics, messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/keys.h"
#include "screen/screen.h"
#include "tests/support/harness.h"

namespace corvane::screen {
namespace {

using testing::Harness;
using testing::row_text;
using testing::TempDir;

constexpr std::string_view kHelpText =
    "CORVANE HELP\n"
    "# a comment\n"
    "[OTHER] 5 20\n"
    "not this one\n"
    "[FORMHELP] 5 30\n"
    "Type the subject's name.\n"
    "Esc goes back.\n";

void write(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

constexpr Item kItems[] = {entry(2, 3, Picture::S(10), Var::Local(0))};
constexpr ScreenDesc kDesc{opt::kStandard, 0x0F, 5, 40, 1, 1, "formhelp", kItems};
constexpr ScreenDesc kOtherTopic{opt::kStandard, 0x0F, 5, 40, 1, 1, "MISSING", kItems};

// Presses F1 in the field, then `close`, then Enter; returns the frames seen while the help
// window (or message) waited.
struct HelpRun {
  std::vector<platform::CellGrid> frames;
  int beeps = 0;
  bool restored = false;
};

HelpRun press_f1(Runtime& rt, platform::ScriptedTerminal& term, const ScreenDesc& desc,
                 uint16_t close = key::kEsc) {
  HelpRun run;
  std::string value = "SMITH     ";
  auto g = rt.screen.open(desc, {&value});
  size_t reads = 0;
  platform::CellGrid before{};
  term.on_key = [&](uint16_t) {
    if (reads == 0) before = term.frame();
    else run.frames.push_back(term.frame());
    if (reads == 2) run.restored = testing::dump_text(term.frame()) == testing::dump_text(before);
    ++reads;
  };
  term.push({key::kF1, close, key::kEnter});
  rt.screen.ACCEPT();
  term.on_key = nullptr;
  run.beeps = term.beeps();
  EXPECT_EQ(value, "SMITH     ");
  return run;
}

bool shows(const platform::CellGrid& g, std::string_view text) {
  return testing::dump_text(g).find(text) != std::string::npos;
}

TEST(Help, TopicFromTheDataFolderBesideTheField) {
  Harness h;
  write(h.dir.file("CORVANE.HLP"), kHelpText);
  h.rt->HELP("CORVANE");
  HelpRun run = press_f1(*h.rt, h.term, kDesc);
  ASSERT_EQ(run.frames.size(), 2u);
  EXPECT_TRUE(shows(run.frames[0], "Type the subject's name."));
  EXPECT_FALSE(shows(run.frames[0], "not this one"));
  // Field at row 2, column 3, 10 wide: the window opens at row 3, column 13.
  EXPECT_EQ(row_text(run.frames[0], 4, 15, 24), "Type the subject's name.");
  EXPECT_TRUE(run.restored);
  EXPECT_EQ(run.beeps, 0);
}

TEST(Help, FoundOnPathAndFixedPosition) {
  Harness h;
  TempDir elsewhere;
  write(elsewhere.file("CORVANE.HLP"), "CORVANE HELP\n[FORMHELP] 4 30 20 40\nFrom the path.\n");
  platform::ScriptedTerminal term;
  Runtime rt(Seams{
      term, h.clock, h.printer, h.posix, h.dir.path(), "/no/such/dir::" + elsewhere.path(), {}});
  rt.HELP("CORVANE.HLP");
  HelpRun run = press_f1(rt, term, kDesc, key::kCtrlQ);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(row_text(run.frames[0], 21, 42, 14), "From the path.");
  EXPECT_TRUE(run.restored);
}

TEST(Help, Messages) {
  constexpr std::string_view kNoHelp = "No help is available";
  {
    Harness h;  // no help file named
    h.rt->HELP("");
    HelpRun run = press_f1(*h.rt, h.term, kDesc);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_NE(row_text(run.frames[0], 10, 20, 40).find(kNoHelp), std::string::npos);
    EXPECT_EQ(run.beeps, 1);
    EXPECT_TRUE(run.restored);
  }
  {
    Harness h;  // named but nowhere to be found
    h.rt->HELP("CORVANE");
    EXPECT_TRUE(shows(press_f1(*h.rt, h.term, kDesc).frames.at(0), kNoHelp));
  }
  {
    Harness h;  // not a help file
    write(h.dir.file("CORVANE.HLP"), "[FORMHELP] 5 30\nno mark\n");
    h.rt->HELP("CORVANE");
    EXPECT_TRUE(shows(press_f1(*h.rt, h.term, kDesc).frames.at(0), kNoHelp));
  }
  {
    Harness h;  // a topic that is not there, then the file gone
    write(h.dir.file("CORVANE.HLP"), kHelpText);
    h.rt->HELP("CORVANE");
    EXPECT_TRUE(shows(press_f1(*h.rt, h.term, kOtherTopic).frames.at(0),
                      "No help for this topic can be found"));
    std::filesystem::remove(h.dir.file("CORVANE.HLP"));
    EXPECT_TRUE(shows(press_f1(*h.rt, h.term, kDesc).frames.at(0), "Help file cannot be found"));
  }
}

TEST(Help, F1InTheMessageBoxBeeps) {
  Harness h;
  h.rt->HELP("CORVANE");
  std::string value(10, ' ');
  auto g = h.rt->screen.open(kDesc, {&value});
  h.term.push({key::kF1, key::kF1, key::kEsc, key::kEnter});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.term.beeps(), 2);  // the message and the second F1
  EXPECT_EQ(h.rt->screen.FIELD(), 1);
}

// The help file shipped with the program: every line fits its window, every topic shows
// whole without scrolling, no line is left over from a merge, and the topics say what the
// screens do.
TEST(Help, TheShippedTopicsFitTheirWindowsAndMatchTheScreens) {
  const auto path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "help" / "CORVANE.HLP";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::map<std::string, std::string> topics;  // id -> its words, one blank between them
  std::map<std::string, int> lines_left;      // id -> text lines its window has room for still
  std::string id, line;
  int cols = 0;
  while (std::getline(in, line)) {
    EXPECT_FALSE(line.starts_with("<<<<<<< ") || line.starts_with(">>>>>>> ") || line == "=======")
        << "a merge conflict marker: " << line;
    if (line.starts_with("#")) continue;
    if (line.starts_with("[")) {
      const size_t close = line.find(']');
      ASSERT_NE(close, std::string::npos) << line;
      id = line.substr(1, close - 1);
      int rows = 0;
      std::istringstream(line.substr(close + 1)) >> rows >> cols;
      lines_left[id] = rows - 2;
      continue;
    }
    if (id.empty()) continue;
    EXPECT_LE(line.size(), size_t(cols - 4)) << id << ": " << line;
    EXPECT_GE(--lines_left[id], 0) << id << " scrolls at: " << line;
    std::istringstream words(line);  // blanks between words and lines count as one
    for (std::string w; words >> w;) topics[id] += w + " ";
  }
  struct Fact {
    const char* topic;
    const char* says;
    bool present;
  };
  const Fact facts[] = {
      {"REP_MNU", "without the notes", true},  // Contacts For Subject prints no notes
      {"REP_MNU", ", with notes", false},
      {"SUB_UPD", "The name and the sex are required", true},
      {"SUB_UPD", "The name is required", false},
      {"CON_HLP", "The date is required", true},
      // Both sides of the merge of Find with the blank-name and delete texts.
      {"PROC_HLP", "(also for a blank name before any subject is shown)", true},
      {"PROC_HLP", "Ctrl-F or F2 in the name finds a subject", true},
      {"SUB_LST_", "delete the subject on the bar with its records", true},
      {"SUB_LST_", "Ctrl-F, F2 find a subject", true},
  };
  for (const Fact& f : facts) {
    ASSERT_TRUE(topics.count(f.topic)) << f.topic;
    EXPECT_EQ(topics[f.topic].find(f.says) != std::string::npos, f.present)
        << f.topic << ": " << f.says;
  }
  for (const char* wanted : {"MAIN_HEL", "PROC_HLP", "SUB_LST_", "REP_MNU", "CON_HLP", "SUB_UPD"})
    EXPECT_TRUE(topics.count(wanted)) << wanted;
}

}  // namespace
}  // namespace corvane::screen
