#include <cerrno>

#include <gtest/gtest.h>

#include "base/keys.h"
#include "runtime/runtime.h"
#include "tests/support/harness.h"

namespace corvane {
namespace {

using platform::DeviceAnswer;

// The text of every row of a frame, for finding the box's lines wherever they are placed.
std::string screen_text(const platform::CellGrid& g) { return testing::dump_text(g); }

bool shows(const platform::CellGrid& g, std::string_view text) {
  return screen_text(g).find(text) != std::string::npos;
}

struct DeviceBoxTest : ::testing::Test {
  DeviceBoxTest() {
    h.term.on_key = [this](uint16_t) { seen.push_back(h.term.frame()); };
    h.rt->SHOW(12, 1, std::string(80, '#'));
    before = h.rt->cells;
  }
  testing::Harness h;
  std::vector<platform::CellGrid> seen;
  platform::CellGrid before;
};

TEST_F(DeviceBoxTest, DiskOffersRetryAndAbortOnly) {
  h.term.push({1234});
  h.rt->read_key();  // KEYCODE() 1234 before the box
  seen.clear();
  h.term.push({'f', 'I', 'x', 'r'});
  EXPECT_EQ(h.rt->disk_error("/data/SUBJECT.DAT", true, EIO), DeviceAnswer::Retry);
  ASSERT_EQ(seen.size(), 4u);
  const platform::CellGrid& g = seen[0];
  EXPECT_TRUE(shows(g, "Error on disk C: during write"));
  EXPECT_TRUE(shows(g, "General failure"));
  EXPECT_TRUE(shows(g, "SUBJECT.DAT"));
  EXPECT_TRUE(shows(g, "Action:"));
  EXPECT_TRUE(shows(g, "(R)etry  - After correcting error"));
  EXPECT_TRUE(shows(g, "(A)bort  - End this program!"));
  EXPECT_FALSE(shows(g, "(F)ail"));
  EXPECT_FALSE(shows(g, "(I)gnore"));
  EXPECT_EQ(h.term.beeps(), 1);  // F and I are passed over, x beeps
  EXPECT_EQ(h.rt->cells.cells, before.cells);
  EXPECT_EQ(h.rt->screen.KEYCODE(), 1234);
}

TEST_F(DeviceBoxTest, AbortHaltsWithCriticalErrorAbort) {
  h.term.push({'A'});
  try {
    h.rt->disk_error("/data/CONTACTS.MEM", false, EIO);
    FAIL() << "no halt";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, err::kCriticalErrorAbort);
    EXPECT_EQ(e.os_error, EIO);
    EXPECT_EQ(e.file, "/data/CONTACTS.MEM");
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(shows(seen[0], "Error on disk C: during read"));
  EXPECT_EQ(h.rt->cells.cells, before.cells);
}

TEST_F(DeviceBoxTest, FaultTexts) {
  struct Case {
    int err;
    bool printer;
    std::string_view text;
  };
  const Case cases[] = {
      {EROFS, false, "Write to write protected disk"},
      {EACCES, false, "Write to write protected disk"},
      {ENOSPC, false, "Disk full"},
      {EDQUOT, false, "Disk full"},
      {ENOSPC, true, "Disk full"},
      {ENODEV, false, "Device not ready"},
      {EIO, false, "General failure"},
      {EBADMSG, false, "CRC data error"},
      {ESPIPE, false, "Sector not found"},
      {EUCLEAN, false, "File allocation table"},
      {EUCLEAN, false, "Memory image corrupt"},
      {ENODEV, true, "Printer off-line"},
      {EIO, true, "Printer off-line"},
      {EACCES, true, "Printer off-line"},
  };
  for (const Case& c : cases) {
    seen.clear();
    h.term.push({c.printer ? uint16_t{'f'} : uint16_t{'r'}});
    if (c.printer) {
      EXPECT_EQ(h.rt->device_error("PRN", c.err), DeviceAnswer::Fail);
    } else {
      h.rt->disk_error("X.DAT", true, c.err);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(shows(seen[0], c.text)) << c.text << "\n" << screen_text(seen[0]);
  }
  EXPECT_FALSE(shows(seen[0], "General failure"));
}

// Printing with the printer switched off: the box for PRN, then each answer.
TEST_F(DeviceBoxTest, PrinterAnswers) {
  struct Case {
    uint16_t key;
    bool result;
    std::string printed;
  };
  const Case cases[] = {
      {'r', true, "LINE\r\n"},  // Retry: sent again once the printer is back
      {'F', false, ""},         // Fail: the program hears of it
      {'i', true, ""},          // Ignore: as if printed
  };
  for (const Case& c : cases) {
    testing::Harness fresh;
    std::vector<platform::CellGrid> frames;
    fresh.term.on_key = [&](uint16_t) { frames.push_back(fresh.term.frame()); };
    fresh.printer.fail_writes(1, EIO);
    fresh.term.push({'z', c.key});
    EXPECT_EQ(fresh.rt->print("LINE\r\n"), c.result) << c.key;
    EXPECT_EQ(fresh.printer.bytes(), c.printed) << c.key;
    EXPECT_EQ(fresh.term.beeps(), 1);
    ASSERT_EQ(frames.size(), 2u);
    for (std::string_view text :
         {"Error on PRN", "Printer off-line", "Action:", "(R)etry  - After correcting error",
          "(A)bort  - End this program!", "(F)ail   - Return error to program",
          "(I)gnore - Error is not important"}) {
      EXPECT_TRUE(shows(frames[0], text)) << text;
    }
  }
}

TEST_F(DeviceBoxTest, PrinterAbortHalts) {
  h.printer.fail_writes(5, EIO);
  h.term.push({'a'});
  try {
    h.rt->print("X");
    FAIL() << "no halt";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, err::kCriticalErrorAbort);
    EXPECT_EQ(e.file, "PRN");
  }
}

TEST_F(DeviceBoxTest, PrinterOpensOnceAndClosesAtTheEnd) {
  EXPECT_TRUE(h.rt->print("A"));
  EXPECT_TRUE(h.rt->print("B"));
  h.rt->printer_close();
  EXPECT_TRUE(h.rt->print("C"));
  EXPECT_EQ(h.printer.opens(), 2);
  EXPECT_EQ(h.printer.bytes(), "ABC");
}

// A printer that cannot be opened until it is put right (a device that is switched off);
// writing without an open handle fails as it does on a closed descriptor.
struct SwitchedOffPrinter : platform::Printer {
  bool on = false;
  bool open_ = false;
  int opens = 0;
  std::string bytes;
  int open() override {
    ++opens;
    if (!on) return ENOENT;
    open_ = true;
    return 0;
  }
  int write(std::string_view b) override {
    if (!open_) return EBADF;
    bytes.append(b);
    return 0;
  }
  int close() override {
    open_ = false;
    return 0;
  }
};

// Ignore on a printer that could not be opened, then Retry once it is switched on: the
// printer is opened then and the bytes are printed, instead of the box coming back for ever.
// Abort after an ignored open names the open's error.
TEST(PrinterOpenIgnored, RetryAfterTheFixPrintsAndAbortNamesTheOpenError) {
  testing::Harness h;
  SwitchedOffPrinter prn;
  Runtime rt(Seams{h.term, h.clock, prn, h.posix, h.dir.path(), h.dir.path(), {}});
  int boxes = 0;
  h.term.on_key = [&](uint16_t k) {
    ++boxes;
    if (k == 'r') prn.on = true;  // switched on before Retry is pressed
  };
  h.term.push({'i', 'r'});
  EXPECT_TRUE(rt.print("LINE\r\n"));
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(prn.bytes, "LINE\r\n");
  EXPECT_TRUE(rt.print("MORE"));
  EXPECT_EQ(prn.bytes, "LINE\r\nMORE");
  EXPECT_EQ(prn.opens, 3);  // the failed open, the one retried after Ignore, nothing more
  rt.printer_close();

  prn.on = false;
  h.term.push({'i', 'a'});
  try {
    rt.print("X");
    FAIL() << "no halt";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, err::kCriticalErrorAbort);
    EXPECT_EQ(e.os_error, ENOENT);
  }
}

// Pasted text answers no box: a pasted "abort" neither aborts nor ignores, and a pasted
// line break does not continue past a stop box; each paste rings once.
TEST_F(DeviceBoxTest, PastedTextAnswersNoBox) {
  h.term.paste("abort fail ignore");
  h.term.push('r');
  EXPECT_EQ(h.rt->device_error("PRN", EIO), DeviceAnswer::Retry);
  h.term.paste("\n\n");
  h.term.push(key::kEnter);
  h.rt->STOP("wait");
  EXPECT_EQ(h.term.keys_left(), 0u);
  EXPECT_EQ(h.term.beeps(), 2);
}

}  // namespace
}  // namespace corvane
