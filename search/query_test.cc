// When one query is another typed further: what the Find window may take over from the
// line before.
#include "search/query.h"

#include "search/text.h"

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

namespace corvane::search {
namespace {

// A matcher that checks record after record in the same memory gives what a fresh one
// gives: a record with fewer words, numbers or places than the one before is not matched
// by what that one left behind, and long words and folded letters read the same.
TEST(CheckTest, RecordAfterRecordInOneMemoryGivesWhatAFreshCheckGives) {
  const std::vector<std::vector<Place>> records = {
      {{"NOTE", "SEEN WITH KOMAROVSKAYA-LIPSCHITZ NEAR (714) 555-0199, RED CAR", false},
       {"LOCATION", "kom koma KOMA2 xkoma red,car redcar Red", false},
       {"NAME", "KOMA \x84MIL \xE1TRASSE", true}},
      {{"NOTE", "RED", false}},
      {{"NOTE", "CAR 555", false}, {"NAME", "", true}, {"NAME", "RED KOMA", true}},
      {},
      {{"NOTE",
        "714-555-0199 \xA4"
        "ANDU",
        false}},
  };
  const char* queries[] = {"koma",    "red car",      "555-0199", "\"red car\"", "amil",
                           "strasse", "komarovskaya", "nandu",    "714",         "k",
                           "ko",      "red",          "r car",    "car red"};
  CheckScratch scratch;
  for (const char* text : queries) {
    const Query q = parse_query(text);
    for (size_t r = 0; r < records.size(); ++r) {
      SCOPED_TRACE(std::string(text) + " record " + std::to_string(r));
      const Verdict fresh = check(q, records[r]);
      const Verdict reused = check(q, records[r], scratch);
      EXPECT_EQ(reused.match, fresh.match);
      EXPECT_EQ(reused.name_match, fresh.name_match);
      EXPECT_EQ(reused.place, fresh.place);
      EXPECT_EQ(reused.spans, fresh.spans);
      // Words of plain ASCII texts are matched where they stand; a character past code
      // 127 (a cent sign, a separator) sends the text through the folded words instead.
      std::vector<Place> folded = records[r];
      for (Place& p : folded) p.text += " \x9B";
      const Verdict by_words = check(q, folded, scratch);
      EXPECT_EQ(by_words.match, fresh.match);
      EXPECT_EQ(by_words.name_match, fresh.name_match);
      EXPECT_EQ(by_words.place, fresh.place);
      EXPECT_EQ(by_words.spans, fresh.spans);
    }
  }
  // And the words themselves against the folding of each character.
  for (int c = 1; c < 256; ++c) {
    const std::vector<Word> ws = words(std::string(3, char(c)));
    const std::string_view f = fold_char(uint8_t(c));
    std::string want;
    for (int k = 0; k < 3; ++k) want += f;
    ASSERT_EQ(ws.size(), f.empty() ? 0u : 1u) << c;
    if (!f.empty()) { EXPECT_EQ(ws[0].folded, want) << c; }
  }
}

}  // namespace
}  // namespace corvane::search
