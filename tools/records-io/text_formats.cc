#include "tools/records-io/text_formats.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace corvane::records_io {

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

// Eight bytes are looked at a time. A word holds the byte c when its exclusive or with c
// in every byte has a zero byte; it holds a byte below n (n at most 0x80) when taking n
// from every byte borrows into the top bit of a byte whose top bit was clear. Both tests
// are exact for the word as a whole.
constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;

uint64_t word_at(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

uint64_t has_byte(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kTops;
}

uint64_t has_below(uint64_t w, unsigned char n) { return (w - kOnes * n) & ~w & kTops; }

// ---- CSV ----

// The place of the first comma, quote, CR or LF in v, or v.size().
[[gnu::always_inline]] inline size_t csv_special_at(std::string_view v) {
  const char* p = v.data();
  size_t i = 0;
  for (; i + 8 <= v.size(); i += 8) {
    const uint64_t w = word_at(p + i);
    if ((has_byte(w, ',') | has_byte(w, '"') | has_byte(w, '\r') | has_byte(w, '\n')) != 0) break;
  }
  for (; i < v.size(); ++i)
    if (p[i] == ',' || p[i] == '"' || p[i] == '\r' || p[i] == '\n') return i;
  return v.size();
}

bool csv_needs_quotes(std::string_view v) {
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
    out->append(v.data() + at, q + 1 - at);
    *out += '"';
    at = q + 1;
  }
  out->append(v.data() + at, v.size() - at);
  *out += '"';
}

void CsvReader::skip_line() {
  for (int c = in_.get(); c != -1; c = in_.get()) {
    if (c == '\n') {
      ++line_;
      return;
    }
  }
}

bool CsvReader::next(std::vector<std::string>* fields, std::string* error) {
  // The strings of the last record are reused, so that a record costs no allocations.
  size_t count = 0;
  auto next_field = [&]() -> std::string& {
    if (count == fields->size()) fields->emplace_back();
    std::string& f = (*fields)[count++];
    f.clear();
    return f;
  };
  struct Trim {
    std::vector<std::string>* fields;
    size_t* count;
    ~Trim() { fields->resize(*count); }
  } trim{fields, &count};
  error->clear();
  if (!started_) {
    started_ = true;
    // A byte order mark some programs put first.
    if (in_.peek() == 0xEF) {
      in_.get();
      if (in_.get() != 0xBB || in_.get() != 0xBF) {
        *error = "not UTF-8 text";
        skip_line();
        start_line_ = 1;
        return true;
      }
    }
  }
  int c = in_.peek();
  if (c == -1) return false;
  start_line_ = line_;
  size_t total = 0;
  auto too_long = [&](size_t more) {
    total += more;
    return total > kMaxRecordBytes;
  };
  while (true) {
    std::string& field = next_field();
    if (in_.peek() == '"') {
      in_.get();
      // Quoted field: up to the closing quote; "" is a quote. Taken a run at a time.
      while (true) {
        std::string_view w = in_.window();
        if (w.empty()) {
          *error = "quoted field not closed before the end of the file";
          return true;
        }
        const void* q = std::memchr(w.data(), '"', w.size());
        const size_t n = q ? size_t(static_cast<const char*>(q) - w.data()) : w.size();
        line_ += uint64_t(std::count(w.data(), w.data() + n, '\n'));
        field.append(w.data(), n);
        in_.advance(n);
        if (too_long(n)) {
          *error = "record longer than 1 MB";
          skip_line();
          return true;
        }
        if (!q) continue;
        in_.advance(1);
        if (in_.peek() != '"') break;
        in_.get();
        field += '"';
      }
      c = in_.get();
      if (c != ',' && c != '\n' && c != '\r' && c != -1) {
        *error = "text after the closing quote of a field";
        if (c != '\n') skip_line();
        return true;
      }
    } else {
      // Plain field: up to a comma or the end of the line, a run at a time.
      while (true) {
        std::string_view w = in_.window();
        const size_t n = csv_special_at(w);
        field.append(w.data(), n);
        in_.advance(n);
        if (too_long(n)) {
          *error = "record longer than 1 MB";
          skip_line();
          return true;
        }
        if (n < w.size() || w.empty()) break;
      }
      c = in_.get();
      if (c == '"') {
        *error = "quote inside a field that does not begin with one";
        skip_line();
        return true;
      }
    }
    if (c == ',') continue;
    if (c == '\r' && in_.peek() == '\n') c = in_.get();
    if (c == '\n' || c == '\r') ++line_;
    if (in_.error()) *error = "the file could not be read";
    return true;
  }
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

class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : s_(s) {}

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
  int peek() const { return at_ < s_.size() ? static_cast<unsigned char>(s_[at_]) : -1; }
  bool eat(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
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
      m->text = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u' ? "true" : "false";
      return {};
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number(m);
    if (c == '{' || c == '[') return "a nested object or array at column " + col();
    return "a value expected at column " + col();
  }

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
    if (r.ec != std::errc() || r.ptr != s_.data() + at_ + 4) return false;
    at_ += 4;
    *u = v;
    return true;
  }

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

std::string parse_json_object(std::string_view line, std::vector<JsonMember>* members) {
  return JsonParser(line).object(members);
}

bool LineReader::next(std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  int c = in_.get();
  if (c == -1) return false;
  ++line_;
  while (c != -1 && c != '\n') {
    if (line->size() < kMaxRecordBytes) *line += char(c);
    else *too_long = true;
    c = in_.get();
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace corvane::records_io
