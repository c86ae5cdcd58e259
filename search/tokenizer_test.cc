// The index's tokenizer gives, word for word and place for place, what SQLite's "ascii"
// tokenizer gives for the same texts, so that the words kept and the words looked up agree
// whichever of the two made them.
#include "search/tokenizer.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace corvane::search {
namespace {

std::vector<std::string> rows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
      row += std::string(t ? t : "") + "|";
    }
    out.push_back(row);
  }
  sqlite3_finalize(s);
  return out;
}

TEST(Tokenizer, GivesTheWordsAndPlacesOfTheAsciiTokenizer) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_TRUE(register_tokenizer(db));
  const std::vector<std::string> texts = {
      "JOSE A KOMARI",
      "7145550199 5550199",
      "(714) 555-0199 123-45-6789",
      "Mixed Case wOrDs AND zz",
      "  leading and trailing  ",
      "",
      "X",
      "a-b_c.d/e,f;g:h!i?j'k\"l",
      "caf\x82 \x90T\xc9 na\xefve \xe1",  // code page 437 and stray high bytes belong to words
      std::string(300, 'Q') + " " + std::string(129, 'r') + "s",
  };
  for (const char* t : {"a", "c"}) {
    const std::string tok = t[0] == 'a' ? "ascii" : kTokenizer;
    const std::string name = std::string("t") + t;
    ASSERT_TRUE(
        rows(db, "CREATE VIRTUAL TABLE " + name + " USING fts5(x, y, tokenize='" + tok + "')")
            .empty());
    ASSERT_TRUE(
        rows(db, "CREATE VIRTUAL TABLE " + name + "_v USING fts5vocab(" + name + ", 'instance')")
            .empty());
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("INSERT INTO " + name + " VALUES(?1, ?2)").c_str(), -1, &s,
                                 nullptr),
              SQLITE_OK);
    for (size_t i = 0; i < texts.size(); ++i) {
      sqlite3_bind_text(s, 1, texts[i].data(), int(texts[i].size()), SQLITE_STATIC);
      const std::string& other = texts[texts.size() - 1 - i];
      sqlite3_bind_text(s, 2, other.data(), int(other.size()), SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
  }
  const std::vector<std::string> ascii = rows(db, "SELECT * FROM ta_v ORDER BY 1, 2, 3, 4");
  const std::vector<std::string> ours = rows(db, "SELECT * FROM tc_v ORDER BY 1, 2, 3, 4");
  EXPECT_GT(ascii.size(), 40u);
  EXPECT_EQ(ours, ascii);
  // Queries are cut into words the same way: a phrase, a prefix, upper case.
  for (const char* q : {"\"555 0199\"", "KOMA*", "\"mixed case\"", "caf\x82", "QQ*"})
    EXPECT_EQ(rows(db, std::string("SELECT rowid FROM tc WHERE tc MATCH '") + q + "'"),
              rows(db, std::string("SELECT rowid FROM ta WHERE ta MATCH '") + q + "'"))
        << q;
  sqlite3_close(db);
}

}  // namespace
}  // namespace corvane::search
