#include "tools/records-io/fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/dates.h"
#include "platform/cp437.h"
#include "procedures/forms/form.h"
#include "base/picture.h"

namespace corvane::records_io {
namespace {

using storage::FieldType;
using storage::FileId;

constexpr double kMaxLong = 2147483647.0, kMinLong = -2147483648.0;

bool is_date_field(FileId f, int field) {
  return storage::is_date(storage::FieldId{f, uint8_t(field)});
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return r;
}

std::vector<Column> make_columns(FileId f) {
  const storage::FileDecl& d = storage::decl_of(f);
  std::vector<Column> cols;
  cols.push_back({f, "RECNO", "recno", Kind::RecordNumber, -1, nullptr});
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const storage::FieldDecl& fd = d.fields[i];
    Kind k = Kind::Text;
    if (is_date_field(f, int(i))) k = Kind::Date;
    else if (fd.type == FieldType::Long) k = Kind::Integer;
    else if (fd.type == FieldType::Real) k = Kind::Real;
    else if (fd.type == FieldType::Decimal) k = Kind::Decimal;
    std::string_view n = fd.name;
    cols.push_back({f, std::string(n), lower(n.substr(n.find(':') + 1)), k, int(i), &fd});
  }
  if (d.memo_length != 0)
    cols.push_back({f, std::string(d.prefix) + ":TEXT", "text", Kind::Note, -1, nullptr});
  return cols;
}

// The UTF-8 form of every code page 437 code.
const std::array<std::string, 256>& utf8_table() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int c = 0; c < 256; ++c) t[size_t(c)] = platform::cp437_to_utf8(uint8_t(c));
    return t;
  }();
  return table;
}

// Every glyph of codes 1-255 with its code, sorted by glyph (code 0 shares the space's).
const std::vector<std::pair<char32_t, uint8_t>>& glyph_table() {
  static const std::vector<std::pair<char32_t, uint8_t>> table = [] {
    std::vector<std::pair<char32_t, uint8_t>> t;
    for (int c = 1; c < 256; ++c)
      t.emplace_back(platform::cp437_to_unicode(uint8_t(c)), uint8_t(c));
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

std::string hex_char(char32_t u) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(u));
  return buf;
}

// Printable ASCII only: the same bytes in code page 437 and in UTF-8. Eight bytes are
// looked at a time: a byte of a word is outside 0x20..0x7E when its top bit is set, when
// it is below 0x20 (taking 0x20 from it borrows into its top bit) or when it is 0x7F (it
// is zero after the exclusive or).
bool plain_ascii(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;
  size_t i = 0;
  // Sixteen at a time where the compiler has vector registers for them (a byte from 0x80
  // on is below 0x20 as a signed byte).
  using Bytes16 = signed char __attribute__((vector_size(16)));
  for (; i + 16 <= s.size(); i += 16) {
    Bytes16 v;
    std::memcpy(&v, s.data() + i, 16);
    const Bytes16 odd = (v < 0x20) | (v == 0x7F);
    uint64_t half[2];
    std::memcpy(half, &odd, 16);
    if ((half[0] | half[1]) != 0) return false;
  }
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const uint64_t del = w ^ (0x7F * kOnes);
    if (((w | ((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del)) & kTops) != 0) return false;
  }
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Appends the UTF-8 form of code page 437 bytes to out: runs of printable ASCII go in
// whole, the other codes through the table.
void append_utf8(std::string_view cp437, std::string* out) {
  const auto& t = utf8_table();
  const char* p = cp437.data();
  const char* const end = p + cp437.size();
  while (p != end) {
    const char* run = p;
    while (p != end && static_cast<unsigned char>(*p) >= 0x20 &&
           static_cast<unsigned char>(*p) < 0x7F)
      ++p;
    out->append(run, size_t(p - run));
    if (p != end) *out += t[static_cast<unsigned char>(*p++)];
  }
}

// The bytes without their trailing blanks.
std::string_view trimmed(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

void assign_number_text(double d, std::string* out) {
  char buf[kNumberChars];
  out->assign(buf, number_chars(d, buf));
}

bool parse_int64(std::string_view t, int64_t* v) {
  // Up to 18 digits cannot overflow: summed digit by digit. Longer texts are left to the
  // library's conversion, which tells an overflow.
  const bool minus = !t.empty() && t[0] == '-';
  const size_t n = t.size() - minus;
  if (n >= 1 && n <= 18) {
    int64_t x = 0;
    for (size_t i = minus; i < t.size(); ++i) {
      const unsigned d = unsigned(t[i]) - '0';
      if (d > 9) return false;
      x = x * 10 + int64_t(d);
    }
    *v = minus ? -x : x;
    return true;
  }
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool parse_double(std::string_view t, double* v) {
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD" or "MM/DD/YYYY" as a day number of 1801-2099.
std::optional<int32_t> parse_date(std::string_view t) {
  int y = 0, m = 0, d = 0;
  auto num = [](std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  };
  if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(t.substr(0, 4)) &&
      digits(t.substr(5, 2)) && digits(t.substr(8, 2))) {
    y = num(t.substr(0, 4)), m = num(t.substr(5, 2)), d = num(t.substr(8, 2));
  } else if (t.size() == 10 && t[2] == '/' && t[5] == '/' && digits(t.substr(0, 2)) &&
             digits(t.substr(3, 2)) && digits(t.substr(6, 4))) {
    m = num(t.substr(0, 2)), d = num(t.substr(3, 2)), y = num(t.substr(6, 4));
  } else {
    return std::nullopt;
  }
  if (!dates::valid(y, m, d)) return std::nullopt;
  return dates::day_number(y, m, d);
}

void assign_date_text(double v, std::string* out) {
  char buf[kNumberChars];
  out->assign(buf, date_chars(v, buf));
}

// The largest whole number of `digits` digits (10^digits - 1), without a pow per value.
double decimal_limit(unsigned digits) {
  static constexpr double kLimits[] = {0,
                                       9,
                                       99,
                                       999,
                                       9999,
                                       99999,
                                       999999,
                                       9999999,
                                       99999999,
                                       999999999,
                                       9999999999.0,
                                       99999999999.0,
                                       999999999999.0,
                                       9999999999999.0,
                                       99999999999999.0,
                                       999999999999999.0};
  return digits < std::size(kLimits) ? kLimits[digits] : std::pow(10.0, digits) - 1;
}

}  // namespace

const std::vector<Column>& columns(FileId f) {
  static const std::array<std::vector<Column>, storage::kFileCount> all = [] {
    std::array<std::vector<Column>, storage::kFileCount> a;
    for (int i = 0; i < storage::kFileCount; ++i) a[size_t(i)] = make_columns(FileId(i));
    return a;
  }();
  return all[size_t(f)];
}

std::string table_name(FileId f) { return lower(storage::decl_of(f).label); }

size_t note_line_width(FileId f) {
  return f == FileId::Contacts  ? storage::kContactNoteWidth
         : f == FileId::History ? storage::kHistoryNoteWidth
                                : 0;
}

std::optional<int> dated_field(FileId f) {
  switch (f) {
    case FileId::Contacts: return storage::CON.DATE.index;
    case FileId::History: return storage::HIS.DATE.index;
    case FileId::Address: return storage::ADD.DATE.index;
    default: return std::nullopt;
  }
}

// ---- What the forms store ----

namespace {

std::vector<FormRule> make_rules(FileId f) {
  const auto& cols = columns(f);
  std::vector<FormRule> rules(cols.size());
  auto column_of = [&](const screen::Var& v) -> int {
    for (size_t i = 0; i < cols.size(); ++i) {
      if (v.kind == screen::Var::Kind::Field && v.field.file == f && cols[i].field == v.field.index)
        return int(i);
      if (v.kind == screen::Var::Kind::Memo && v.memo.file == f && cols[i].kind == Kind::Note)
        return int(i);
    }
    return -1;
  };
  const std::span<const screen::Item> items = forms::form_screen(f).items;
  for (size_t i = 0; i < items.size(); ++i) {
    const screen::Item& it = items[i];
    if (it.kind != screen::Kind::Entry && it.kind != screen::Kind::Menu &&
        it.kind != screen::Kind::TextBox)
      continue;
    const int c = column_of(it.var);
    if (c < 0) continue;
    FormRule& r = rules[size_t(c)];
    r.on_form = true;
    r.upper = it.field_options() & screen::fopt::kUpper;
    r.left_justify = it.field_options() & screen::fopt::kLeftJustify;
    r.picture = it.picture;
    if (it.kind == screen::Kind::Menu)
      for (size_t k = 1; k <= it.choices && i + k < items.size(); ++k)
        r.choices.emplace_back(items[i + k].text);
  }
  return rules;
}

const std::vector<FormRule>& rules_of(FileId f) {
  static const std::array<std::vector<FormRule>, storage::kFileCount> all = [] {
    std::array<std::vector<FormRule>, storage::kFileCount> a;
    for (int i = 0; i < storage::kFileCount; ++i) a[size_t(i)] = make_rules(FileId(i));
    // A dependent record's name that its form does not show (ASS:NAME) is filled from the
    // subject's: it keeps the rule of SUB:NAME.
    const FormRule subject_name = a[size_t(FileId::Subject)][1];
    for (int i = 1; i < storage::kFileCount; ++i)
      if (!a[size_t(i)][1].on_form) a[size_t(i)][1] = subject_name;
    return a;
  }();
  return all[size_t(f)];
}

// Where c stands among its file's columns: RECNO, the fields in order, the note.
size_t column_index(const Column& c) {
  switch (c.kind) {
    case Kind::RecordNumber: return 0;
    case Kind::Note: return columns(c.file).size() - 1;
    default: return size_t(c.field) + 1;
  }
}

bool is_digit_pattern(const FormRule& r) { return r.picture.kind == Picture::Kind::Pattern; }

std::string choices_text(const FormRule& r) {
  std::string t;
  for (const std::string& ch : r.choices) t += (t.empty() ? "" : ", ") + ch;
  return t;
}

// Code page 437 text upper-cased as an upper-case field takes its letters; true when one
// changed.
bool upper_case(std::string* t) {
  bool changed = false;
  for (char& ch : *t) {
    const uint8_t b = uint8_t(ch);
    if (b >= 'a' && b <= 'z') {  // (below 0x80 only a-z have capitals: no table look-up)
      ch = char(b - 'a' + 'A');
      changed = true;
    } else if (b >= 0x80) {
      const char up = char(platform::cp437_upper(b));
      changed |= up != ch;
      ch = up;
    }
  }
  return changed;
}

// Code page 437 text brought to the form of its field (upper case, left-justified); true
// when letters were upper-cased.
bool conform_text(const FormRule& r, std::string* t) {
  // A menu's letter chooses in either case: its choices are capitals.
  const bool upper_cased = (r.upper || !r.choices.empty()) && upper_case(t);
  // (A blank value is no value: it has no leading blanks.)
  if (const size_t first = t->find_first_not_of(' '); r.left_justify && first != std::string::npos)
    t->erase(0, first);
  return upper_cased;
}

bool is_choice(const FormRule& r, std::string_view value) {
  const std::string_view v = trimmed(value);
  return r.choices.empty() || v.empty() ||
         std::find(r.choices.begin(), r.choices.end(), v) != r.choices.end();
}

}  // namespace

const FormRule& form_rule(const Column& c) { return rules_of(c.file)[column_index(c)]; }

std::string written_number(const Picture& p, std::string_view text, double* value) {
  size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  text = b == std::string_view::npos ? std::string_view() : text.substr(b, e - b + 1);
  if (text.empty()) {
    *value = 0;
    return {};
  }
  // The number as stored: a whole number of at most the picture's digits (most often its
  // digits alone, read without the longer conversion).
  const std::string_view pattern = p.kind == Picture::Kind::Pattern ? p.pattern : "";
  const size_t positions = size_t(std::count(pattern.begin(), pattern.end(), '#'));
  int64_t whole = 0;
  if (text.size() <= 18 && parse_int64(text, &whole) && whole >= 0 &&
      double(whole) <= decimal_limit(unsigned(positions))) {
    *value = double(whole);
    return {};
  }
  const std::string tmpl = digit_template(p);
  auto form = [&tmpl] { return "no number of the form " + tmpl; };
  double d = 0;
  if (parse_double(text, &d)) {
    if (!std::isfinite(d)) return form() + " (" + number_text(d) + ")";
    if (d < 0 || d != std::floor(d)) return form() + " (a sign or a fraction)";
    if (d > decimal_limit(unsigned(positions))) return "more digits than " + tmpl + " holds";
    *value = d == 0 ? 0.0 : d;  // no -0
    return {};
  }
  // Written with punctuation: its runs of digits go into the picture's groups of digit
  // positions. A run followed by the character that follows a group in the picture ("'" in
  // #'##") goes into that group; the others fill the last groups (a phone number without
  // its area code).
  struct Run {
    std::string digits;
    char after = 0;  // the first punctuation after it, 0 at the end
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      size_t j = i;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      runs.push_back({std::string(text.substr(i, j - i))});
      i = j;
      continue;
    }
    if (ch != ' ' && tmpl.find(ch) == std::string::npos &&
        std::string_view("-./").find(ch) == std::string_view::npos)
      return form();
    if (ch != ' ' && !runs.empty() && runs.back().after == 0) runs.back().after = ch;
    ++i;
  }
  struct Group {
    size_t width;
    char after;
  };
  std::vector<Group> groups;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] != '#') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < tmpl.size() && tmpl[j] == '#') ++j;
    const size_t lit = tmpl.find_first_not_of(' ', j);
    groups.push_back({j - i, lit == std::string::npos || tmpl[lit] == '#' ? char(0) : tmpl[lit]});
    i = j;
  }
  if (runs.empty() || runs.size() > groups.size()) return form();
  // The placement that fits every run and matches the most punctuation; the later one on
  // a tie.
  int best = -1, best_matches = -1;
  for (size_t at = 0; at + runs.size() <= groups.size(); ++at) {
    int matches = 0;
    bool fits = true;
    for (size_t k = 0; k < runs.size(); ++k) {
      fits &= runs[k].digits.size() <= groups[at + k].width;
      matches += runs[k].after != 0 && runs[k].after == groups[at + k].after;
    }
    if (fits && matches >= best_matches) best = int(at), best_matches = matches;
  }
  if (best < 0) return form();
  // The digits as the form shows them, read by the form's own reading of its picture.
  std::string shown;
  size_t g = 0;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] != '#') {
      shown += tmpl[i++];
      continue;
    }
    const size_t w = groups[g].width;
    std::string digits(w, '0');
    if (g >= size_t(best) && g < size_t(best) + runs.size()) {
      const std::string& r = runs[g - size_t(best)].digits;
      digits.replace(w - r.size(), r.size(), r);
    }
    shown += digits;
    i += w;
    ++g;
  }
  const std::optional<double> v = parse(p, shown, dates::Ymd{});  // a pattern needs no day
  if (!v) return form();
  *value = *v;
  return {};
}

std::string stored_fault(const Column& c, const storage::RecordBuffer& rec,
                         const storage::MemoBuffer* memo, bool* mendable) {
  *mendable = false;
  const FormRule& r = form_rule(c);
  if (!r.on_form) return {};
  switch (c.kind) {
    case Kind::Text:
    case Kind::Note: {
      if (c.kind == Kind::Note && !memo) return {};
      std::string t = c.kind == Kind::Note ? memo->text() : rec.get_string(c.field);
      const std::string stored = t;
      const bool lower = c.kind == Kind::Note ? r.upper && upper_case(&t) : conform_text(r, &t);
      const bool leading = t.size() != stored.size();
      if (!r.choices.empty() && !is_choice(r, t))
        return "not one of " + choices_text(r) + ": '" + std::string(trimmed(stored)) + "'";
      *mendable = lower || leading;
      if (lower) return "lower case in an upper-case field";
      if (leading) return "leading blanks in a left-justified field";
      return {};
    }
    case Kind::Date: {
      const double d = rec.get_number(c.field);
      if (d == 0 || (d >= dates::kFirstDay && d <= dates::kLastDay && d == std::floor(d)))
        return {};
      return "not a date of 1801-2099 (" + number_text(d) + ")";
    }
    case Kind::Integer:
    case Kind::Real: {
      if (!is_digit_pattern(r)) return {};
      const double d = rec.get_number(c.field);
      double v = 0;
      if (std::string why = written_number(r.picture, number_text(d), &v); !why.empty()) return why;
      return {};
    }
    default: return {};
  }
}

bool conform_stored(const Column& c, storage::RecordBuffer& rec, storage::MemoBuffer* memo) {
  const FormRule& r = form_rule(c);
  if (!r.on_form) return false;
  if (c.kind == Kind::Text) {
    std::string t = rec.get_string(c.field);
    const std::string stored = t;
    conform_text(r, &t);
    if (t == stored) return false;
    rec.set_string(c.field, t);
    return true;
  }
  if (c.kind == Kind::Note && memo) {
    std::string t = memo->text();
    const std::string stored = t;
    if (!r.upper || !upper_case(&t)) return false;  // a box keeps its blanks: its lines
    memo->set_text(t);
    return true;
  }
  return false;
}

// A whole number below 2^53 whose last digit is not 0 has as its shortest text its digits
// (the form with an exponent is longer), which the integer conversion gives faster.
size_t number_chars(double d, char* buf) {
  if (!std::isfinite(d)) {
    const std::string_view t = std::isnan(d) ? "nan" : d < 0 ? "-inf" : "inf";
    std::memcpy(buf, t.data(), t.size());
    return t.size();
  }
  // (Below 2^53, d is whole when the integer conversion gives it back.)
  if (std::fabs(d) < 9007199254740992.0 && double(int64_t(d)) == d && d != 0) {
    auto r = std::to_chars(buf, buf + kNumberChars, int64_t(d));
    if (r.ptr[-1] != '0') return size_t(r.ptr - buf);
  }
  return size_t(std::to_chars(buf, buf + kNumberChars, d).ptr - buf);
}

size_t date_chars(double v, char* buf) {
  if (v >= dates::kFirstDay && v <= dates::kLastDay && double(int32_t(v)) == v) {
    // YYYY-MM-DD written digit by digit (a formatted print per date was a twentieth of an
    // export); the years of the day numbers are 1801-2099.
    const dates::Ymd ymd = dates::from_day_number(int32_t(v));
    auto digits_at = [buf](int at, int value, int count) {
      for (int i = count - 1; i >= 0; --i, value /= 10) buf[at + i] = char('0' + value % 10);
    };
    digits_at(0, ymd.year, 4);
    buf[4] = '-';
    digits_at(5, ymd.month, 2);
    buf[7] = '-';
    digits_at(8, ymd.day, 2);
    return 10;
  }
  return number_chars(v, buf);
}

std::string number_text(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

void cp437_to_utf8(std::string_view cp437, std::string* out) {
  if (plain_ascii(cp437)) {
    out->assign(cp437);
    return;
  }
  out->clear();
  append_utf8(cp437, out);
}

std::string utf8_to_cp437(std::string_view s, std::string* out, size_t* folded) {
  if (plain_ascii(s)) {
    out->assign(s);
    return {};
  }
  out->clear();
  const auto& glyphs = glyph_table();
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = uint8_t(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      *out += char(c);
      ++i;
      continue;
    }
    char32_t u = 0;
    size_t len = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    if (len == 0 || i + len > s.size()) return "not UTF-8 text";
    u = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = uint8_t(s[i + k]);
      if ((cc & 0xC0) != 0x80) return "not UTF-8 text";
      u = u << 6 | (cc & 0x3F);
    }
    static constexpr char32_t kMinOf[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < kMinOf[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return "not UTF-8 text";
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), std::make_pair(u, uint8_t(0)));
    i += len;
    if (u >= 0x20 && u != 0x7F && it != glyphs.end() && it->first == u) {
      *out += char(it->second);
      continue;
    }
    // A letter the code page lacks: its plain letter; a combining mark after a letter: the
    // letter as it is (both as the keyboard takes them).
    bool plain = false;
    if (const auto code = platform::unicode_to_cp437_folded(u, &plain); code && plain) {
      *out += char(*code);
      if (folded) ++*folded;
      continue;
    }
    if (platform::is_combining_mark(u) && !out->empty()) {
      if (folded) ++*folded;
      continue;
    }
    return "character " + hex_char(u) + " has no code page 437 form";
  }
  return {};
}

void value_of(const Column& c, uint32_t recno, const storage::RecordBuffer& rec,
              const storage::MemoBuffer* memo, Value* v, bool number_text) {
  v->integral = false;
  switch (c.kind) {
    case Kind::RecordNumber:
      v->type = Value::Number;
      v->number = recno;
      v->integral = true;
      if (number_text) {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, recno);
        v->text.assign(buf, r.ptr);
      }
      return;
    case Kind::Text: {
      const uint8_t* p = rec.data() + c.decl->offset;
      std::string_view raw(reinterpret_cast<const char*>(p), c.decl->width);
      size_t end = raw.find_last_not_of(' ');
      cp437_to_utf8(raw.substr(0, end == std::string_view::npos ? 0 : end + 1), &v->text);
      v->type = v->text.empty() ? Value::Null : Value::Text;
      return;
    }
    case Kind::Date: {
      double d = rec.get_number(c.field);
      if (d == 0) {
        v->type = Value::Null;
        v->text.clear();
        return;
      }
      assign_date_text(d, &v->text);
      v->number = d;
      v->type = v->text.size() == 10 && v->text[4] == '-' ? Value::Text : Value::Number;
      v->integral = v->type == Value::Number && d == std::floor(d) && std::isfinite(d);
      return;
    }
    case Kind::Integer:
    case Kind::Decimal:
    case Kind::Real: {
      double d = rec.get_number(c.field);
      v->type = Value::Number;
      v->number = d;
      v->integral = c.kind != Kind::Real;
      if (number_text) assign_number_text(d, &v->text);
      return;
    }
    case Kind::Note: {
      v->text.clear();
      if (!memo) {
        v->type = Value::Null;
        return;
      }
      const size_t w = note_line_width(c.file);
      const std::string& t = memo->text();
      size_t kept = 0;  // text length up to the last non-empty line
      for (size_t at = 0; at < t.size(); at += w) {
        const std::string_view piece = trimmed(std::string_view(t).substr(at, w));
        if (at != 0) v->text += '\n';
        append_utf8(piece, &v->text);
        if (!piece.empty()) kept = v->text.size();
      }
      v->text.resize(kept);
      v->type = v->text.empty() ? Value::Null : Value::Text;
      return;
    }
  }
}

namespace {

// A real field that no digit picture shows: any number but NaN and infinity.
std::string store_real(const Column& c, std::string_view text, storage::RecordBuffer& rec) {
  // A whole number below 2^53 is the double of its integer, as its decimal reading gives
  // it, without the longer conversion ("-0" is the double -0).
  int64_t n = 0;
  if (parse_int64(text, &n) && n > -9007199254740992 && n < 9007199254740992 &&
      (n != 0 || text[0] != '-')) {
    rec.set_number(c.field, double(n));
    return {};
  }
  double d = 0;
  if (!text.empty() && (!parse_double(text, &d) || !std::isfinite(d))) return "not a number";
  rec.set_number(c.field, d);
  return {};
}

// Whether plain ASCII text needs bringing to the form of its field.
bool needs_conforming(const FormRule& r, std::string_view t) {
  if (!r.choices.empty()) return true;
  if (r.left_justify && !t.empty() && t[0] == ' ') return true;
  return r.upper && std::any_of(t.begin(), t.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
}

}  // namespace

std::string store_text(const Column& c, std::string_view text, bool is_null,
                       storage::RecordBuffer& rec, storage::MemoBuffer* memo, uint32_t* recno,
                       FormCounts* counts) {
  if (is_null) text = {};
  const FormRule& rule = form_rule(c);
  switch (c.kind) {
    case Kind::RecordNumber: {
      *recno = 0;
      if (text.empty()) return {};
      int64_t n = 0;
      if (!parse_int64(text, &n) || n < 1 || n > kMaxLong) return "not a record number";
      *recno = uint32_t(n);
      return {};
    }
    case Kind::Text: {
      if (text.size() <= c.decl->width && plain_ascii(text) && !needs_conforming(rule, text)) {
        // The same bytes in the record, padded with blanks (as set_string stores them).
        uint8_t* p = rec.data() + c.decl->offset;
        std::memcpy(p, text.data(), text.size());
        std::memset(p + text.size(), ' ', c.decl->width - text.size());
        return {};
      }
      std::string cp;
      size_t folded = 0;
      if (std::string why = utf8_to_cp437(text, &cp, &folded); !why.empty()) return why;
      const bool upper_cased = conform_text(rule, &cp);
      cp.erase(std::min(cp.size(), cp.find_last_not_of(' ') + 1));  // blanks after it are padding
      if (cp.size() > c.decl->width)
        return "too long: " + std::to_string(cp.size()) + " characters, at most " +
               std::to_string(c.decl->width);
      if (!is_choice(rule, cp)) return "not one of " + choices_text(rule);
      rec.set_string(c.field, cp);
      if (counts) counts->upper_cased += upper_cased, counts->folded += folded != 0;
      return {};
    }
    case Kind::Date: {
      if (text.empty()) {
        rec.set_number(c.field, 0);
        return {};
      }
      if (std::optional<int32_t> day = parse_date(text)) {
        rec.set_number(c.field, *day);
        return {};
      }
      // A day number as it is stored; one that is no date no form stores.
      int64_t n = 0;
      if (parse_int64(text, &n) && n >= dates::kFirstDay && n <= dates::kLastDay) {
        rec.set_number(c.field, double(n));
        return {};
      }
      return "not a date of 1801-2099 (YYYY-MM-DD)";
    }
    case Kind::Integer:
    case Kind::Real:
      if (rule.picture.kind == Picture::Kind::Pattern) {
        double v = 0;
        if (std::string why = written_number(rule.picture, text, &v); !why.empty()) return why;
        rec.set_number(c.field, v);
        if (counts && !text.empty() &&
            std::any_of(text.begin(), text.end(), [](char ch) { return ch < '0' || ch > '9'; }))
          ++counts->numbers;
        return {};
      }
      if (c.kind == Kind::Real) return store_real(c, text, rec);
      {
        int64_t n = 0;
        if (text.empty()) n = 0;
        else if (!parse_int64(text, &n) || n < kMinLong || n > kMaxLong)
          return "not a whole number";
        rec.set_number(c.field, double(n));
        return {};
      }
    case Kind::Decimal: {
      int64_t n = 0;
      if (!text.empty() && !parse_int64(text, &n)) return "not a whole number";
      const double limit = decimal_limit(c.decl->digits);
      if (double(n) > limit || double(n) < -limit)
        return "more than " + std::to_string(c.decl->digits) + " digits";
      rec.set_number(c.field, double(n));
      return {};
    }
    case Kind::Note: {
      if (!memo) return {};
      const size_t w = note_line_width(c.file);
      const size_t rows = memo->length() / w;
      // Each line of the text (ended by CR LF, CR or LF) without its trailing blanks, cut
      // into rows of the box at its last blank within the width; the rows padded to the
      // width one after another, trailing blank rows dropped.
      std::string cp, buf;
      size_t rows_used = 0, rows_kept = 0, folded = 0;
      auto add_row = [&](std::string_view row) {
        buf.append(row);
        buf.append(w - row.size(), ' ');
        ++rows_used;
        if (row.find_first_not_of(' ') != std::string_view::npos) rows_kept = rows_used;
      };
      size_t start = 0;
      std::string_view t = text;
      while (true) {
        size_t nl = t.find_first_of("\r\n", start);
        std::string_view piece =
            t.substr(start, nl == std::string_view::npos ? t.size() - start : nl - start);
        if (std::string why = utf8_to_cp437(piece, &cp, &folded); !why.empty()) return why;
        std::string_view rest(cp);
        rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
        while (rest.size() > w) {
          const size_t cut = rest.rfind(' ', w);
          if (cut == std::string_view::npos || cut == 0) {
            add_row(rest.substr(0, w));
            rest.remove_prefix(w);
          } else {
            add_row(rest.substr(0, cut));
            rest.remove_prefix(cut + 1);
          }
        }
        add_row(rest);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
        if (t[nl] == '\r' && start < t.size() && t[start] == '\n') ++start;
      }
      if (rows_kept > rows)
        return "note too long: " + std::to_string(rows_kept) + " lines of " + std::to_string(w) +
               " characters, at most " + std::to_string(rows);
      buf.resize(rows_kept * w);
      const bool upper_cased = rule.upper && upper_case(&buf);  // a box keeps its blanks
      memo->set_text(buf);
      if (counts) counts->upper_cased += upper_cased, counts->folded += folded != 0;
      return {};
    }
  }
  return {};
}

}  // namespace corvane::records_io
