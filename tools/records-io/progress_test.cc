// The progress bar as drawn on standard error.
#include "tools/records-io/progress.h"

#include <gtest/gtest.h>

namespace corvane::records_io {
namespace {

TEST(Progress, DrawnOncePerPercentAndNeverPastTheEnd) {
  testing::internal::CaptureStderr();
  {
    Progress p(true, 200);
    p.label("SUBJECT");
    p.at(1);  // still 0 %: nothing new
    p.at(100);
    p.at(101);
    p.at(500);  // an input that grew while it was read
    p.done();
  }
  const std::string bar(40, '#');
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r[" + std::string(40, '.') + "]   0% SUBJECT " + "\r[" + std::string(20, '#') +
                std::string(20, '.') + "]  50% SUBJECT " + "\r[" + bar + "] 100% SUBJECT " + "\r[" +
                bar + "] 100%         \n");

  testing::internal::CaptureStderr();
  {
    Progress off(false, 200);  // standard error is no terminal
    off.label("SUBJECT");
    off.at(100);
    off.done();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace corvane::records_io
