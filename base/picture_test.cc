/*
 * Checks that formatting a number by a picture and parsing the shown text are inverses wherever
 * the text keeps the whole value. A table of cases runs format first and then, for the cases
 * marked so, parse on the same text. The other tests cover string pictures, digits that must be
 * refused, and numbers outside the range a picture can show.
 */
#include "base/picture.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/dates.h"

namespace corvane {
namespace {

// Stands in for today in parse. Two-digit years then fall in 1930-2029, which the cases for 2029
// and 1930 rely on.
constexpr dates::Ymd kYear{2026, 12, 22};
const Picture kPhone = Picture::P("(###) ###-####");
// The digits are placed from the right with no carry between feet and inches, so 60 shows as
// 0'60".
const Picture kHeight = Picture::P("#'##\"");

struct Case {
  Picture picture;
  double value;
  std::string_view shown;
  // False where the text loses something: 8640000 shows 23:59:59, which reads back as 8639901.
  bool round_trip;  // parse(shown) gives the value back
};

double day(int y, int m, int d) { return dates::day_number(y, m, d); }

TEST(Picture, FormatsAndReadsBack) {
  const Case cases[] = {
      {Picture::D1(), 0, "  /  /  ", true},
      {Picture::D1(), day(1990, 1, 1), " 1/01/90", true},
      {Picture::D1(), day(1991, 3, 5), " 3/05/91", true},
      {Picture::D1(), day(2026, 12, 22), "12/22/26", true},
      {Picture::D1(), day(2029, 12, 31), "12/31/29", true},  // last year read as 20yy
      {Picture::D1(), day(1930, 1, 1), " 1/01/30", true},    // first year read as 19yy
      {Picture::T4(), 1, "24:00:00", true},
      {Picture::T4(), 3780001, "10:30:00", true},
      {Picture::T4(), 3240001 + 5 * 6000 + 700, " 9:05:07", true},
      {Picture::T4(), 8640000, "23:59:59", false},  // hundredths are not shown
      {kPhone, 0, "(000) 000-0000", true},
      {kPhone, 1234, "(000) 000-1234", true},
      {kPhone, 5551234567, "(555) 123-4567", true},
      {kPhone, 15551234567, "**************", false},
      {kHeight, 511, "5'11\"", true},
      {kHeight, 60, "0'60\"", true},
      {kHeight, -60.7, "0'60\"", false},  // sign and fraction dropped
      {Picture::P("##"), 100, "**", false},
      {Picture::P("#####-####"), 123456789, "12345-6789", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(format(c.picture, c.value), c.shown);
    if (c.round_trip) {
      auto back = parse(c.picture, c.shown, kYear);
      // Ends the test at the first refusal, so the dereference below never meets an empty
      // optional.
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, c.value);
    }
  }
}

TEST(Picture, StringsAreCutOrPadded) {
  EXPECT_EQ(format(Picture::S(4), std::string_view("ABCDEF")), "ABCD");
  EXPECT_EQ(format(Picture::S(4), std::string_view("AB")), "AB  ");
  EXPECT_EQ(format(Picture::S(3), 42.0), "42 ");
}

TEST(Picture, DigitsThatFormNoDateOrTime) {
  for (std::string_view s : {"13/45/90", " 2/30/91", " 0/01/91", " 1/00/91"}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(parse(Picture::D1(), s, kYear).has_value());
  }
  EXPECT_FALSE(parse(Picture::T4(), "25:00:00", kYear).has_value());
  EXPECT_FALSE(parse(Picture::T4(), "10:60:00", kYear).has_value());
  EXPECT_FALSE(parse(Picture::T4(), "24:00:01", kYear).has_value());
  // A blank time is a value, 0, and not a refusal.
  EXPECT_EQ(parse(Picture::T4(), "  :  :  ", kYear), 0.0);
}

// The width must hold even for NaN, and 1e300 must not reach an integer conversion unreduced.
TEST(Picture, OutOfRangeAndNonFiniteValuesDoNotBreakTheWidth) {
  for (double v : {-5.0, 1.0, 1e9, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    EXPECT_EQ(format(Picture::D1(), v).size(), 8u);
    EXPECT_EQ(format(Picture::T4(), v).size(), 8u);
    EXPECT_EQ(format(kPhone, v).size(), 14u);
  }
}

}  // namespace
}  // namespace corvane
