// When one query is another typed further: what the Find window may take over from the
// line before.
#include "search/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

// Each piece the index is asked for costs it the list of the piece's records: a word typed
// twice is asked for once, and of many only the longest kMostIndexedPieces.
TEST(QueryTest, TheIndexIsAskedForEachWordOnceAndForTheLongestFew) {
  EXPECT_EQ(match_expression(parse_query("jose jose 555 jose"), "name"),
            "{name} : \"JOSE\"* AND ({name txt} : \"555\"* OR {num} : \"555\"*)");
  std::string many;
  for (int i = 0; i < 4000; ++i) many += " w" + std::to_string(i % 50);
  many += " abcdefghijk xy abcdefghi";
  const std::string e = match_expression(parse_query(many), "name");
  EXPECT_EQ(std::count(e.begin(), e.end(), '{'), long(kMostIndexedPieces));
  EXPECT_EQ(e.rfind("{name} : \"W10\"*", 0), 0u) << e;  // the first of the longest, in order
  EXPECT_NE(e.find("ABCDEFGHIJK"), std::string::npos);
  EXPECT_NE(e.find("ABCDEFGHI\""), std::string::npos);
  EXPECT_EQ(e.find("XY"), std::string::npos);
}

}  // namespace
}  // namespace corvane::search
