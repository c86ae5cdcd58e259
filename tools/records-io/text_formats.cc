/*
 * Turns records into CSV or JSON text and reads both back from a FILE, one record or line at a
 * time. CsvReader keeps each record whole in its buffer: next() lets parse() note where the fields
 * lie, refills and parses again when the buffer ends too early, and only then hands out views.
 * JSON goes another way, with LineReader taking lines through ByteReader and JsonParser walking
 * each with a single cursor. A bad CSV record or JSON line is reported as a message, so that the
 * caller can go on with the next one.
 */
#include "tools/records-io/text_formats.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "tools/records-io/byte_words.h"

namespace corvane::records_io {

// Called once the buffer is used up. The old end_ goes into base_ before the positions are reset,
// so consumed() stays right across reads and after the last one. An error sticks, while a plain
// end of file is asked for again on the next call.
bool ByteReader::fill() {
  if (error_) return false;
  base_ += end_;
  at_ = end_ = 0;
  size_t n = std::fread(buf_.data(), 1, buf_.size(), f_);
  if (n == 0) {
    error_ = std::ferror(f_) != 0;
    return false;
  }
  end_ = n;
  return true;
}

namespace {

using words::has_below;
using words::has_byte;
using words::word_at;

// ---- CSV ----

// The place in a word of its first byte that the mask of a test above marks: the lowest
// marked byte is always exact (a false mark comes only above a true one).
size_t first_marked(uint64_t mask) {
  // Dividing by 8 drops which bit of the byte was set. If byte 2 is the first one marked with all
  // ones, 16 zero bits lie below it, and 16 / 8 gives 2.
  if constexpr (std::endian::native == std::endian::little)
    return size_t(std::countr_zero(mask)) / 8;
  else return size_t(std::countl_zero(mask)) / 8;
}

using Bytes16 = char __attribute__((vector_size(16)));

// The place of the first comma, quote, CR or LF in v, or v.size(): sixteen bytes at a time,
// then eight, then one.
[[gnu::always_inline]] inline size_t csv_special_at(std::string_view v) {
  const char* p = v.data();
  const size_t n = v.size();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Bytes16 x;
    // Copied with memcpy because p + i need not be aligned for a vector. Each byte of the
    // comparison's result is all ones where it matched, else zero.
    std::memcpy(&x, p + i, 16);
    const Bytes16 m = (x == ',') | (x == '"') | (x == '\r') | (x == '\n');
    uint64_t half[2];
    std::memcpy(half, &m, 16);
    if (half[0] != 0) return i + first_marked(half[0]);
    if (half[1] != 0) return i + 8 + first_marked(half[1]);
  }
  for (; i + 8 <= n; i += 8) {
    const uint64_t w = word_at(p + i);
    const uint64_t m = has_byte(w, ',') | has_byte(w, '"') | has_byte(w, '\r') | has_byte(w, '\n');
    if (m != 0) return i + first_marked(m);
  }
  for (; i < n; ++i)
    if (p[i] == ',' || p[i] == '"' || p[i] == '\r' || p[i] == '\n') return i;
  return n;
}

bool csv_needs_quotes(std::string_view v) {
  // front() and back() need at least one character; an empty value is written as nothing between
  // its commas.
  if (v.empty()) return false;
  return v.front() == ' ' || v.back() == ' ' || csv_special_at(v) != v.size();
}

}  // namespace

void csv_field(std::string_view v, std::string* out) {
  if (!csv_needs_quotes(v)) {
    out->append(v);
    return;
  }
  // Quoted: the runs between quotes go in whole, each quote doubled.
  *out += '"';
  size_t at = 0;
  while (true) {
    const size_t q = v.find('"', at);
    if (q == std::string_view::npos) break;
    // The run includes the quote just found, and the one added after it makes the pair: a"b gives
    // a", then ", then b.
    out->append(v.data() + at, q + 1 - at);
    *out += '"';
    at = q + 1;
  }
  out->append(v.data() + at, v.size() - at);
  *out += '"';
}

void csv_text_cell(std::string_view v, std::string* out, bool raw) {
  if (raw || v.empty() || !starts_formula(v.front())) {
    csv_field(v, out);
    return;
  }
  // The apostrophe goes on before csv_field runs, so that it lands inside any enclosing quotes. A
  // text such as 'A becomes ''A, which lets unguard_cell take exactly one away.
  std::string guarded;
  guarded.reserve(v.size() + 1);
  guarded += '\'';
  guarded.append(v);
  csv_field(guarded, out);
}

// Offsets into buf_ taken before the call are stale after it, except at_, which is shifted here.
// `from` must not pass end_. False also comes back when the buffer is still full after the move,
// with ended_ left unset.
bool CsvReader::refill(size_t from) {
  if (ended_) return false;
  std::memmove(buf_.get(), buf_.get() + from, end_ - from);
  base_ += from;
  end_ -= from;
  at_ -= std::min(at_, from);
  if (end_ == kBufferSize) return false;
  const size_t n = std::fread(buf_.get() + end_, 1, kBufferSize - end_, f_);
  // A short read does not count as the end of the file; only a read of no bytes does. The last
  // record may therefore be parsed twice, the second time with ended_ set.
  if (n == 0) {
    ended_ = true;
    failed_ = std::ferror(f_) != 0;
    return false;
  }
  end_ += n;
  return true;
}

bool CsvReader::ensure(size_t n) {
  while (end_ - at_ < n)
    if (!refill(at_)) return end_ - at_ >= n;
  return true;
}

// Drops whole buffers until a line feed turns up, so a line of any length can be passed over. At
// the end of the file at_ stays at end_.
void CsvReader::skip_line() {
  while (true) {
    const void* nl = std::memchr(buf_.get() + at_, '\n', end_ - at_);
    if (nl) {
      at_ = size_t(static_cast<const char*>(nl) - buf_.get()) + 1;
      ++line_;
      return;
    }
    at_ = end_;
    if (!refill(at_)) return;
  }
}

// One record from at_, which moves past it; NeedMore (with at_ and line_ as they were) when
// the buffer ends inside the record before the file does.
CsvReader::Parsed CsvReader::parse(std::string* error) {
  const char* const b = buf_.get();
  size_t i = at_;
  size_t total = 0;  // bytes of the fields so far
  // Only the bytes inside fields are counted, not commas, enclosing quotes or doubled pairs. A
  // record made of those can fill the buffer without reaching this limit, which is why next()
  // tests for a full buffer as well.
  auto too_long = [&](size_t more) {
    total += more;
    return total > kMaxRecordBytes;
  };
  // A malformed record still counts as a record: at_ moves on, so the next call starts beyond it.
  auto fail = [&](const char* why, size_t at, bool skip) {
    *error = why;
    at_ = at;
    if (skip) skip_line();
    return Parsed::Record;
  };
  while (true) {
    // After a comma at the end of the buffer the next field is not known yet. Once the file has
    // ended, the same place is an empty last field: "a," gives two fields.
    if (i == end_ && !ended_) return Parsed::NeedMore;
    int c;
    if (i < end_ && b[i] == '"') {
      // Quoted field: up to the closing quote; "" is a quote, and the field then a copy.
      ++i;
      // run is where the text not yet copied begins. For "a""b" the first stop sends a" to copy_,
      // run moves to b, and the closing quote adds b, giving a span of 3 bytes in copy_. A field
      // without doubled quotes stays in buf_ and costs no copy.
      size_t run = i;
      bool copied = false;
      const size_t copy_at = copy_.size();
      while (true) {
        const void* q = std::memchr(b + i, '"', end_ - i);
        const size_t stop = q ? size_t(static_cast<const char*>(q) - b) : end_;
        if (!q && !ended_) {
          if (too_long(stop - run)) return fail("record longer than 1 MB", stop, true);
          return Parsed::NeedMore;
        }
        line_ += uint64_t(std::count(b + i, b + stop, '\n'));
        if (too_long(stop - run)) return fail("record longer than 1 MB", stop, true);
        if (!q) {
          spans_.push_back({false, run, stop - run});
          return fail("quoted field not closed before the end of the file", stop, false);
        }
        i = stop + 1;
        // Whether this quote closes the field or is the first of a pair depends on the next byte,
        // so that byte must be in the buffer.
        if (i == end_ && !ended_) return Parsed::NeedMore;
        if (i < end_ && b[i] == '"') {
          // A doubled quote: the field so far (with one quote) goes to the copy.
          copy_.append(b + run, i - run);
          copied = true;
          run = ++i;
          continue;
        }
        if (copied) {
          copy_.append(b + run, stop - run);
          spans_.push_back({true, copy_at, copy_.size() - copy_at});
        } else {
          spans_.push_back({false, run, stop - run});
        }
        break;
      }
      // -1 stands for the end of the file, which ends a record as well as a line break does.
      c = i < end_ ? static_cast<unsigned char>(b[i++]) : -1;
      if (c != ',' && c != '\n' && c != '\r' && c != -1)
        return fail("text after the closing quote of a field", i, true);
    } else {
      // Plain field: up to a comma, a quote or the end of the line.
      const size_t n = csv_special_at(std::string_view(b + i, end_ - i));
      // A plain field that touches the end of the buffer may go on in the next read. An empty line
      // passes through here with n at 0 and becomes a record of one empty field.
      if (i + n == end_ && !ended_) {
        if (too_long(n)) return fail("record longer than 1 MB", end_, true);
        return Parsed::NeedMore;
      }
      spans_.push_back({false, i, n});
      if (too_long(n)) return fail("record longer than 1 MB", i + n, true);
      i += n;
      c = i < end_ ? static_cast<unsigned char>(b[i++]) : -1;
      if (c == '"') return fail("quote inside a field that does not begin with one", i, true);
    }
    if (c == ',') continue;
    if (c == '\r') {
      // The byte after a CR must be seen first. Otherwise a CR LF split by the buffer would end
      // two records, the second an empty one, and count two lines.
      if (i == end_ && !ended_) return Parsed::NeedMore;
      if (i < end_ && b[i] == '\n') c = b[i++];
    }
    if (c == '\n' || c == '\r') ++line_;
    at_ = i;
    // A read error looks like the end of the file to the code above, so a record cut short by it
    // would pass for a complete last one without this message.
    if (failed_) *error = "the file could not be read";
    return Parsed::Record;
  }
}

bool CsvReader::next(std::vector<std::string_view>* fields, std::string* error) {
  error->clear();
  fields->clear();
  spans_.clear();
  copy_.clear();
  if (!started_) {
    started_ = true;
    // A byte order mark some programs put first.
    if (ensure(1) && static_cast<unsigned char>(buf_[at_]) == 0xEF) {
      // The result is not needed: `have` covers a file shorter than three bytes.
      ensure(3);
      const size_t have = end_ - at_;
      const bool bb = have >= 2 && static_cast<unsigned char>(buf_[at_ + 1]) == 0xBB;
      const bool bf = bb && have >= 3 && static_cast<unsigned char>(buf_[at_ + 2]) == 0xBF;
      at_ += bf ? 3 : bb ? std::min<size_t>(have, 3) : std::min<size_t>(have, 2);
      if (!bf) {
        *error = "not UTF-8 text";
        skip_line();
        start_line_ = 1;
        return true;
      }
    }
  }
  // Nothing left means no record, so a line break at the end of the file adds no empty record
  // after it.
  if (!ensure(1)) return false;
  start_line_ = line_;
  while (parse(error) == Parsed::NeedMore) {
    // parse() may already have counted line breaks inside quoted fields and will count them again
    // from the start of the record.
    line_ = start_line_;
    spans_.clear();
    copy_.clear();
    if (at_ == 0 && end_ == kBufferSize) {
      // A record of more bytes than the buffer holds (more than the longest record allows).
      *error = "record longer than 1 MB";
      at_ = end_;
      skip_line();
      break;
    }
    // Each round either brings in more bytes or sets ended_, after which parse() no longer asks
    // for more, so the loop ends.
    refill(at_);
  }
  // Views are made only now because refill() moves the buffer and copy_ may reallocate as it
  // grows; the spans hold offsets for that reason.
  for (const Span& s : spans_)
    fields->emplace_back((s.copied ? copy_.data() : buf_.get()) + s.at, s.size);
  return true;
}

bool CsvReader::next(std::vector<std::string>* fields, std::string* error) {
  // At the end of the file *fields keeps its former content, whereas the other next() empties it.
  if (!next(&views_, error)) return false;
  fields->assign(views_.begin(), views_.end());
  return true;
}

// ---- JSON ----

void json_string(std::string_view v, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += '"';
  size_t plain = 0;  // start of the run of characters copied as they are
  size_t i = 0;
  while (true) {
    // Past the words without a control character, quote or backslash.
    while (i + 8 <= v.size()) {
      const uint64_t w = word_at(v.data() + i);
      // The test only tells that some byte of the word needs care; the code below then steps byte
      // by byte until it gets there. Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay
      // whole.
      if ((has_below(w, 0x20) | has_byte(w, '"') | has_byte(w, '\\')) != 0) break;
      i += 8;
    }
    if (i >= v.size()) break;
    const unsigned char c = static_cast<unsigned char>(v[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out->append(v.data() + plain, i - plain);
    plain = ++i;
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        *out += "\\u00";
        *out += kHex[c >> 4];
        *out += kHex[c & 15];
    }
  }
  out->append(v.data() + plain, v.size() - plain);
  *out += '"';
}

namespace {

// Each parsing step returns an empty string on success or the reason for refusal, which callers
// pass straight up. Columns count bytes from 1, not characters.
class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : s_(s) {}

  // Members are kept in the order of the line, and a repeated name gives a second entry. After a
  // refusal *members holds those read before it.
  std::string object(std::vector<JsonMember>* members) {
    members->clear();
    space();
    if (!eat('{')) return "not a JSON object";
    space();
    if (eat('}')) return end();
    while (true) {
      JsonMember m;
      space();
      if (peek() != '"') return "a member name expected at column " + col();
      if (std::string e = string(&m.name); !e.empty()) return e;
      space();
      if (!eat(':')) return "':' expected at column " + col();
      space();
      if (std::string e = value(&m); !e.empty()) return e;
      members->push_back(std::move(m));
      space();
      // The loop then insists on a member name, so a comma before the closing brace is refused.
      if (eat(',')) continue;
      if (eat('}')) return end();
      return "',' or '}' expected at column " + col();
    }
  }

 private:
  std::string end() {
    space();
    return at_ == s_.size() ? std::string() : "text after the object at column " + col();
  }
  std::string col() const { return std::to_string(at_ + 1); }
  // The cast keeps a byte of 0xFF apart from the -1 that marks the end; eat() casts its argument
  // to match.
  int peek() const { return at_ < s_.size() ? static_cast<unsigned char>(s_[at_]) : -1; }
  bool eat(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  // What follows the word is not checked here: after "truex" it is object() that refuses the x,
  // where it expects a comma or brace.
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  std::string value(JsonMember* m) {
    int c = peek();
    if (c == '"') {
      m->type = JsonMember::String;
      return string(&m->text);
    }
    if (word("null")) {
      m->type = JsonMember::Null;
      return {};
    }
    if (word("true") || word("false")) {
      m->type = JsonMember::Bool;
      // The cursor is already past the word, so its last two letters decide: "ue" for true, "se"
      // for false.
      m->text = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u' ? "true" : "false";
      return {};
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number(m);
    if (c == '{' || c == '[') return "a nested object or array at column " + col();
    return "a value expected at column " + col();
  }

  // The digits are kept as text, so no precision is lost here. For -1.5e3 the sign, whole part,
  // fraction and exponent are checked in turn, and each group of digits needs at least one.
  std::string number(JsonMember* m) {
    size_t start = at_;
    eat('-');
    auto digits = [&] {
      size_t b = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ > b;
    };
    if (!digits()) return "a malformed number at column " + std::to_string(start + 1);
    if (eat('.') && !digits()) return "a malformed number at column " + std::to_string(start + 1);
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (!eat('+')) eat('-');
      if (!digits()) return "a malformed number at column " + std::to_string(start + 1);
    }
    m->type = JsonMember::Number;
    m->text = std::string(s_.substr(start, at_ - start));
    return {};
  }

  // Expects a code point already cleared of surrogates. U+00E9 takes the two-byte form: 0xC0 | 3
  // and 0x80 | 0x29, that is C3 A9.
  static void utf8(char32_t u, std::string* out) {
    if (u < 0x80) {
      *out += char(u);
    } else if (u < 0x800) {
      *out += char(0xC0 | (u >> 6));
      *out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      *out += char(0xE0 | (u >> 12));
      *out += char(0x80 | ((u >> 6) & 0x3F));
      *out += char(0x80 | (u & 0x3F));
    } else {
      *out += char(0xF0 | (u >> 18));
      *out += char(0x80 | ((u >> 12) & 0x3F));
      *out += char(0x80 | ((u >> 6) & 0x3F));
      *out += char(0x80 | (u & 0x3F));
    }
  }

  bool hex4(char32_t* u) {
    if (at_ + 4 > s_.size()) return false;
    unsigned v = 0;
    auto r = std::from_chars(s_.data() + at_, s_.data() + at_ + 4, v, 16);
    // from_chars stops at the first character that is not a hex digit, so the end pointer shows
    // whether all four were used. The cursor moves only on success.
    if (r.ec != std::errc() || r.ptr != s_.data() + at_ + 4) return false;
    at_ += 4;
    *u = v;
    return true;
  }

  // The cursor must stand on the opening quote, which both callers have checked.
  std::string string(std::string* out) {
    out->clear();
    ++at_;  // the opening quote
    while (true) {
      int c = peek();
      if (c == -1) return "a string not closed";
      ++at_;
      if (c == '"') return {};
      if (c < 0x20) return "a control character inside a string at column " + col();
      if (c != '\\') {
        *out += char(c);
        continue;
      }
      // A backslash at the end of the line gives -1 and falls to the default case, so the cursor,
      // then one past the end, is not read from again.
      int e = peek();
      ++at_;
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          char32_t u = 0;
          if (!hex4(&u)) return "a malformed \\u escape at column " + col();
          if (u >= 0xD800 && u <= 0xDBFF) {
            char32_t lo = 0;
            if (!word("\\u") || !hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF)
              return "a lone surrogate in a \\u escape at column " + col();
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return "a lone surrogate in a \\u escape at column " + col();
          }
          utf8(u, out);
          break;
        }
        default: return "a malformed escape at column " + col();
      }
    }
  }

  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace

// Names and texts are copied into the members, so they outlive `line`.
std::string parse_json_object(std::string_view line, std::vector<JsonMember>* members) {
  return JsonParser(line).object(members);
}

bool LineReader::next(std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  // Only a read with no byte left returns false: an empty line, or a last line without a line
  // feed, is still a line.
  int c = in_.get();
  if (c == -1) return false;
  ++line_;
  while (c != -1 && c != '\n') {
    // An overlong line is read to its end so that the next call starts on a new one, but *line
    // holds just its first part; check *too_long before using it. A CR before the line feed counts
    // towards the limit, as it is removed only afterwards.
    if (line->size() < kMaxRecordBytes) *line += char(c);
    else *too_long = true;
    c = in_.get();
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace corvane::records_io
