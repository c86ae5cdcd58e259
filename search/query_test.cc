// When one query is another typed further: what the Find window may take over from the
// line before.
#include "search/query.h"

#include <gtest/gtest.h>

namespace corvane::search {
namespace {

TEST(QueryTest, AQueryNarrowsTheOneItWasTypedFrom) {
  const struct {
    const char* typed;
    const char* wider;
    bool narrows;
  } cases[] = {
      {"red", "red", true},
      {"red ", "red", true},
      {"red car", "red", true},
      {"red car", "red ca", true},
      {"red ca", "red", true},
      // A single letter is an initial, found only as itself: "ca" finds CARLOS, "c" not.
      {"red ca", "red c", false},
      {"jo", "j", false},
      {"j", "jo", false},
      {"re", "red", false},
      {"car red", "red", false},  // in another order
      {"red", "red car", false},
      {"\"red hon", "\"red ho", true},
      {"\"red honda\"", "\"red hon", true},
      {"\"red hon", "\"red honda\"", false},
      {"\"red honda bl", "\"red hon", false},  // a phrase of more words
      {"5550", "555", true},
      {"555-0", "555", false},  // the number becomes a phrase of its groups
      {"55", "5", false},
      {"red", "", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(narrows(parse_query(c.typed), parse_query(c.wider)), c.narrows)
        << c.typed << " from " << c.wider;
}

}  // namespace
}  // namespace corvane::search
