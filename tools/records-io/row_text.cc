#include "tools/records-io/row_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "tools/records-io/byte_words.h"
#include "tools/records-io/fields.h"
#include "tools/records-io/sql.h"
#include "tools/records-io/text_formats.h"

namespace corvane::records_io {
namespace {

using storage::FileId;

// What one code page 437 code becomes in a format: its UTF-8 form escaped as the format
// escapes it (at most six bytes: the longest is JSON's \u00XX), and two marks for CSV.
struct Escaped {
  uint8_t len;
  uint8_t marks;
  char bytes[6];
};
static_assert(sizeof(Escaped) == 8);
constexpr uint8_t kForcesQuotes = 1;  // CSV: a comma, quote, CR or LF
constexpr uint8_t kBlank = 2;         // reads as a space: quoted at the start or end of a field

struct EscapeTable {
  std::array<Escaped, 256> code;
  Escaped line_feed;  // the line feed between the lines of a note
};

Escaped escape(TextFormat format, std::string_view utf8) {
  std::string s;
  Escaped e{};
  switch (format) {
    case TextFormat::Csv:
      for (char ch : utf8) {
        s += ch;
        if (ch == '"') s += '"';
        if (ch == ',' || ch == '"' || ch == '\r' || ch == '\n') e.marks |= kForcesQuotes;
      }
      break;
    case TextFormat::Jsonl:
      json_string(utf8, &s);
      s = s.substr(1, s.size() - 2);
      break;
    case TextFormat::Copy: copy_text(utf8, &s); break;
  }
  if (utf8 == " ") e.marks |= kBlank;
  e.len = uint8_t(s.size());
  std::memcpy(e.bytes, s.data(), std::min(s.size(), sizeof e.bytes));
  return e;
}

const EscapeTable& escape_table(TextFormat format) {
  static const std::array<EscapeTable, 3> tables = [] {
    std::array<EscapeTable, 3> all{};
    for (size_t f = 0; f < all.size(); ++f) {
      for (int c = 0; c < 256; ++c) {
        const char byte = char(c);
        std::string utf8;
        cp437_to_utf8(std::string_view(&byte, 1), &utf8);
        all[f].code[size_t(c)] = escape(TextFormat(f), utf8);
      }
      all[f].line_feed = escape(TextFormat(f), "\n");
    }
    return all;
  }();
  return tables[size_t(format)];
}

using words::has_below;
using words::has_byte;
using words::kOnes;
using words::kTops;
using words::word_at;
constexpr uint64_t kBlanks = 0x2020202020202020u;

// Whether every byte of w is printable ASCII that the format writes as it is.
template <TextFormat F>
bool plain_word(uint64_t w) {
  uint64_t odd = (w & kTops) | has_below(w, 0x20) | has_byte(w, 0x7F);
  if constexpr (F == TextFormat::Csv) odd |= has_byte(w, ',') | has_byte(w, '"');
  if constexpr (F == TextFormat::Jsonl) odd |= has_byte(w, '"') | has_byte(w, '\\');
  if constexpr (F == TextFormat::Copy) odd |= has_byte(w, '\\');
  return odd == 0;
}

// Sixteen bytes at a time where the compiler has vector registers for them.
using Bytes16 = signed char __attribute__((vector_size(16)));

Bytes16 bytes16_at(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, 16);
  return v;
}

// Whether every byte of v is printable ASCII that the format writes as it is (the bytes from
// 0x80 on are below 0x20 as signed bytes).
template <TextFormat F>
bool plain16(Bytes16 v) {
  Bytes16 odd = (v < 0x20) | (v == 0x7F);
  if constexpr (F == TextFormat::Csv) odd |= (v == ',') | (v == '"');
  if constexpr (F == TextFormat::Jsonl) odd |= (v == '"') | (v == '\\');
  if constexpr (F == TextFormat::Copy) odd |= v == '\\';
  uint64_t half[2];
  std::memcpy(half, &odd, 16);
  return (half[0] | half[1]) == 0;
}

// The length of s without its trailing blanks.
size_t trimmed_length(const uint8_t* s, size_t n) {
  while (n >= 8 && word_at(s + n - 8) == kBlanks) n -= 8;
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// Writes the n code page 437 bytes at s in format F; ORs into *marks whether one of them
// forces quotes. The bytes up to `readable` may be read (past s + n: the rest of the
// record), so that the last few bytes are looked at as one word too when they can be.
template <TextFormat F>
char* put_text(const EscapeTable& t, char* p, const uint8_t* s, size_t n, const uint8_t* readable,
               uint8_t* marks) {
  uint8_t m = 0;
  auto one = [&](uint8_t c) {
    const Escaped& e = t.code[c];
    std::memcpy(p, e.bytes, sizeof e.bytes);
    p += e.len;
    m |= e.marks;
  };
  auto word = [&](size_t i) {
    const uint64_t w = word_at(s + i);
    if (plain_word<F>(w)) {
      std::memcpy(p, &w, 8);
      p += 8;
    } else {
      for (size_t k = 0; k < 8; ++k) one(s[i + k]);
    }
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const Bytes16 v = bytes16_at(s + i);
    if (plain16<F>(v)) {
      std::memcpy(p, &v, 16);
      p += 16;
    } else {
      word(i);
      word(i + 8);
    }
  }
  if (i < n && s + i + 16 <= readable) {
    // The tail as sixteen bytes, those past it taken as blanks (which are plain); all
    // sixteen are stored and the pointer moved past the tail's only.
    static constexpr Bytes16 kAt = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Bytes16 v = bytes16_at(s + i);
    const Bytes16 keep = kAt < static_cast<signed char>(n - i);
    if (plain16<F>((v & keep) | ((Bytes16{} + ' ') & ~keep))) {
      std::memcpy(p, &v, 16);
      p += n - i;
      i = n;
    }
  }
  for (; i + 8 <= n; i += 8) word(i);
  for (; i < n; ++i) one(s[i]);
  *marks |= m & kForcesQuotes;
  return p;
}

// CSV: a text that a spreadsheet would take for a formula (or that begins with the
// apostrophe this puts in front of one) gets an apostrophe in front, so that it is read as
// the text it is; the import takes it away again (unguard_cell).
char* csv_guard(char* start, char* p) {
  if (p == start || !starts_formula(*start)) return p;
  std::memmove(start + 1, start, size_t(p - start));
  *start = '\'';
  return p + 1;
}

// CSV: the field written at start (up to p) is put in quotes when it must be.
char* csv_close(char* start, char* p, bool quoted) {
  if (!quoted) return p;
  std::memmove(start + 1, start, size_t(p - start));
  *start = '"';
  p += 1;
  *p++ = '"';
  return p;
}

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

template <TextFormat F>
char* put_null(char* p, bool text_kind) {
  if constexpr (F == TextFormat::Jsonl) return put(p, text_kind ? "\"\"" : "null");
  if constexpr (F == TextFormat::Copy) return put(p, "\\N");
  return p;
}

// A text field: its bytes without the padding blanks.
template <TextFormat F>
char* put_string(const EscapeTable& t, char* p, const uint8_t* raw, size_t width,
                 const uint8_t* readable, bool guard) {
  const size_t n = trimmed_length(raw, width);
  if (n == 0) return put_null<F>(p, true);
  if constexpr (F == TextFormat::Jsonl) *p++ = '"';
  char* const start = p;
  uint8_t marks = (t.code[raw[0]].marks | t.code[raw[n - 1]].marks) & kBlank;
  p = put_text<F>(t, p, raw, n, readable, &marks);
  if constexpr (F == TextFormat::Csv) {
    if (guard) p = csv_guard(start, p);
    return csv_close(start, p, marks != 0);
  }
  if constexpr (F == TextFormat::Jsonl) *p++ = '"';
  return p;
}

// A note: its box lines without their trailing blanks, joined by line feeds, up to the last
// line that is not blank.
template <TextFormat F>
char* put_note(const EscapeTable& table, char* p, const storage::MemoBuffer* memo, size_t w,
               bool guard) {
  if (!memo) return put_null<F>(p, true);
  const auto* t = reinterpret_cast<const uint8_t*>(memo->text().data());
  const size_t size = memo->length();
  const size_t end = trimmed_length(t, size);
  if (end == 0 || w == 0) return put_null<F>(p, true);
  const size_t last = (end - 1) / w;
  if constexpr (F == TextFormat::Jsonl) *p++ = '"';
  char* const start = p;
  uint8_t marks = (table.code[t[0]].marks | table.code[t[end - 1]].marks) & kBlank;
  for (size_t line = 0; line <= last; ++line) {
    const size_t at = line * w;
    if (line != 0) {
      std::memcpy(p, table.line_feed.bytes, sizeof table.line_feed.bytes);
      p += table.line_feed.len;
      marks |= table.line_feed.marks & kForcesQuotes;
    }
    const size_t n = line == last ? end - at : trimmed_length(t + at, std::min(w, size - at));
    p = put_text<F>(table, p, t + at, n, t + size, &marks);
  }
  if constexpr (F == TextFormat::Csv) {
    if (guard) p = csv_guard(start, p);
    return csv_close(start, p, marks != 0);
  }
  if constexpr (F == TextFormat::Jsonl) *p++ = '"';
  return p;
}

// A number of a number column (not a date).
template <TextFormat F>
char* put_number(char* p, double d) {
  if (!std::isfinite(d)) {
    if constexpr (F == TextFormat::Copy)
      return put(p, std::isnan(d) ? "NaN" : d < 0 ? "-Infinity" : "Infinity");
    if constexpr (F == TextFormat::Jsonl) {
      *p++ = '"';
      p += number_chars(d, p);
      *p++ = '"';
      return p;
    }
  }
  return p + number_chars(d, p);
}

template <TextFormat F>
char* put_date(char* p, double d, uint64_t* warnings) {
  if (d == 0) return put_null<F>(p, false);
  char buf[kNumberChars];
  const size_t n = date_chars(d, buf);
  if (n == 10 && buf[4] == '-') {
    if constexpr (F == TextFormat::Jsonl) *p++ = '"';
    p = put(p, std::string_view(buf, n));
    if constexpr (F == TextFormat::Jsonl) *p++ = '"';
    return p;
  }
  // A stored value that is no day: its number.
  if constexpr (F == TextFormat::Copy) {
    ++*warnings;  // a day number that is no date has no PostgreSQL date
    return put(p, "\\N");
  }
  const bool quoted = F == TextFormat::Jsonl && !std::isfinite(d);
  if (quoted) *p++ = '"';
  p = put(p, std::string_view(buf, n));
  if (quoted) *p++ = '"';
  return p;
}

template <TextFormat F>
char* write_row(char* p, FileId file, const std::string& prefix,
                const std::vector<std::string>& names, uint32_t recno,
                const storage::RecordBuffer& rec, const storage::MemoBuffer* memo, bool guard,
                uint64_t* warnings) {
  const std::vector<Column>& cols = columns(file);
  const EscapeTable& table = escape_table(F);
  const uint8_t* const readable = rec.data() + rec.size();
  if constexpr (F == TextFormat::Jsonl) p = put(p, prefix);
  for (size_t i = 0; i < cols.size(); ++i) {
    const Column& c = cols[i];
    if constexpr (F == TextFormat::Jsonl) p = put(p, names[i]);
    else if (i != 0) *p++ = F == TextFormat::Csv ? ',' : '\t';
    switch (c.kind) {
      case Kind::RecordNumber: p = std::to_chars(p, p + 16, recno).ptr; break;
      case Kind::Text:
        p = put_string<F>(table, p, rec.data() + c.decl->offset, c.decl->width, readable, guard);
        break;
      case Kind::Date: p = put_date<F>(p, rec.get_number(c.field), warnings); break;
      case Kind::Integer:
      case Kind::Decimal:
      case Kind::Real: p = put_number<F>(p, rec.get_number(c.field)); break;
      case Kind::Note: p = put_note<F>(table, p, memo, note_line_width(file), guard); break;
    }
  }
  switch (F) {
    case TextFormat::Csv: return put(p, "\r\n");
    case TextFormat::Jsonl: return put(p, "}\n");
    case TextFormat::Copy: *p++ = '\n'; return p;
  }
  return p;
}

}  // namespace

RowText::RowText(TextFormat format, FileId f, bool raw_cells)
    : format_(format), file_(f), guard_(format == TextFormat::Csv && !raw_cells) {
  // Each byte of a text becomes at most six (sizeof Escaped::bytes), and a store writes up to
  // sixteen bytes where it may keep fewer; a field may move one byte on for its quote.
  constexpr size_t kPerByte = sizeof(Escaped::bytes), kSlack = 32;
  size_t n = kSlack + 4;
  if (format == TextFormat::Jsonl) {
    prefix_ = "{\"file\":";
    json_string(storage::decl_of(f).label, &prefix_);
    n += prefix_.size();
  }
  const storage::FileDecl& d = storage::decl_of(f);
  for (const Column& c : columns(f)) {
    std::string name;
    if (format == TextFormat::Jsonl) {
      name = ",";
      json_string(c.name, &name);
      name += ":";
      names_.push_back(name);
    }
    // Separator, quotes (and a guarding apostrophe), a number or "null".
    n += name.size() + 1 + 5 + kNumberChars;
    if (c.kind == Kind::Text) n += kPerByte * c.decl->width;
    if (c.kind == Kind::Note) n += kPerByte * d.memo_length * 2;  // line feeds besides
  }
  max_bytes_ = n;
}

char* RowText::write(char* p, uint32_t recno, const storage::RecordBuffer& rec,
                     const storage::MemoBuffer* memo, uint64_t* warnings) const {
  switch (format_) {
    case TextFormat::Csv:
      return write_row<TextFormat::Csv>(p, file_, prefix_, names_, recno, rec, memo, guard_,
                                        warnings);
    case TextFormat::Jsonl:
      return write_row<TextFormat::Jsonl>(p, file_, prefix_, names_, recno, rec, memo, guard_,
                                          warnings);
    case TextFormat::Copy:
      return write_row<TextFormat::Copy>(p, file_, prefix_, names_, recno, rec, memo, guard_,
                                         warnings);
  }
  return p;
}

}  // namespace corvane::records_io
