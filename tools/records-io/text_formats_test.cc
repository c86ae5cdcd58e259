// CSV, JSON Lines and the text of a COPY row, read and written.
#include "tools/records-io/text_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "tools/records-io/sql.h"

namespace corvane::records_io {
namespace {

struct Read {
  std::vector<std::string> fields;
  std::string error;
  uint64_t line;
};

std::vector<Read> read_csv(const std::string& text) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  CsvReader r(f);
  std::vector<Read> out;
  Read x;
  while (r.next(&x.fields, &x.error)) {
    x.line = r.line();
    out.push_back(x);
  }
  std::fclose(f);
  return out;
}

TEST(Csv, FieldsQuotesLineBreaksAndLineNumbers) {
  auto r = read_csv("a,\"b,c\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",,x\n\xEF\xBB\xBFz\n");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].fields, (std::vector<std::string>{"a", "b,c", "say \"hi\""}));
  EXPECT_EQ(r[1].fields, (std::vector<std::string>{"two\nlines", "", "x"}));
  EXPECT_EQ(r[1].line, 2u);
  EXPECT_EQ(r[2].line, 4u);                    // the record after a quoted line break
  EXPECT_EQ(r[2].fields[0], "\xEF\xBB\xBFz");  // a byte order mark counts only at the start
}

TEST(Csv, MalformedRecordsAreReportedAndTheNextLineIsRead) {
  auto r = read_csv(
      "\xEF\xBB\xBF"
      "ok\nab\"c\n\"x\"y\nfine\n\"open");
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].fields[0], "ok");
  EXPECT_NE(r[1].error.find("quote inside"), std::string::npos);
  EXPECT_NE(r[2].error.find("after the closing quote"), std::string::npos);
  EXPECT_EQ(r[3].fields[0], "fine");
  EXPECT_EQ(r[3].line, 4u);
  EXPECT_NE(r[4].error.find("not closed"), std::string::npos);
}

TEST(Csv, WrittenFieldsReadBack) {
  const std::vector<std::string> values = {"plain", "a,b",    "q\"q", "l1\nl2", "cr\ronly",
                                           " lead", "trail ", "",     "ÉÇ"};
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) line += ',';
    csv_field(values[i], &line);
  }
  line += "\r\n";
  auto r = read_csv(line);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].fields, values);
}

// Records are held whole in the reader's buffer: those that cross its end are read again
// from their start after more is read, doubled quotes and CR LF split across the end
// included; a record longer than 1 MB is refused and the next one read from its own line.
TEST(Csv, RecordsAcrossTheReadBufferAndOverlongOnes) {
  std::mt19937 rng(16);
  std::string text;
  std::vector<std::vector<std::string>> want;
  std::vector<uint64_t> lines;
  uint64_t line = 1;
  auto add = [&](const std::vector<std::string>& fields, const char* end) {
    lines.push_back(line);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) text += ',';
      csv_field(fields[i], &text);
      line += uint64_t(std::count(fields[i].begin(), fields[i].end(), '\n'));
    }
    text += end;
    ++line;
    want.push_back(fields);
  };
  const std::string pieces[] = {"word", "two words", "a,b", "say \"hi\"", "l1\nl2", "", "\"\""};
  while (text.size() < 7u * kMaxRecordBytes) {
    std::vector<std::string> fields(1 + rng() % 12);
    for (std::string& f : fields)
      for (unsigned k = rng() % 40; k > 0; --k) f += pieces[rng() % std::size(pieces)];
    add(fields, rng() % 2 ? "\r\n" : "\n");
    if (want.size() == 3000) {
      // Overlong: refused, and the next record read from its own line.
      lines.push_back(line++);
      want.push_back({});
      text += std::string(kMaxRecordBytes + 10, 'x') + ",y\n";
      lines.push_back(line++);
      want.push_back({});
      text += "\"" + std::string(kMaxRecordBytes + 10, 'q') + "\"\n";
    }
  }
  // The end of the first buffer's worth (three times the longest record) at each byte of a
  // record with a doubled quote and a CR LF.
  for (size_t d = 1; d <= 12; ++d) {
    SCOPED_TRACE(d);
    std::string t;
    for (int k = 0; k < 3; ++k)
      t += std::string(kMaxRecordBytes - 1 - (k == 0 ? d : 0), 'x') + "\n";
    t += "\"a\"\"b\",c\r\nlast\n";
    auto r = read_csv(t);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[3].fields, (std::vector<std::string>{"a\"b", "c"}));
    EXPECT_EQ(r[4].fields, (std::vector<std::string>{"last"}));
    EXPECT_EQ(r[4].line, 5u);
  }

  auto got = read_csv(text);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].line, lines[i]);
    if (want[i].empty()) EXPECT_EQ(got[i].error, "record longer than 1 MB");
    else EXPECT_EQ(got[i].fields, want[i]) << got[i].error;
    if (::testing::Test::HasFailure()) break;
  }
}

// The written form of text in each format, with the character that needs care in the first
// eight bytes, past them, in the last bytes, or nowhere in a long text.
TEST(TextOut, EachFormatQuotesOrEscapesOnlyWhatItMust) {
  struct Case {
    const char* in;
    const char* csv;
    const char* json;
    const char* copy;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", "\"abcdefghijklmnopqrstuvwxyz\"",
       "abcdefghijklmnopqrstuvwxyz"},
      {"ab,cdefghijkl", "\"ab,cdefghijkl\"", "\"ab,cdefghijkl\"", "ab,cdefghijkl"},
      {"abcdefghij,kl", "\"abcdefghij,kl\"", "\"abcdefghij,kl\"", "abcdefghij,kl"},
      {"abcdefgh\"ijklmnop\"", "\"abcdefgh\"\"ijklmnop\"\"\"", "\"abcdefgh\\\"ijklmnop\\\"\"",
       "abcdefgh\"ijklmnop\""},
      {"abcdefghijklmnopq\n", "\"abcdefghijklmnopq\n\"", "\"abcdefghijklmnopq\\n\"",
       "abcdefghijklmnopq\\n"},
      {"abcdefghijk\rlmnop", "\"abcdefghijk\rlmnop\"", "\"abcdefghijk\\rlmnop\"",
       "abcdefghijk\\rlmnop"},
      {"abcdefghijk\\lm\tnop\x1f", "abcdefghijk\\lm\tnop\x1f", "\"abcdefghijk\\\\lm\\tnop\\u001f\"",
       "abcdefghijk\\\\lm\\tnop\x1f"},
      {"ÉÇÉÇÉÇÉÇ,", "\"ÉÇÉÇÉÇÉÇ,\"", "\"ÉÇÉÇÉÇÉÇ,\"", "ÉÇÉÇÉÇÉÇ,"},
      {"abcdefghij ", "\"abcdefghij \"", "\"abcdefghij \"", "abcdefghij "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string csv, json, copy;
    csv_field(c.in, &csv);
    json_string(c.in, &json);
    copy_text(c.in, &copy);
    EXPECT_EQ(csv, c.csv);
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(copy, c.copy);
  }
}

// The listings of the audit trail and the review go to spreadsheets as the export's CSV does:
// a text that would be taken for a formula gets the export's apostrophe, and raw leaves it.
TEST(Csv, TextCellsAreGuardedAgainstFormulasUnlessRaw) {
  const struct {
    const char* in;
    const char* guarded;
    const char* raw;
  } cases[] = {
      {"GARCIA ROSA", "GARCIA ROSA", "GARCIA ROSA"},
      {"=1+2", "'=1+2", "=1+2"},
      {"=HYPERLINK(\"X\",B2)", "\"'=HYPERLINK(\"\"X\"\",B2)\"", "\"=HYPERLINK(\"\"X\"\",B2)\""},
      {"@SUM", "'@SUM", "@SUM"},
      {"'A", "''A", "'A"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string guarded, raw;
    csv_text_cell(c.in, &guarded);
    csv_text_cell(c.in, &raw, true);
    EXPECT_EQ(guarded, c.guarded);
    EXPECT_EQ(raw, c.raw);
    if (guarded.empty() || guarded.front() != '"') {
      EXPECT_EQ(unguard_cell(guarded), c.in) << "the import takes the apostrophe away";
    }
  }
}

TEST(Json, ObjectsOfPlainValues) {
  std::vector<JsonMember> m;
  ASSERT_EQ(parse_json_object(
                R"( {"a":"x\"\\\/\n\u00e9\ud83d\ude00","b":-1.5e3,"c":null,"d":true} )", &m),
            "");
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].text, "x\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(m[1].type, JsonMember::Number);
  EXPECT_EQ(m[1].text, "-1.5e3");
  EXPECT_EQ(m[2].type, JsonMember::Null);
  EXPECT_EQ(m[3].text, "true");
  ASSERT_EQ(parse_json_object("{}", &m), "");
  EXPECT_TRUE(m.empty());

  std::string s;
  json_string("a\"b\\c\nd\x01", &s);
  EXPECT_EQ(s, R"("a\"b\\c\nd\u0001")");
}

TEST(Json, RefusedLines) {
  const char* bad[] = {"",
                       "[1]",
                       "{\"a\":[1]}",
                       "{\"a\":{}}",
                       "{\"a\":1,}",
                       "{\"a\" 1}",
                       "{\"a\":01x}",
                       "{\"a\":\"\\ud800\"}",
                       "{\"a\":\"\\q\"}",
                       "{\"a\":\"x",
                       "{\"a\":1} x",
                       "{a:1}",
                       "{\"a\":tru}",
                       "{\"a\":-}",
                       "{\"a\":\"\x01\"}"};
  std::vector<JsonMember> m;
  for (const char* b : bad) EXPECT_NE(parse_json_object(b, &m), "") << b;
}

}  // namespace
}  // namespace corvane::records_io
