/*
 * Checks the text halt_report() builds from a FatalError: which lines appear for a given code,
 * system error and file, and which are left out.
 */
#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace corvane {
namespace {

TEST(HaltReport, NamesCodeTextSystemErrorAndFile) {
  const std::string r = halt_report(FatalError{err::kCriticalErrorAbort, 28, "/d/SUBJECT.DAT", {}});
  EXPECT_NE(r.find("71"), std::string::npos) << r;
  EXPECT_NE(r.find("CRITICAL ERROR ABORT"), std::string::npos) << r;
  EXPECT_NE(r.find("No space left on device"), std::string::npos) << r;
  EXPECT_NE(r.find("/d/SUBJECT.DAT"), std::string::npos) << r;

  // With a system error of 0 that whole line is left out of the report.
  const std::string plain = halt_report(FatalError{err::kInvalidDataFile, 0, "A.DAT", {}});
  EXPECT_NE(plain.find("36 INVALID DATA FILE"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("System error"), std::string::npos) << plain;

  EXPECT_NE(halt_report(FatalError{err::kOwnText, 0, {}, "OWN WORDS"}).find("999 OWN WORDS"),
            std::string::npos);
  // A code without a text of its own still gives a report.
  EXPECT_NE(halt_report(FatalError{500, 0, {}, {}}).find("UNKNOWN ERROR"), std::string::npos);
}

}  // namespace
}  // namespace corvane
