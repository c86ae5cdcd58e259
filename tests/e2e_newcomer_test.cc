// A newcomer's first minutes, end to end: the start script installs what the build needs,
// says what it is doing and builds the tools the README names; the program's options print
// and end without touching the folder; a folder the program cannot write is named at
// start-up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/tmux.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Ran {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs a /bin/sh command line in `dir` and waits for it.
Ran run(const std::string& command, const std::string& dir) {
  Ran r;
  FILE* p = popen(("cd " + shell_quote(dir) + " && " + command + " 2>&1 </dev/null").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  const int w = pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

const fs::path kRepo = fs::path(__FILE__).parent_path().parent_path();

void write_executable(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Stand-ins for what scripts/run.sh calls: dpkg-query (nothing installed), sudo and apt-get
// (which log what they are asked for) and cmake (which logs its arguments, reports ninja's
// progress and "builds" a corvane that only says where it was started).
struct RunScript {
  TempDir tools, build, scratch;
  RunScript() {
    write_executable(tools.file("dpkg-query"), "#!/bin/sh\nexit 1\n");
    write_executable(tools.file("sudo"), "#!/bin/sh\nexec \"$@\"\n");
    write_executable(tools.file("apt-get"),
                     "#!/bin/sh\necho \"$*\" >> " + shell_quote(apt_log()) + "\n");
    write_executable(tools.file("cmake"),
                     "#!/bin/sh\n"
                     "echo \"$*\" >> " +
                         shell_quote(tools.file("cmake.log")) +
                         "\n"
                         "case \"$1\" in --build) ;; *) exit 0 ;; esac\n"
                         "echo '[1/3] Building CXX object main.cc.o'\n"
                         "echo '[2/3] Linking CXX executable corvane'\n"
                         "echo '[3/3] Linking CXX executable tools/corvane-check/corvane-check'\n"
                         "printf '#!/bin/sh\\necho started in \"$(pwd)\"\\n' > " +
                         shell_quote(build.file("corvane")) +
                         "\n"
                         "chmod +x " +
                         shell_quote(build.file("corvane")) + "\n");
  }
  std::string apt_log() const { return tools.file("apt-get.log"); }
  Ran run_in(const std::string& data_dir) const {
    return run("TMPDIR=" + shell_quote(scratch.path()) + " PATH=" + shell_quote(tools.path()) +
                   ":\"$PATH\" CORVANE_BUILD_DIR=" + shell_quote(build.path()) + " bash " +
                   shell_quote((kRepo / "scripts" / "run.sh").string()),
               data_dir);
  }
};

// scripts/run.sh on a machine that has none of the packages.
TEST(EndToEndNewcomer, RunScriptInstallsWhatTheBuildNeedsAnnouncesEachStepAndBuildsTheTools) {
  RunScript script;
  TempDir data;
  const TempDir& build = script.build;
  const TempDir& scratch = script.scratch;
  const TempDir& tools = script.tools;
  const std::string apt_log = script.apt_log();
  const Ran r = script.run_in(data.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // The build log is removed before the program takes the shell's place.
  EXPECT_TRUE(fs::is_empty(scratch.path())) << "run.sh left its build log behind";
  // One line per step, in order, then the program.
  const std::string targets =
      "corvane corvane-check corvane-find corvane-export corvane-import corvane-print";
  size_t at = 0;
  for (const std::string& line :
       {std::string("run.sh: installing "), "run.sh: configuring the build in " + build.path(),
        "run.sh: building " + targets, std::string("  1 of 3 steps"), std::string("  3 of 3 steps"),
        "run.sh: copying the help file CORVANE.HLP into " + data.path(),
        "run.sh: starting corvane in " + data.path(), "started in " + data.path()}) {
    const size_t found = r.output.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << r.output;
    if (found != std::string::npos) at = found;
  }
  // What the build files require (GoogleTest, SQLite; pkg-config, cairo and the font for
  // corvane-print's PDF pages) is installed, and every tool the README names is built.
  const std::string installed = file_text(apt_log);
  for (const char* package :
       {"g++", "cmake", "ninja-build", "libgtest-dev", "libgmock-dev", "libsqlite3-dev",
        "pkg-config", "libcairo2-dev", "fonts-dejavu-core"}) {
    EXPECT_NE(installed.find(std::string(" ") + package), std::string::npos) << package << "\n"
                                                                             << installed;
  }
  EXPECT_NE(file_text(tools.file("cmake.log")).find("--target " + targets), std::string::npos)
      << file_text(tools.file("cmake.log"));
  EXPECT_TRUE(fs::exists(data.file("CORVANE.HLP")));
}

std::string sha256_of(const std::string& text) {
  TempDir dir;
  std::ofstream(dir.file("f"), std::ios::binary) << text;
  return run("sha256sum f | cut -c1-64", dir.path()).output.substr(0, 64);
}

// The help file beside the data: a copy an earlier build made is replaced by the current
// one; a copy the unit edited, and the current one, are left as they are. The list of
// shipped versions names the current one, so that the next version replaces it in turn.
TEST(EndToEndNewcomer, RunScriptReplacesAHelpFileAnEarlierBuildCopiedButNotAnEditedOne) {
  const std::string current = file_text((kRepo / "help" / "CORVANE.HLP").string());
  const std::string shipped = file_text((kRepo / "help" / "shipped.sha256").string());
  ASSERT_NE(shipped.find(sha256_of(current) + "\n"), std::string::npos)
      << "help/shipped.sha256 lacks the checksum of help/CORVANE.HLP";
  // The help file as the first build shipped it (its checksum is the first on the list).
  const std::string first = run("git -C " + shell_quote(kRepo.string()) + " show $(git -C " +
                                    shell_quote(kRepo.string()) +
                                    " rev-list --reverse HEAD -- help/CORVANE.HLP | head -1)"
                                    ":help/CORVANE.HLP",
                                "/")
                                .output;
  const bool have_history = first.starts_with("CORVANE HELP") &&
                            shipped.find(sha256_of(first) + "\n") != std::string::npos;
  struct Case {
    const char* name;
    std::string in_folder;
    bool replaced;
  } cases[] = {
      {"an earlier shipped copy", have_history ? first : std::string(), true},
      {"an edited copy", current + "[LOCAL] 4 30\nThe unit's own topic.\n", false},
      {"the current copy", current, false},
  };
  RunScript script;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.in_folder.empty()) continue;  // no history to take it from (an exported tree)
    TempDir data;
    std::ofstream(data.file("CORVANE.HLP"), std::ios::binary) << c.in_folder;
    const Ran r = script.run_in(data.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(file_text(data.file("CORVANE.HLP")), c.replaced ? current : c.in_folder);
    EXPECT_EQ(r.output.find("run.sh: replacing the help file") != std::string::npos, c.replaced)
        << r.output;
    EXPECT_EQ(r.output.find("run.sh: copying the help file"), std::string::npos) << r.output;
  }
}

// --help and --version print and end; anything else is refused with the usage line, and a
// database URL holding a password is refused without showing it; none of them needs a
// terminal or leaves a file behind.
TEST(EndToEndNewcomer, OptionsPrintAndEndWithoutTouchingTheFolder) {
  const std::string binary = corvane_binary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--help", 0,
       "usage: corvane [--database URL | --help | --version]\nStarts the Corvane records program"},
      {"--version", 0, "Corvane V2.2\n"},
      {"--helpme", 2, "usage: corvane [--database URL | --help | --version]\n"},
      {"data", 2, "usage: corvane [--database URL | --help | --version]\n"},
      {"--database", 2, "usage: corvane [--database URL | --help | --version]\n"},
      {"--database postgresql://officer:s3cret@records.unit/corvane", 2,
       "corvane: the database URL holds a password"},
      {"'--database=host=records.unit password=s3cret'", 2,
       "corvane: the database URL holds a password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    const Ran r = run(shell_quote(binary) + " " + c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.output.starts_with(c.says)) << r.output;
    EXPECT_EQ(r.output.find("s3cret"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// A folder the program cannot write: the stop box says so at once, and Esc ends the program.
// Run as root, the program is started as nobody, for whom the folder is read-only.
TEST(EndToEndNewcomer, AFolderThatCannotBeWrittenIsNamedAtStartUp) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = corvane_binary();
  if (!fs::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;
  std::string as_other_user;
  if (geteuid() == 0) {
    if (std::system("setpriv --version >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "root, and no setpriv";
    as_other_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  TmuxSession tmux(as_other_user + shell_quote(binary),
                   {.dir = dir.path(), .env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}}});
  ASSERT_TRUE(tmux.started());
  EXPECT_TRUE(tmux.wait_for("'Data Folder Cannot Be Written - NO PERMISSION'")) << tmux.capture();
  tmux.send_keys({"Escape"});
  const std::optional<int> status = tmux.wait_exit();
  ASSERT_TRUE(status.has_value()) << tmux.capture();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  fs::permissions(dir.path(), fs::perms::owner_all);
}

}  // namespace
}  // namespace corvane::testing
