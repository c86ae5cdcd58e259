// The page rules, band filling, the abort check and printer faults.
#include "procedures/reports/print_job.h"

#include <gtest/gtest.h>

#include <cerrno>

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
  job.print(kOneLine);   // does not fit: footing, heading of page 2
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
      copy(SUB.HAIR), text("|"), copy(CON.TEXT, 280, 30), text("|"), picture(SUB.WGT, screen::Picture::P("###")),
      text("|"), slot(0, 4, "CONSTANT"), text("|"), slot(1, 4, "X"), text("|"), value_slot(2, screen::Picture::D1()),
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
  const std::pair<int, const char*> cases[] = {{1, "  1"}, {42, " 42"}, {999, "999"}, {1000, "***"}, {-1, "***"}};
  for (const auto& [page, text] : cases) EXPECT_EQ(page_number_text(page), text) << page;
}

TEST(PrintJob, AbortCheckSwallowsKeysUpToCtrlEsc) {
  ReportHarness f;
  f.h.term.push({'a', key::kEnter});
  EXPECT_FALSE(abort_requested(f.rt()));
  EXPECT_EQ(f.h.term.keys_left(), 0u);
  f.h.term.push({'a', key::kCtrlEsc, 'b'});
  EXPECT_TRUE(abort_requested(f.rt()));
  EXPECT_EQ(f.h.term.keys_left(), 1u);
}

// A memory printer whose n-th write fails with EIO (a printer off line).
class FailingWrite : public platform::MemoryPrinter {
 public:
  explicit FailingWrite(int n) : n_(n) {}
  int write(std::string_view bytes) override {
    if (++writes_ == n_) fail_writes(1, EIO);
    return MemoryPrinter::write(bytes);
  }

 private:
  int n_;
  int writes_ = 0;
};

// SUB_LIST of two subjects sends: reset CR, heading, detail 1, detail 2, closing, padding,
// footing. The first detail band's write fails and the device error box is answered.
TEST(PrintJob, PrinterFaultAnsweredInTheDeviceErrorBox) {
  struct Case {
    uint16_t answer;
    bool first_printed;
    int padding;
  };
  const Case cases[] = {
      {'R', true, 51},   // Retry sends the band again
      {'f', false, 52},  // Fail: the band is lost and not counted
      {'I', false, 51},  // Ignore: lost, but the page counts it as printed
  };
  const std::string heading = sp(27) + pad("Corvane", 27) + "\n\r" + sp(34) + "Subject File\n\n\r" +
                              "NAME                                DOB     AGE   SEX RACE  HGT  WGT HAIR EYES\r\n\n\r";
  const std::string footing = "\n\r" + sp(36) + "PAGE   1\r\n\r\f\r";
  auto line = [](std::string_view name) { return pad(name, 30) + "     /  /       yrs           0'00\" 000         \r\n\r"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.answer));
    FailingWrite printer(3);
    ReportHarness f(&printer);
    add_subject(f.rt(), "FIRST", 0);
    add_subject(f.rt(), "SECOND", 0);
    f.h.term.push(c.answer);

    SUB_LIST(f.rt());

    EXPECT_EQ(printer.bytes(), kReset + heading + (c.first_printed ? line("FIRST") : "") + line("SECOND") +
                                   kClosing + padding(c.padding) + footing);
    EXPECT_NE(corvane::testing::dump_text(f.h.term.frame()).find("Printer off-line"), std::string::npos);
    EXPECT_EQ(corvane::testing::dump_text(f.rt().cells).find("Printer off-line"), std::string::npos);
    EXPECT_EQ(f.h.term.keys_left(), 0u);
  }
}

// Abort in the device error box ends the program through the fatal halt.
TEST(PrintJob, PrinterFaultAbortHalts) {
  FailingWrite printer(3);
  ReportHarness f(&printer);
  add_subject(f.rt(), "FIRST", 0);
  f.h.term.push('a');
  try {
    SUB_LIST(f.rt());
    ADD_FAILURE() << "SUB_LIST returned";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, err::kCriticalErrorAbort);
  }
}

}  // namespace
}  // namespace corvane::reports::testing
