// corvane-print as a user runs it: a print-out of the program to text and to PDF.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef CORVANE_PRINT_PDF
#include <cairo.h>
#endif

#include "procedures/procedures.h"
#include "procedures/reports/report_test_support.h"
#include "tests/support/pg_server.h"
#include "tools/corvane-print/print_pages.h"

extern char** environ;

namespace corvane::print {
namespace {

using reports::testing::add_contact;
using reports::testing::add_subject;
using reports::testing::day;
using reports::testing::note_of;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs argv (looked up along PATH) with standard input and output from and to the given
// files ("" keeps the test's own); returns its exit status, or -1 when it could not run.
int run(std::vector<std::string> argv, const std::string& in = "", const std::string& out = "") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!in.empty()) posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  if (!out.empty())
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int e = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The contacts of one subject with their notes (INVOICE), on two pages.
std::string invoice_print_out() {
  reports::testing::ReportHarness f;
  Runtime& rt = f.rt();
  add_subject(rt, "GARCIA ROSA", day(2002, 3, 14), "F", "H", 504, 120, "BRO", "BRO");
  add_contact(rt, "GARCIA ROSA", day(2026, 11, 3), "DLM", "PARK BEHIND THE SCHOOL",
              note_of({"SEEN WITH TWO MEMBERS OF THE 4TH ST GROUP.", "LEFT ON FOOT TOWARD MAIN ST.",
                       "NO VEHICLE."}));
  add_contact(
      rt, "GARCIA ROSA", day(2026, 12, 15), "JRK", "CORNER OF 5TH AND MAIN",
      note_of({"STOPPED FOR A FIELD INTERVIEW; COOPERATIVE.", "", "GAVE A NEW WORK ADDRESS."}));
  add_contact(rt, "GARCIA ROSA", day(2026, 12, 19), "ABC", "BUS STOP AT 1ST AND ELM",
              note_of({"WAITING FOR THE NUMBER 9 BUS WITH A FRIEND."}));
  for (int d = 1; d <= 3; ++d)
    add_contact(rt, "GARCIA ROSA", day(2026, 12, 20 + d), "ABC", "DEPOT", "ROUTINE CHECK.");
  rt.CURRENT_SUBJECT = "GARCIA ROSA";
  rt.db.set(storage::SUB.NAME, "GARCIA ROSA");
  INVOICE(rt);
  return f.h.printer.bytes();
}

class CorvanePrint : public ::testing::Test {
 protected:
  void SetUp() override {
    prn_ = dir_.file("PRN.TXT");
    write_file(prn_, invoice_print_out());
  }
  corvane::testing::TempDir dir_;
  std::string prn_;
  const std::string tool_ = CORVANE_PRINT_TOOL;
};

TEST_F(CorvanePrint, TextFromAFileOrStandardInput) {
  std::string expected;
  TextSink sink(expected);
  PrinterStream stream(sink);
  stream.feed(file_bytes(prn_));
  stream.finish();

  ASSERT_EQ(run({tool_, prn_, "--to", "text", dir_.file("a.txt")}), 0);
  EXPECT_EQ(file_bytes(dir_.file("a.txt")), expected);
  ASSERT_EQ(run({tool_, "--to", "text", "-"}, prn_, dir_.file("b.txt")), 0);
  EXPECT_EQ(file_bytes(dir_.file("b.txt")), expected);
  EXPECT_EQ(
      expected.substr(0, expected.find('\n')), "┌" + [] {
        std::string s;
        for (int i = 0; i < 78; ++i) s += "─";
        return s;
      }() + "┐");

  EXPECT_EQ(run({tool_, prn_, "--to", "html", dir_.file("c")}), 2);
  EXPECT_EQ(run({tool_, prn_}), 2);
  // A print-out from records needs a database, a database a print-out; no password taken.
  EXPECT_EQ(run({tool_, "--list", "subjects", "--to", "text", dir_.file("d")}), 2);
  EXPECT_EQ(
      run({tool_, prn_, "--database", "postgresql:///corvane", "--to", "text", dir_.file("d")}), 2);
  EXPECT_EQ(run({tool_, "--database", "postgresql://officer:secret@localhost/corvane", "--list",
                 "subjects", "--to", "text", dir_.file("d")}),
            2);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("d")));
  EXPECT_EQ(run({tool_, dir_.file("missing"), "--to", "text", dir_.file("c")}), 1);
  EXPECT_EQ(run({tool_, prn_, "--to", "text", dir_.file("no/such/folder")}), 1);
}

#ifdef CORVANE_PRINT_PDF

// Runs of blanks as one blank.
std::string one_blank(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

bool have(const char* tool) { return run({tool, "-v"}) >= 0; }

// Grey levels of a PNG, one byte a pixel, with its width and height.
struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
Grey read_png(const std::string& path) {
  Grey g;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    g.width = cairo_image_surface_get_width(s);
    g.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const cairo_format_t format = cairo_image_surface_get_format(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) {
        const unsigned char* p = data + y * stride;
        g.pixels.push_back(format == CAIRO_FORMAT_A8 ? p[x] : p[4 * x + 1]);  // ARGB32: green
      }
    }
  }
  cairo_surface_destroy(s);
  return g;
}

// The PDF has the print-out's two pages; its text layer holds the lines as printed, box
// characters included; and page 1, rendered small, looks like the golden picture (pixels
// that differ clearly are under half a percent, which allows for smoothing, not for a moved
// or missing line). CORVANE_UPDATE_GOLDEN=1 writes the picture anew.
TEST_F(CorvanePrint, PdfPages) {
  if (!have("pdftotext") || !have("pdftoppm")) GTEST_SKIP() << "poppler-utils is not installed";
  const std::string pdf = dir_.file("out.pdf");
  ASSERT_EQ(run({tool_, prn_, "--to", "pdf", pdf}), 0);

  // The text layer, with runs of blanks taken as one (a text extractor guesses the blanks
  // from the positions of the characters), holds every line of the text conversion in order.
  ASSERT_EQ(run({"pdftotext", "-layout", pdf, dir_.file("layer.txt")}), 0);
  const std::string layer = one_blank(file_bytes(dir_.file("layer.txt")));
  EXPECT_EQ(std::count(layer.begin(), layer.end(), '\f'), 2) << layer;
  ASSERT_EQ(run({tool_, prn_, "--to", "text", dir_.file("text.txt")}), 0);
  const std::string text = file_bytes(dir_.file("text.txt"));
  size_t at = 0, lines = 0;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = one_blank(text.substr(start, end - start));
    line.erase(0, line.find_first_not_of(" \f"));
    if (line.empty()) continue;
    const size_t found = layer.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing: " << line << "\n" << layer;
    at = found + line.size();
    ++lines;
  }
  EXPECT_GT(lines, 25u);
  EXPECT_NE(layer.find("┌─────────┬─────────┬──────"), std::string::npos);

  ASSERT_EQ(run({"pdftoppm", "-f", "1", "-l", "1", "-r", "40", "-gray", "-png", "-singlefile", pdf,
                 dir_.file("page")}),
            0);
  const std::string golden = std::string(CORVANE_PRINT_TESTDATA) + "/invoice-page1.png";
  if (std::getenv("CORVANE_UPDATE_GOLDEN")) {
    std::filesystem::copy_file(dir_.file("page.png"), golden,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(prn_, std::string(CORVANE_PRINT_TESTDATA) + "/invoice.prn",
                               std::filesystem::copy_options::overwrite_existing);
  }
  const Grey got = read_png(dir_.file("page.png")), want = read_png(golden);
  ASSERT_GT(want.width, 0) << golden;
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  size_t differ = 0, inked = 0;
  for (size_t i = 0; i < got.pixels.size(); ++i) {
    differ += std::abs(got.pixels[i] - want.pixels[i]) > 64;
    inked += want.pixels[i] < 160;
  }
  EXPECT_GT(inked, 1000u) << "the golden page has print on it";
  EXPECT_LT(differ, got.pixels.size() / 200) << differ << " pixels differ";
}

TEST_F(CorvanePrint, PdfRefusesAFontThatIsNotMonospaced) {
  const std::string proportional = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(proportional)) GTEST_SKIP() << proportional;
  EXPECT_EQ(run({tool_, prn_, "--to", "pdf", dir_.file("x.pdf"), "--font", proportional}), 1);
  EXPECT_EQ(run({tool_, prn_, "--to", "pdf", dir_.file("x.pdf"), "--font", dir_.file("none.ttf")}),
            1);
}
#endif

// The print-outs from a shared database's records: the same pages as the program prints
// from the same records in a folder (the print date aside, which is the day of the run).
TEST_F(CorvanePrint, PrintOutsFromADatabase) {
  const std::string why = corvane::testing::PgServer::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  corvane::testing::PgServer server;
  ASSERT_EQ(server.start(), "");
  const std::string url = server.fresh_database();
  auto fill = [](Runtime& rt) {
    add_subject(rt, "GARCIA ROSA", day(2002, 3, 14), "F", "H", 504, 120, "BRO", "BRO");
    add_subject(rt, "MOORE", day(1990, 6, 2));
    add_contact(rt, "GARCIA ROSA", day(2026, 11, 3), "DLM", "PARK BEHIND THE SCHOOL",
                note_of({"SEEN WITH TWO MEMBERS.", "LEFT ON FOOT."}));
  };
  corvane::testing::Harness shared(nullptr, url);
  shared.open_all();
  fill(*shared.rt);
  struct Case {
    std::vector<std::string> list;
    void (*print)(Runtime&);
  };
  const Case cases[] = {{{"subjects"}, SUB_LIST}, {{"contacts", "garcia rosa"}, INVOICE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list[0]);
    reports::testing::ReportHarness folder;
    fill(folder.rt());
    folder.rt().CURRENT_SUBJECT = "GARCIA ROSA";
    folder.rt().db.set(storage::SUB.NAME, "GARCIA ROSA");
    c.print(folder.rt());
    std::string expected;
    TextSink sink(expected);
    PrinterStream stream(sink);
    stream.feed(folder.h.printer.bytes());
    stream.finish();

    std::vector<std::string> argv = {tool_, "--database", url, "--list"};
    argv.insert(argv.end(), c.list.begin(), c.list.end());
    argv.insert(argv.end(), {"--to", "text", dir_.file("db.txt")});
    ASSERT_EQ(run(argv), 0);
    const std::string got = file_bytes(dir_.file("db.txt"));
    // The harness prints on 22 December 2026; the tool on the day it runs.
    auto undated = [](std::string text) {
      const std::string label = "Report  Date: ";
      for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        text.replace(at + label.size(), 8, "MM/DD/YY");
      return text;
    };
    EXPECT_NE(got.find("GARCIA ROSA"), std::string::npos) << got;
    EXPECT_EQ(undated(got), undated(expected));
  }
  EXPECT_EQ(run({tool_, "--database", url, "--list", "contacts", "NOBODY", "--to", "text",
                 dir_.file("none.txt")}),
            1);
}

}  // namespace
}  // namespace corvane::print
