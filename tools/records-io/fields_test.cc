// The text form of each field kind, both ways.
#include "tools/records-io/fields.h"

#include <gtest/gtest.h>

#include <random>

namespace corvane::records_io {
namespace {

using storage::FileId;

const Column& col(FileId f, std::string_view name) {
  for (const Column& c : columns(f))
    if (c.name == name) return c;
  throw std::runtime_error("no column");
}

TEST(Columns, RecordNumberFieldsAndNoteInOrderWithSqlNames) {
  const auto& c = columns(FileId::Contacts);
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[0].name, "RECNO");
  EXPECT_EQ(c[2].name, "CON:DATE");
  EXPECT_EQ(c[2].kind, Kind::Date);
  EXPECT_EQ(c[3].kind, Kind::Decimal);
  EXPECT_EQ(c[6].name, "CON:TEXT");
  EXPECT_EQ(c[6].sql, "text");
  EXPECT_EQ(col(FileId::Relcase, "REL:CASE_NUMBER").sql, "case_number");
  EXPECT_EQ(col(FileId::History, "HIS:DATE").kind, Kind::Date);  // a real holding a day number
  EXPECT_EQ(columns(FileId::Subject).size(), 43u);               // no note
}

// Text in, stored, and written out again; `out` empty means the same as `in`.
struct Case {
  FileId file;
  const char* column;
  const char* in;
  const char* out;
  const char* refused;  // part of the reason, or null when accepted
};

TEST(Fields, TextFormsBothWays) {
  const Case cases[] = {
      {FileId::Subject, "SUB:NAME", "GARCIA ROSA", "", nullptr},
      // As the forms store them: upper case, left-justified, letters outside the code page
      // as their plain letter, the capital of one whose capital the code page lacks plain.
      {FileId::Subject, "SUB:NAME", "  LEADING BLANKS", "LEADING BLANKS", nullptr},
      {FileId::Subject, "SUB:NAME", "Garcia Rosa", "GARCIA ROSA", nullptr},
      {FileId::Subject, "SUB:SEX", "f      ", "F", nullptr},  // blanks after it are padding
      {FileId::Subject, "SUB:MONIKER", "José Ñandú Çé", "JOSÉ ÑANDU ÇÉ", nullptr},
      {FileId::Subject, "SUB:NAME", "Nguyễn Văn An", "NGUYEN VAN AN", nullptr},
      {FileId::Subject, "SUB:NAME", "Nguye\u0303\u0302n", "NGUYEN", nullptr},  // combining marks
      {FileId::Subject, "SUB:GMADMIT", "y", "Y", nullptr},  // a menu's letter chooses
      {FileId::Subject, "SUB:GMADMIT", "X", "", "not one of N, Y"},
      {FileId::Relcase, "REL:CODE", "r/p", "R/P", nullptr},
      {FileId::Relcase, "REL:CODE", "WARR", "",
       "not one of SUSP, SUBJ, CONT, MENT, WIT, VICT, R/P"},
      {FileId::Subject, "SUB:MONIKER", "╔═╗ ░▒▓ αß", "", nullptr},
      {FileId::Subject, "SUB:NAME", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJ", "", nullptr},
      {FileId::Subject, "SUB:NAME", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJK", "",
       "too long: 31 characters, at most 30"},
      {FileId::Subject, "SUB:NAME", "Zoë €", "", "U+20AC has no code page 437 form"},
      {FileId::Subject, "SUB:NAME", "tab\there", "", "U+0009"},
      // Control characters and DEL anywhere in a long name: in a whole word or in the tail.
      {FileId::Subject, "SUB:NAME", "ABCDEFG\x1FHIJ", "", "U+001F"},
      {FileId::Subject, "SUB:NAME", "ABCDEFGH\x7FIJ", "", "U+007F"},
      {FileId::Subject, "SUB:NAME", "ABCDEFGHIJKLMNOPQ\x01", "", "U+0001"},
      {FileId::Subject, "SUB:NAME", "~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~", "", nullptr},
      {FileId::Subject, "SUB:NAME", "\xC3", "", "not UTF-8"},
      {FileId::Subject, "SUB:NAME", "\xC0\xAF", "", "not UTF-8"},  // overlong
      {FileId::Subject, "SUB:DOB", "1990-01-01", "", nullptr},
      {FileId::Subject, "SUB:DOB", "01/01/1990", "1990-01-01", nullptr},
      {FileId::Subject, "SUB:DOB", "", "", nullptr},
      {FileId::Subject, "SUB:DOB", "1900-02-29", "", "not a date"},
      {FileId::Subject, "SUB:DOB", "2026-13-01", "", "not a date"},
      {FileId::Subject, "SUB:DOB", "2100-01-01", "", "not a date"},
      {FileId::Subject, "SUB:DOB", "73000", "2000-11-09", nullptr},  // a day number
      {FileId::Subject, "SUB:DOB", "3", "", "not a date"},           // no day of a date
      {FileId::History, "HIS:DATE", "2026-12-22", "", nullptr},
      {FileId::History, "HIS:DATE", "69035.5", "", "not a date"},
      // Numbers of a digit picture: as stored, or written with the picture's punctuation.
      {FileId::Subject, "SUB:HGT", "511", "", nullptr},
      {FileId::Subject, "SUB:HGT", "", "0", nullptr},
      {FileId::Subject, "SUB:HGT", "5'10\"", "510", nullptr},
      {FileId::Subject, "SUB:HGT", "5' 9\"", "509", nullptr},
      {FileId::Subject, "SUB:HGT", "6'", "600", nullptr},
      {FileId::Subject, "SUB:HGT", "11\"", "11", nullptr},
      {FileId::Subject, "SUB:HGT", "5.5", "", "a sign or a fraction"},
      {FileId::Subject, "SUB:HGT", "1000", "", "more digits than #'##\" holds"},
      {FileId::Subject, "SUB:HGT", "2147483648", "", "more digits"},
      {FileId::Subject, "SUB:PHONE", "7145550199", "", nullptr},
      {FileId::Subject, "SUB:PHONE", "(714) 555-0199", "7145550199", nullptr},
      {FileId::Subject, "SUB:PHONE", "714-555-9876", "7145559876", nullptr},
      {FileId::Subject, "SUB:PHONE", "714.555.9876", "7145559876", nullptr},
      {FileId::Subject, "SUB:PHONE", "555-0199", "5550199", nullptr},
      {FileId::Subject, "SUB:PHONE", "1000000", "1e+06", nullptr},
      {FileId::Subject, "SUB:PHONE", "007", "7", nullptr},
      {FileId::Subject, "SUB:PHONE", "-0", "0", nullptr},
      {FileId::Subject, "SUB:PHONE", "0.1", "", "a sign or a fraction"},
      {FileId::Subject, "SUB:PHONE", "-7145550199", "", "a sign or a fraction"},
      {FileId::Subject, "SUB:PHONE", "nan", "", "(nan)"},
      {FileId::Subject, "SUB:PHONE", "inf", "", "(inf)"},
      {FileId::Subject, "SUB:PHONE", "-inf", "", "(-inf)"},
      {FileId::Subject, "SUB:PHONE", "17145550199", "", "more digits than (###) ###-#### holds"},
      {FileId::Subject, "SUB:PHONE", "7145-555-0199", "", "no number of the form (###) ###-####"},
      {FileId::Subject, "SUB:PHONE", "1-714-555-0199", "", "no number of the form"},
      {FileId::Subject, "SUB:PHONE", "12x", "", "no number of the form"},
      {FileId::Subject, "SUB:ZIP", "92701-1234", "927011234", nullptr},
      {FileId::Subject, "SUB:SSN", "123-45-6789", "123456789", nullptr},
      {FileId::Address, "ADD:PHONE", "(714)555-0100", "7145550100", nullptr},
      {FileId::Contacts, "CON:CONTACT", "99999", "", nullptr},
      {FileId::Contacts, "CON:CONTACT", "-42", "", nullptr},
      {FileId::Contacts, "CON:CONTACT", "100000", "", "more than 5 digits"},
      {FileId::Contacts, "CON:CONTACT", "-9223372036854775808", "", "more than 5 digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.in);
    storage::RecordBuffer rec(storage::decl_of(c.file));
    uint32_t recno = 0;
    std::string why = store_text(col(c.file, c.column), c.in, false, rec, nullptr, &recno);
    if (c.refused) {
      EXPECT_NE(why.find(c.refused), std::string::npos) << why;
      continue;
    }
    ASSERT_EQ(why, "");
    Value v;
    value_of(col(c.file, c.column), 1, rec, nullptr, &v);
    EXPECT_EQ(v.text, *c.out ? c.out : c.in);
  }
}

// Numbers are written as the shortest text that reads back as the same double, whole
// numbers too (1e+06 is shorter than 1000000).
TEST(Fields, NumbersInTheirShortestForm) {
  const std::pair<double, const char*> cases[] = {
      {1, "1"},
      {-7, "-7"},
      {10, "10"},
      {1e6, "1e+06"},
      {1000001, "1000001"},
      {-2147483648.0, "-2147483648"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740994.0, "9007199254740994"},
      {1e21, "1e+21"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {123.25, "123.25"},
  };
  const Column& c = col(FileId::Subject, "SUB:PHONE");
  storage::RecordBuffer rec(storage::decl_of(FileId::Subject));
  Value v;
  for (auto [d, text] : cases) {
    rec.set_number(c.field, d);
    value_of(c, 1, rec, nullptr, &v);
    EXPECT_EQ(v.text, text) << d;
  }
}

// The digits of whole numbers, written without the general conversion, are its text.
TEST(Fields, WholeNumbersOfEveryLengthAsTheShortestText) {
  std::mt19937_64 rng(16);
  char buf[kNumberChars];
  for (int digits = 1; digits <= 17; ++digits) {
    for (int k = 0; k < 2000; ++k) {
      int64_t v = int64_t(rng() % 100000000000000000u);
      for (int i = digits; i < 17; ++i) v /= 10;
      if (k % 3 == 0) v -= v % 10;  // trailing zeros: the general form
      const double d = k % 2 ? -double(v) : double(v);
      ASSERT_EQ(std::string(buf, number_chars(d, buf)), number_text(d)) << d;
    }
  }
}

TEST(Fields, EveryCodeOfCodePage437ComesBackFromItsUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += char(c);
  std::string utf8, back;
  cp437_to_utf8(all, &utf8);
  ASSERT_EQ(utf8_to_cp437(utf8, &back), "");
  EXPECT_EQ(back, all);
}

TEST(Fields, NotesAreTheirBoxLinesJoinedByLineFeeds) {
  const Column& text = col(FileId::Contacts, "CON:TEXT");
  storage::RecordBuffer rec(storage::decl_of(FileId::Contacts));
  storage::MemoBuffer memo(300);
  uint32_t r = 0;
  // CR LF and CR read as line breaks; an empty line in the middle stays; trailing ones go.
  ASSERT_EQ(
      store_text(text, "SEEN AT THE PARK\r\n\r\nCAFÉ ON 5TH\rLAST\n\n", false, rec, &memo, &r), "");
  EXPECT_EQ(memo.text().substr(0, 50), "SEEN AT THE PARK" + std::string(34, ' '));
  EXPECT_EQ(memo.text().substr(50, 50), std::string(50, ' '));
  EXPECT_EQ(memo.text()[100 + 3], '\x90');  // É
  Value v;
  value_of(text, 1, rec, &memo, &v);
  EXPECT_EQ(v.text, "SEEN AT THE PARK\n\nCAFÉ ON 5TH\nLAST");

  // A line longer than the box is wrapped at a blank; more lines than the box holds are refused.
  std::string longline = std::string(45, 'A') + " " + std::string(20, 'B');
  ASSERT_EQ(store_text(text, longline, false, rec, &memo, &r), "");
  value_of(text, 1, rec, &memo, &v);
  EXPECT_EQ(v.text, std::string(45, 'A') + "\n" + std::string(20, 'B'));
  EXPECT_NE(
      store_text(text, "1\n2\n3\n4\n5\n6\n7", false, rec, &memo, &r).find("note too long: 7 lines"),
      std::string::npos);
  // A word longer than the box is cut at the width; blank lines past the box's last row
  // are no lines of the note; a character without a code page 437 form is refused.
  ASSERT_EQ(store_text(text, std::string(60, 'W') + " X", false, rec, &memo, &r), "");
  value_of(text, 1, rec, &memo, &v);
  EXPECT_EQ(v.text, std::string(50, 'W') + "\n" + std::string(10, 'W') + " X");
  ASSERT_EQ(store_text(text, "1\n2\n3\n4\n5\n6\n  \n\n", false, rec, &memo, &r), "");
  value_of(text, 1, rec, &memo, &v);
  EXPECT_EQ(v.text, "1\n2\n3\n4\n5\n6");
  EXPECT_NE(store_text(text, "OK\nPRICE 5 €", false, rec, &memo, &r).find("U+20AC"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::records_io
