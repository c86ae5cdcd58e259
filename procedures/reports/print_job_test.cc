// The page rules, band filling, the abort check and printer faults.
#include "procedures/reports/print_job.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <vector>

#include "procedures/procedures.h"
#include "procedures/reports/report_test_support.h"
#include "base/keys.h"

namespace corvane::reports::testing {
namespace {

// A page of B = 3 body lines between a one-line heading and a footing without line feeds.
constexpr Piece kHead[] = {text("H"), page_number(), text("\n")};
constexpr Piece kFoot[] = {text("F\f")};
constexpr Piece kOne[] = {text("a\n")};
constexpr Piece kTwo[] = {text("bb"), run(kLF, 2)};
constexpr Layout kSmall{3, band(kHead), band(kFoot)};
constexpr Layout kEndless{0, band(kHead), band(kFoot)};
constexpr Band kOneLine = band(kOne);
constexpr Band kTwoLines = band(kTwo);

TEST(PrintJob, EveryPageHoldsHeadingBodyAndFooting) {
  ReportHarness f;
  PrintJob job(f.rt(), kSmall);
  job.open();
  job.print(kOneLine);
  job.print(kTwoLines);  // fills the body exactly
  EXPECT_EQ(f.rt().LINE_NO, 2 + 3);
  job.print(kOneLine);  // does not fit: footing, heading of page 2
  job.close();
  EXPECT_EQ(f.h.printer.bytes(), "H  1\na\nbb\n\n\rF\fH  2\na\n\r\n\nF\f");
  EXPECT_EQ(f.rt().PAGE_NO, 2);
  EXPECT_EQ(f.rt().LINE_NO, 2 + 1 + 2);
}

TEST(PrintJob, BodyLengthZeroNeverBreaksThePage) {
  ReportHarness f;
  PrintJob job(f.rt(), kEndless);
  job.open();
  for (int i = 0; i < 4; ++i) job.print(kTwoLines);
  job.close();
  EXPECT_EQ(f.h.printer.bytes(), "H  1\nbb\n\nbb\n\nbb\n\nbb\n\n\rF\f");
}

// Copied fields, memo stretches, pictures and slots each give exactly their width.
TEST(PrintJob, FillWritesEachPieceAtItsWidth) {
  static constexpr Piece kPieces[] = {
      copy(SUB.HAIR),
      text("|"),
      copy(CON.TEXT, 280, 30),
      text("|"),
      picture(SUB.WGT, Picture::P("###")),
      text("|"),
      slot(0, 4, "CONSTANT"),
      text("|"),
      slot(1, 4, "X"),
      text("|"),
      value_slot(2, Picture::D1()),
  };
  static constexpr Band kBand = band(kPieces);
  ReportHarness f;
  Runtime& rt = f.rt();
  rt.db.set(SUB.HAIR, "BROWN");
  rt.db.set(SUB.WGT, 1234);
  rt.db.memo(CON.TEXT).set_text(std::string(280, '.') + "TAIL");
  SlotValues slots;
  slots.assign(1, "LONGER THAN FOUR");
  slots.assign(2, static_cast<double>(day(1991, 3, 5)));
  const std::string out = fill(rt, kBand, slots);
  EXPECT_EQ(out, "BRO|" + pad("TAIL", 30) + "|***|CONS|LONG| 3/05/91");
  EXPECT_EQ(out.size(), kBand.size());
}

TEST(PrintJob, PageNumberRightAlignedInThreePositions) {
  const std::pair<int, const char*> cases[] = {
      {1, "  1"}, {42, " 42"}, {999, "999"}, {1000, "***"}, {-1, "***"}};
  for (const auto& [page, text] : cases) EXPECT_EQ(page_number_text(page), text) << page;
}

// What Runtime::CENTER gives for a line of the whole screen width.
std::string CENTER_80(std::string_view text) { return Runtime::CENTER(text, 80); }

TEST(PrintJob, AbortCheckSwallowsKeysUpToCtrlEsc) {
  ReportHarness f;
  f.h.term.push({'a', key::kEnter});
  EXPECT_FALSE(abort_requested(f.rt()));
  EXPECT_EQ(f.h.term.keys_left(), 0u);
  f.h.term.push({'a', key::kCtrlEsc, 'b'});
  EXPECT_TRUE(abort_requested(f.rt()));
  EXPECT_EQ(f.h.term.keys_left(), 1u);
}

// A printer off line: writes first .. first + count - 1 (counted from 1, retries included)
// fail with EIO, and so does every open when open_fails. Keeps each write it takes. Each
// failure puts the next of `answers` on the keyboard, so that the key reaches the device
// error box and not the abort checks before it.
class OffLinePrinter : public platform::MemoryPrinter {
 public:
  OffLinePrinter(int first, int count, bool open_fails = false)
      : first_(first), count_(count), open_fails_(open_fails) {}
  int open() override {
    if (!open_fails_) return MemoryPrinter::open();
    answer();
    return EIO;
  }
  int write(std::string_view bytes) override {
    ++n_;
    written_ = 0;
    if (n_ >= first_ && n_ < first_ + count_) {
      answer();
      // A failing write may have taken its first `reached` bytes.
      written_ = std::min(reached, bytes.size());
      MemoryPrinter::write(bytes.substr(0, written_));
      return EIO;
    }
    taken.emplace_back(bytes);
    return MemoryPrinter::write(bytes);
  }
  size_t written() const override { return written_; }
  size_t reached = 0;
  std::vector<std::string> taken;
  std::deque<uint16_t> answers;
  platform::ScriptedTerminal* term = nullptr;

 private:
  void answer() {
    if (term == nullptr || answers.empty()) return;
    term->push(answers.front());
    answers.pop_front();
  }
  int first_, count_;
  bool open_fails_;
  int n_ = 0;
  size_t written_ = 0;
};

constexpr int kForever = 1 << 20;
constexpr int kTwoPages = 60;  // SUB_LIST: the reset, then one write per page

// SUB_LIST of two pages with the printer failing, and the answers given in the device error
// box. One Fail ends the print-out wherever it comes (the reset, the open, a page): nothing
// more is sent, no second box is shown (a second one would find no key and end the test),
// the screen comes back as it was and the record is read back. Retry sends the page again;
// Ignore drops only the band the failed write began with (the page heading) and goes on,
// asking again at the next failure.
TEST(PrintJob, PrinterFaultAnsweredInTheDeviceErrorBox) {
  enum Part { kReset, kPage1, kPage2, kPage1Body };
  struct Case {
    const char* what;
    int first, count;
    bool open_fails;
    std::vector<uint16_t> answers;
    std::vector<Part> printed;
  };
  const Case cases[] = {
      {"retry", 2, 1, false, {'R'}, {kReset, kPage1, kPage2}},
      {"ignore", 2, 1, false, {'i'}, {kReset, kPage1Body, kPage2}},
      {"ignore the reset", 1, 1, false, {'I'}, {kPage1, kPage2}},
      {"ignore the reset, fail the page", 1, kForever, false, {'I', 'F'}, {}},
      {"fail a page", 2, kForever, false, {'F'}, {kReset}},
      {"fail the second page", 3, kForever, false, {'f'}, {kReset, kPage1}},
      {"fail the reset", 1, kForever, false, {'F'}, {}},
      {"fail the open", 0, 0, true, {'F'}, {}},
  };
  OffLinePrinter sound(0, 0);
  {
    ReportHarness f(&sound);
    for (int i = 0; i < kTwoPages; ++i)
      add_subject(f.rt(), "SUBJECT " + std::to_string(100 + i), 0);
    SUB_LIST(f.rt());
    ASSERT_EQ(sound.taken.size(), 3u);
    sound.taken.push_back(sound.taken[kPage1].substr(sound.taken[kPage1].find("SUBJECT 100")));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OffLinePrinter printer(c.first, c.count, c.open_fails);
    ReportHarness f(&printer);
    Runtime& rt = f.rt();
    for (int i = 0; i < kTwoPages; ++i) add_subject(rt, "SUBJECT " + std::to_string(100 + i), 0);
    rt.db.GET(SUB.file, 7);
    int boxes = 0;
    f.h.term.on_key = [&](uint16_t) {
      boxes += corvane::testing::dump_text(f.h.term.frame()).find("Printer off-line") !=
               std::string::npos;
    };
    printer.term = &f.h.term;
    printer.answers.assign(c.answers.begin(), c.answers.end());
    const platform::CellGrid before = rt.cells;

    SUB_LIST(rt);

    std::string expected;
    for (Part p : c.printed) expected += sound.taken[p];
    EXPECT_EQ(printer.bytes(), expected);
    EXPECT_EQ(boxes, static_cast<int>(c.answers.size()));
    EXPECT_EQ(f.h.term.keys_left(), 0u);
    EXPECT_EQ(rt.db.POINTER(SUB.file), 7);
    const bool failed = c.answers.back() == 'F' || c.answers.back() == 'f';
    if (failed) {
      EXPECT_TRUE(rt.cells.cells == before.cells) << "no box and no row-25 line are left";
    }
  }
}

// A page write that fails part way (the first bytes of the page reached the printer): Retry
// sends the rest and nothing twice; Ignore loses only the rest of the band the write stopped
// in, the page goes on with the next band, and row 25 says how many bytes were lost.
TEST(PrintJob, FailurePartWayThroughAPage) {
  std::string sound;
  {
    ReportHarness f;
    for (int i = 0; i < kTwoPages; ++i)
      add_subject(f.rt(), "SUBJECT " + std::to_string(100 + i), 0);
    SUB_LIST(f.rt());
    sound = f.h.printer.bytes();
  }
  // The failure comes 5 bytes into the 11th detail band of page 1 (write 2, after the reset).
  const size_t first = sound.find("SUBJECT 100");
  const size_t band = sound.find("SUBJECT 101") - first;
  const size_t reached = first + 10 * band + 5 - 1;  // bytes of page 1 that reached it
  struct Case {
    uint16_t answer;
    std::string printed;
    std::string row25;
  };
  const size_t lost = band - 5;
  const Case cases[] = {
      {'r', sound, "Printed to PRN"},
      {'i', sound.substr(0, 1 + reached) + sound.substr(1 + reached + lost),
       std::to_string(lost) + " bytes lost printing to PRN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.answer));
    OffLinePrinter printer(2, 1);
    printer.reached = reached;
    ReportHarness f(&printer);
    printer.term = &f.h.term;
    printer.answers = {c.answer};
    for (int i = 0; i < kTwoPages; ++i)
      add_subject(f.rt(), "SUBJECT " + std::to_string(100 + i), 0);
    SUB_LIST(f.rt());
    EXPECT_EQ(printer.bytes(), c.printed);
    EXPECT_EQ(corvane::testing::row_text(f.rt().cells, 25), CENTER_80(c.row25));
  }
}

// While a print-out runs, row 25 shows the page being printed, in the colours of the note
// that follows it, and the terminal shows it from the first page on; the note after the
// print-out takes its place.
TEST(PrintJob, RowTwentyFiveCountsThePagesWhilePrinting) {
  struct Watching : platform::MemoryPrinter {
    int write(std::string_view bytes) override {
      rows.push_back(corvane::testing::row_text(rt->cells, 25));
      attrs.push_back(corvane::testing::attr_at(rt->cells, 25, 1));
      shown.push_back(corvane::testing::row_text(term->frame(), 25));
      return MemoryPrinter::write(bytes);
    }
    Runtime* rt = nullptr;
    platform::ScriptedTerminal* term = nullptr;
    std::vector<std::string> rows, shown;
    std::vector<uint8_t> attrs;
  } printer;
  ReportHarness f(&printer);
  printer.rt = &f.rt();
  printer.term = &f.h.term;
  for (int i = 0; i < 3 * 53 - 1; ++i) add_subject(f.rt(), "SUBJECT " + std::to_string(100 + i), 0);
  SUB_LIST(f.rt());
  ASSERT_EQ(printer.rows.size(), 4u);  // the reset, then a write per page
  for (int page = 1; page <= 3; ++page) {
    EXPECT_EQ(printer.rows[page], CENTER_80("Printing page " + std::to_string(page) + " to PRN"));
    EXPECT_EQ(printer.attrs[page], 0x07);
  }
  EXPECT_EQ(printer.shown[1], CENTER_80("Printing page 1 to PRN"));
  EXPECT_EQ(corvane::testing::row_text(f.rt().cells, 25), CENTER_80("Printed to PRN"));
}

// Abort in the device error box ends the program through the fatal halt.
TEST(PrintJob, PrinterFaultAbortHalts) {
  OffLinePrinter printer(2, 1);
  ReportHarness f(&printer);
  printer.term = &f.h.term;
  printer.answers = {'a'};
  add_subject(f.rt(), "FIRST", 0);
  try {
    SUB_LIST(f.rt());
    ADD_FAILURE() << "SUB_LIST returned";
  } catch (const FatalError& e) { EXPECT_EQ(e.code, err::kCriticalErrorAbort); }
}

// Passes everything to another printer, and puts the next answer on the keyboard when a
// write fails, so that it reaches the device error box.
class Answering : public platform::Printer {
 public:
  Answering(platform::Printer& inner, std::deque<uint16_t> answers)
      : inner_(inner), answers_(std::move(answers)) {}
  int open() override { return inner_.open(); }
  int close() override { return inner_.close(); }
  std::string where() const override { return inner_.where(); }
  size_t written() const override { return inner_.written(); }
  int write(std::string_view bytes) override {
    const int e = inner_.write(bytes);
    if (e != 0 && term != nullptr && !answers_.empty()) {
      term->push(answers_.front());
      answers_.pop_front();
    }
    return e;
  }
  size_t answers_left() const { return answers_.size(); }
  platform::ScriptedTerminal* term = nullptr;

 private:
  platform::Printer& inner_;
  std::deque<uint16_t> answers_;
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CORVANE_PRINTER="|command": the listing with its reset reaches the command's input byte
// for byte as one run of it, and row 25 names the command. A command that dies halfway is
// a printer off line: one Fail ends the print-out and the program goes on.
TEST(PrintJob, ToAPrinterCommand) {
  ReportHarness reference;
  for (int i = 0; i < kTwoPages; ++i)
    add_subject(reference.rt(), "SUBJECT " + std::to_string(100 + i), 0);
  SUB_LIST(reference.rt());
  const std::string& expected = reference.h.printer.bytes();

  corvane::testing::TempDir out;
  const std::string command = "cat > " + out.file("job") + "; echo ran >> " + out.file("runs");
  {
    platform::CommandPrinter printer(command);
    ReportHarness f(&printer);
    for (int i = 0; i < kTwoPages; ++i)
      add_subject(f.rt(), "SUBJECT " + std::to_string(100 + i), 0);
    SUB_LIST(f.rt());
    EXPECT_EQ(corvane::testing::row_text(f.rt().cells, 25), CENTER_80("Printed to " + command));
  }
  EXPECT_EQ(file_bytes(out.file("job")), expected);
  EXPECT_EQ(file_bytes(out.file("runs")), "ran\n");

  platform::CommandPrinter dying("head -c 100 > /dev/null");
  Answering printer(dying, {'F'});
  ReportHarness f(&printer);
  printer.term = &f.h.term;
  for (int i = 0; i < 2000; ++i) add_subject(f.rt(), "SUBJECT " + std::to_string(10000 + i), 0);
  SUB_LIST(f.rt());
  EXPECT_EQ(printer.answers_left(), 0u);
  EXPECT_EQ(f.h.term.keys_left(), 0u);
}

// Passes everything to a printer command, and types Ctrl-Esc the first time the command
// keeps the program waiting (a write it does not take, or a close it does not end at).
class CtrlEscWhenWaiting : public platform::Printer {
 public:
  explicit CtrlEscWhenWaiting(platform::Printer& inner) : inner_(inner) {
    inner_.while_waiting([this] {
      if (!typed_) term->push(key::kCtrlEsc);
      typed_ = true;
      return stop_wanted();  // what the runtime answers
    });
  }
  int open() override { return inner_.open(); }
  int write(std::string_view bytes) override { return inner_.write(bytes); }
  int close() override { return inner_.close(); }
  void abandon() override { inner_.abandon(); }
  std::string where() const override { return inner_.where(); }
  size_t written() const override { return inner_.written(); }
  platform::ScriptedTerminal* term = nullptr;

 private:
  platform::Printer& inner_;
  bool typed_ = false;
};

// Ctrl-Esc typed while a printer command keeps the program waiting. One that never reads,
// whether a write waits for it (the listing is larger than the pipe holds) or the close
// waits for it to end (the listing fits): the print-out ends at once, the command and its
// process group are ended and reaped, and the program goes on without the 15 s of the
// write's time-out or the close's wait. One that is slow but reads: the print-out ends as
// Ctrl-Esc ends it at an abort check, the page padded and footed, and the command ends well.
TEST(PrintJob, CtrlEscWhileAPrinterCommandKeepsTheProgramWaiting) {
  corvane::testing::TempDir out;
  struct Case {
    const char* what;
    std::string command;
    int subjects;
    int grace_ms;
    std::string row25;
  };
  const std::string slow = "sleep 0.2; cat > " + out.file("job");
  const Case cases[] = {
      {"a write waits", "sleep 30", 2000, platform::Printer::kStopGraceMs,
       "Printing to sleep 30 stopped"},
      {"the close waits", "sleep 30", 10, platform::Printer::kStopGraceMs,
       "Printing to sleep 30 failed"},
      // (a grace that a loaded machine cannot miss)
      {"a slow command", slow, 2000, 20000, "Printed to " + slow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::CommandPrinter command(c.command, platform::CommandPrinter::kWriteTimeoutMs,
                                     platform::CommandPrinter::kCloseTimeoutMs, c.grace_ms);
    CtrlEscWhenWaiting printer(command);
    ReportHarness f(&printer);
    printer.term = &f.h.term;
    for (int i = 0; i < c.subjects; ++i)
      add_subject(f.rt(), "SUBJECT " + std::to_string(10000 + i), 0);
    const auto start = std::chrono::steady_clock::now();
    SUB_LIST(f.rt());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(f.h.term.keys_left(), 0u);
    EXPECT_EQ(corvane::testing::row_text(f.rt().cells, 25), CENTER_80(c.row25));
    if (c.command == slow) {
      EXPECT_EQ(command.last_status(), 0);
      const std::string job = file_bytes(out.file("job"));
      EXPECT_TRUE(job.ends_with("PAGE" + std::string(" ") + page_number_text(f.rt().PAGE_NO) +
                                "\r\n\r\f\r"))
          << "the last page has its footing";
      EXPECT_LT(f.rt().PAGE_NO, 2000 / 53) << "stopped early";
    } else {
      EXPECT_LT(seconds, 5.0);
      EXPECT_TRUE(WIFSIGNALED(command.last_status())) << "ended, and reaped";
    }
  }
}

// After a print-out row 25 says where it went, in the colours of the start-up lines, until
// the next key; then the screen is as it was. A row 25 drawn over meanwhile stays as drawn.
TEST(PrintJob, RowTwentyFiveSaysWhereThePrintOutWent) {
  ReportHarness f;
  Runtime& rt = f.rt();
  for (int c = 1; c <= 80; ++c) rt.cells.at(25, c) = platform::Cell{0xCD, 0x1F};
  const platform::CellGrid before = rt.cells;
  SUB_LIST(rt);
  f.h.term.push('x');
  rt.read_key();
  const platform::CellGrid& shown = f.h.term.frame();
  EXPECT_EQ(corvane::testing::row_text(shown, 25), CENTER_80("Printed to PRN"));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(corvane::testing::attr_at(shown, 25, c), 0x07) << c;
  EXPECT_TRUE(rt.cells.cells == before.cells) << "the key takes the line off";

  SUB_LIST(rt);
  rt.SHOW(25, 1, "DRAWN OVER");
  f.h.term.push('y');
  rt.read_key();
  EXPECT_EQ(corvane::testing::row_text(rt.cells, 25, 1, 10), "DRAWN OVER");
}

}  // namespace
}  // namespace corvane::reports::testing
