// The printer's failures named on row 25, and printer files that are the program's own.
#include "runtime/printer_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "runtime/runtime.h"
#include "tests/support/harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

bool shows(const platform::CellGrid& g, std::string_view text) {
  return testing::dump_text(g).find(text) != std::string::npos;
}

// A runtime printing to a FilePrinter over a fresh data folder; the setting may depend on
// the folder. print_answering() prints one line and answers the device error box with
// `answer`; it keeps the frame shown while the box waited.
struct FilePrinterRun {
  explicit FilePrinterRun(const std::function<std::string(const std::string& data)>& setting)
      : printer(setting(h.dir.path())),
        rt(Seams{h.term, h.clock, printer, h.posix, h.dir.path(), h.dir.path(),
                 storage::EngineOptions{.durable = false}}) {
    h.term.on_key = [this](uint16_t) {
      box = h.term.frame();
      ++boxes;
    };
  }
  explicit FilePrinterRun(const std::string& setting)
      : FilePrinterRun([setting](const std::string&) { return setting; }) {}
  bool print_answering(uint16_t answer) {
    h.term.push(answer);
    const bool printed = rt.print("LISTING\r\n");
    rt.printer_close();
    return printed;
  }
  testing::Harness h;
  platform::FilePrinter printer;
  Runtime rt;
  platform::CellGrid box{};
  int boxes = 0;
};

// The device box keeps its lines; row 25 names the printer file and the reason, and is
// put back when the box goes.
TEST(PrinterError, RowTwentyFiveNamesTheFileAndTheReason) {
  testing::TempDir dir;
  const std::string missing = dir.file("gone/PRN.TXT");
  struct Case {
    std::string setting;
    std::string reason;
  };
  const Case cases[] = {
      {missing, "the folder does not exist"},
      {dir.path(), "it is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    FilePrinterRun run(c.setting);
    run.rt.SHOW(25, 1, "UNDER");
    const platform::CellGrid before = run.rt.cells;
    EXPECT_FALSE(run.print_answering('f'));
    ASSERT_EQ(run.boxes, 1);
    EXPECT_TRUE(shows(run.box, "Error on PRN"));
    EXPECT_TRUE(shows(run.box, "Printer off-line"));
    EXPECT_EQ(testing::row_text(run.box, 25), Runtime::CENTER(c.setting + ": " + c.reason, 80));
    EXPECT_EQ(testing::attr_at(run.box, 25, 1), 0x07);
    EXPECT_EQ(run.rt.cells.cells, before.cells);
  }
}

// Restores the current folder when it goes.
struct InFolder {
  explicit InFolder(const std::string& dir) : old(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(old); }
  fs::path old;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A printer setting that would write into a file of the set is refused with the device box,
// whatever way it names the file: the box says the printer is off line, row 25 says why,
// and the file is neither written nor created. Other files print.
TEST(PrinterFileOfTheSet, RefusedHoweverItIsNamed) {
  testing::TempDir elsewhere;
  struct Case {
    const char* what;
    std::string setting;  // "@" stands for the data folder, "%" for another folder
    bool refused;
  };
  const Case cases[] = {
      {"the data file", "@/SUBJECT.DAT", true},
      {"a key file", "@/CONTACTS.K01", true},
      {"a memo file", "@/HISTORY.MEM", true},
      {"the log, not there yet", "@/CORVANE.LOG", true},
      {"the Find index", "@/CORVANE.FND", true},
      {"the audit file", "@/CORVANE.AUD", true},
      {"a rebuild's new key file", "@/SUBJECT.T01", true},
      {"other letter case", "@/Subject.Dat", true},
      {"relative with ./", "./subject.dat", true},
      {"a link to the data file", "%/link-to-data", true},
      {"a link to the log that is not there yet", "%/link-to-log", true},
      {"a hard link to a key file", "%/hard-key", true},
      {"the folder through a link", "%/folder-link/ASSOCIAT.DAT", true},
      {"the printer file", "@/PRN.TXT", false},
      {"a data file of another folder", "%/SUBJECT.DAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"link-to-data", "link-to-log", "hard-key", "folder-link"}) {
      fs::remove(elsewhere.file(f));
    }
    FilePrinterRun run([&](const std::string& data) {
      std::string setting = c.setting;
      if (setting[0] == '@') setting = data + setting.substr(1);
      if (setting[0] == '%') setting = elsewhere.path() + setting.substr(1);
      return setting;
    });
    const std::string data = run.h.dir.path();
    const InFolder in_data(data);  // for the relative setting
    run.h.open_all();
    fs::create_symlink(data + "/SUBJECT.DAT", elsewhere.file("link-to-data"));
    fs::create_symlink(data + "/CORVANE.LOG", elsewhere.file("link-to-log"));
    fs::create_hard_link(data + "/RELCASE.K01", elsewhere.file("hard-key"));
    fs::create_directory_symlink(data, elsewhere.file("folder-link"));
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(data))
      files[e.path().string()] = contents(e.path());

    const bool printed = run.print_answering('f');

    const std::string setting = run.printer.where();
    if (c.refused) {
      EXPECT_FALSE(printed);
      ASSERT_EQ(run.boxes, 1);
      EXPECT_TRUE(shows(run.box, "Printer off-line"));
      // The reason stays whole; a long path gives way from its left.
      const std::string row = testing::row_text(run.box, 25);
      EXPECT_NE(row.find(fs::path(setting).filename().string() +
                         ": a file of the records, not a printer"),
                std::string::npos)
          << row;
      std::map<std::string, std::string> after;
      for (const auto& e : fs::directory_iterator(data))
        after[e.path().string()] = contents(e.path());
      EXPECT_EQ(after, files) << "no file of the folder written or created";
    } else {
      EXPECT_TRUE(printed);
      EXPECT_EQ(run.boxes, 0);
      EXPECT_EQ(contents(setting), "LISTING\r\n");
    }
  }
}

}  // namespace
}  // namespace corvane
