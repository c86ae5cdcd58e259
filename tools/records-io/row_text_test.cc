// The rows written straight from the record bytes must be the bytes of the column values
// (value_of) written one by one with the formats' own field writers.
#include "tools/records-io/row_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tools/records-io/fields.h"
#include "tools/records-io/sql.h"
#include "tools/records-io/text_formats.h"

namespace corvane::records_io {
namespace {

using storage::FileId;

// The row as the formats define it, from the column values.
std::string reference_row(TextFormat format, FileId f, uint32_t recno,
                          const storage::RecordBuffer& rec, const storage::MemoBuffer* memo,
                          uint64_t* warnings) {
  // The expected row is built column by column, so that it shares no formatting code with
  // RowText::write.
  std::string line;
  // JSONL opens with the file's label as a member, so a comma goes before every column, the first
  // one too. CSV and COPY put their separator from the second column on.
  if (format == TextFormat::Jsonl) {
    line = "{\"file\":";
    json_string(storage::decl_of(f).label, &line);
  }
  const auto& cols = columns(f);
  Value v;
  for (size_t i = 0; i < cols.size(); ++i) {
    value_of(cols[i], recno, rec, memo, &v);
    const bool text_kind = cols[i].kind == Kind::Text || cols[i].kind == Kind::Note;
    switch (format) {
      case TextFormat::Csv:
        if (i) line += ',';
        // A null value matches neither branch and leaves nothing between the commas. A number does
        // not pass through csv_field, so it is never quoted.
        if (v.type == Value::Number) line += v.text;
        else if (v.type == Value::Text) csv_field(v.text, &line);
        break;
      case TextFormat::Jsonl:
        line += ',';
        json_string(cols[i].name, &line);
        line += ':';
        // A number goes in bare only while it is finite, since JSON has no NaN or infinity;
        // otherwise the last branch writes the value's text as a string.
        if (v.type == Value::Null) line += text_kind ? "\"\"" : "null";
        else if (v.type == Value::Number && std::isfinite(v.number)) line += v.text;
        else json_string(v.text, &line);
        break;
      case TextFormat::Copy:
        if (i) line += '\t';
        if (v.type == Value::Null) {
          line += "\\N";
        } else if (v.type == Value::Number) {
          // A date column whose value comes as a number holds no day. This test must stay ahead of
          // the next two, so that a date of NaN gives \N and a warning instead of NaN.
          if (cols[i].kind == Kind::Date) line += "\\N", ++*warnings;
          else if (std::isnan(v.number)) line += "NaN";
          else if (std::isinf(v.number)) line += v.number < 0 ? "-Infinity" : "Infinity";
          else line += v.text;
        } else {
          copy_text(v.text, &line);
        }
        break;
    }
  }
  line += format == TextFormat::Csv ? "\r\n" : format == TextFormat::Jsonl ? "}\n" : "\n";
  return line;
}

// Text of every kind the fields can hold: blanks before, inside and after, the characters
// each format quotes or escapes, code 0 (read as a blank), control codes, DEL and codes past
// 127, in runs long enough to cross the sixteen- and eight-byte steps.
std::string random_text(std::mt19937& rng, size_t max) {
  // Fourteen bytes from the literal and one zero byte appended, fifteen in all.
  static const std::string kOdd =
      std::string(",\"\\\t\r\n\x7F\x01\x1F\x80\x82\xFF\xDB ", 14) + std::string(1, '\0');
  const size_t n = rng() % (max + 1);
  std::string s;
  // Style 0 gives letters alone, one run with nothing to escape. The other styles mix about 70
  // letters, 15 blanks and 15 odd bytes in a hundred.
  const int style = int(rng() % 4);
  for (size_t i = 0; i < n; ++i) {
    const unsigned r = rng() % 100;
    if (style == 0 || r < 70) s += char('A' + rng() % 26);
    else if (r < 85) s += ' ';
    else s += kOdd[rng() % kOdd.size()];
  }
  return s;
}

double random_number(std::mt19937& rng, bool date) {
  // Among these are zero with both signs, 2^53 + 1 (which a double rounds to 9007199254740992),
  // very small and very large values, and the values that are not finite.
  static const double kSpecial[] = {0,
                                    -0.0,
                                    1e6,
                                    120,
                                    9007199254740993.0,
                                    -42,
                                    0.1,
                                    2.5e-300,
                                    1e21,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    3,
                                    109211,
                                    109212,
                                    4.5};
  // About a third of the draws come from the list, for dates as well, so NaN and the infinities
  // reach date columns too.
  if (rng() % 3 == 0) return kSpecial[rng() % std::size(kSpecial)];
  if (date) return double(rng() % 120000);
  // The cast to a signed type comes before the subtraction, which could otherwise wrap for draws
  // below 1000000000. Results run from -1000000000 to 999999999.
  return double(int64_t(rng() % 2000000000) - 1000000000);
}

TEST(RowText, SameBytesAsTheColumnValuesWrittenByTheFormats) {
  // The fixed seed gives the same rows on each run, so a failing round can be repeated.
  std::mt19937 rng(1616);
  for (int i = 0; i < storage::kFileCount; ++i) {
    const FileId f = FileId(i);
    const storage::FileDecl& d = storage::decl_of(f);
    storage::RecordBuffer rec(d);
    storage::MemoBuffer memo(d.memo_length);
    for (TextFormat format : {TextFormat::Csv, TextFormat::Jsonl, TextFormat::Copy}) {
      const RowText row(format, f);
      // The buffer has exactly the room that write() asks for, with no slack to hide a bound that
      // is too small.
      std::vector<char> buf(row.max_bytes());
      for (int round = 0; round < 300; ++round) {
        for (const Column& c : columns(f)) {
          if (c.kind == Kind::Text) rec.set_string(c.field, random_text(rng, c.decl->width));
          else if (c.decl) rec.set_number(c.field, random_number(rng, c.kind == Kind::Date));
        }
        if (d.memo_length) {
          std::string t;
          // From none to memo_length / w lines, each padded to w characters, so the text never
          // outgrows the memo. About a third of the lines are blank throughout.
          const size_t w = note_line_width(f), lines = rng() % (d.memo_length / w + 1);
          for (size_t k = 0; k < lines; ++k) {
            std::string line = rng() % 3 ? random_text(rng, w) : std::string();
            line.resize(w, ' ');
            t += line;
          }
          memo.set_text(t);
        }
        // From 1 to 3000000000, which goes past 2147483647, the largest signed 32-bit number.
        const uint32_t recno = 1 + rng() % 3000000000u;
        const storage::MemoBuffer* m = d.memo_length ? &memo : nullptr;
        uint64_t want_warnings = 0, warnings = 0;
        const std::string want = reference_row(format, f, recno, rec, m, &want_warnings);
        char* end = row.write(buf.data(), recno, rec, m, &warnings);
        ASSERT_LE(size_t(end - buf.data()), buf.size());
        ASSERT_EQ(std::string(buf.data(), end), want)
            << d.label << " format " << int(format) << " round " << round;
        ASSERT_EQ(warnings, want_warnings);
      }
    }
  }
}

}  // namespace
}  // namespace corvane::records_io
