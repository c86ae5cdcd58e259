/*
 * Exercises the file name functions on strings alone, needing no engine or disk: two tables of
 * names with their expected verdicts, then direct comparisons of built names.
 */
#include "storage/file_names.h"

#include <gtest/gtest.h>

namespace corvane::storage {
namespace {

TEST(FileNames, DosNames) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"SUBJECT.DAT", true},
      {"subject.dat", true},
      {"SUBJECT", true},
      {"ABCDEFGH.XYZ", true},
      {"$T~1_(A).!@#", true},
      {"ABCDEFGHI.DAT", false},  // nine before the dot
      {"A.ABCD", false},         // four after it
      {".DAT", false},           // nothing before it
      {"", false},
      {"A.B.C", false},  // a second dot
      {"A B.DAT", false},
      {"A/B.DAT", false},
      {"A*.DAT", false},
      {"A?.DAT", false},
      {"A\"B.DAT", false},
      {"A+B.DAT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_dos_name(c.name), c.valid) << c.name;
  // With the length given, the string keeps its NUL; the bare literal would stop there and test
  // "A", a valid name.
  EXPECT_FALSE(valid_dos_name(std::string("A\0B.DAT", 7)));
}

// Near misses fix the pattern's bounds: K10 ends in 0, KA1 has a letter where a digit belongs, and
// K1 and MEMO are not three characters long.
TEST(FileNames, ExtensionsKeptForTheEnginesOwnFiles) {
  const struct {
    const char* name;
    bool reserved;
  } cases[] = {
      {"X.MEM", true}, {"x.mem", true},  {"X.M00", true}, {"X.LOG", true},  {"X.T00", true},
      {"X.K01", true}, {"X.K91", true},  {"X.I19", true}, {"X.K10", false}, {"X.KA1", false},
      {"X.K1", false}, {"X.DAT", false}, {"X", false},    {"X.M01", false}, {"X.MEMO", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reserved_extension(c.name), c.reserved) << c.name;
}

TEST(FileNames, OtherFilesNamedAfterTheDataFile) {
  EXPECT_EQ(with_extension("SUBJECT.DAT", ".K01"), "SUBJECT.K01");
  EXPECT_EQ(with_extension("SUBJECT", ".MEM"), "SUBJECT.MEM");
  EXPECT_EQ(with_extension("A.B.C", ".MEM"), "A.B.MEM");  // the last extension goes

  FileDecl d = decl_of(FileId::Contacts);
  EXPECT_EQ(data_name(d), "CONTACTS.DAT");
  // Trailing spaces go before the extension is added, giving NOTES.DAT rather than a name with
  // spaces inside.
  d.data_name = "NOTES   ";
  EXPECT_EQ(data_name(d), "NOTES.DAT");
  d.data_name = "NOTES.TXT  ";
  EXPECT_EQ(data_name(d), "NOTES.TXT");
}

}  // namespace
}  // namespace corvane::storage
