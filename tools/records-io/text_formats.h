// The two text formats: CSV (RFC 4180) and JSON Lines, written and read a record at a time
// so that memory stays the same however large the files are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <string_view>
#include <vector>

namespace corvane::records_io {

// Bytes of a file read through one buffer.
class ByteReader {
 public:
  explicit ByteReader(std::FILE* f) : f_(f), buf_(kBufferSize) {}
  // The next byte, or -1 at the end (or on a read error, which error() then tells).
  int get() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[at_++]);
  }
  int peek() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[at_]);
  }
  // The bytes buffered from the current one on (empty at the end); advance(n) takes n of them.
  std::string_view window() {
    if (at_ == end_ && !fill()) return {};
    return {buf_.data() + at_, end_ - at_};
  }
  void advance(size_t n) { at_ += n; }
  bool error() const { return error_; }
  uint64_t consumed() const { return base_ + at_; }

 private:
  static constexpr size_t kBufferSize = 1 << 20;
  bool fill();
  std::FILE* f_;
  std::vector<char> buf_;
  size_t at_ = 0, end_ = 0;
  uint64_t base_ = 0;
  bool error_ = false;
};

// The longest record (CSV) or line (JSON Lines) read: longer ones are refused.
inline constexpr size_t kMaxRecordBytes = 1 << 20;

// ---- CSV ----

// Appends v as one CSV field: quoted (quotes doubled) when it holds a comma, a quote, a
// line break or a leading or trailing blank, else as it is.
void csv_field(std::string_view v, std::string* out);

class CsvReader {
 public:
  explicit CsvReader(std::FILE* f) : in_(f) {}
  // Reads the next record into *fields. Returns false at the end of the file. A malformed
  // record sets *error (the rest of its line is skipped) and still returns true.
  bool next(std::vector<std::string>* fields, std::string* error);
  // The line on which the record last read began (from 1).
  uint64_t line() const { return start_line_; }
  uint64_t bytes_read() const { return in_.consumed(); }

 private:
  void skip_line();
  ByteReader in_;
  uint64_t line_ = 1, start_line_ = 0;
  bool started_ = false;
};

// ---- JSON Lines ----

// Appends v as a JSON string (quotes included); v must be UTF-8.
void json_string(std::string_view v, std::string* out);

struct JsonMember {
  std::string name;
  enum Type : uint8_t { Null, String, Number, Bool } type = Null;
  std::string text;  // the string's value, the number's text, "true" or "false"
};

// Parses one line holding one JSON object whose values are strings, numbers, true, false or
// null. Returns an empty string, or the reason the line is refused.
std::string parse_json_object(std::string_view line, std::vector<JsonMember>* members);

// Reads lines (LF or CR LF ended).
class LineReader {
 public:
  explicit LineReader(std::FILE* f) : in_(f) {}
  // False at the end. A line longer than kMaxRecordBytes sets *too_long (and is skipped).
  bool next(std::string* line, bool* too_long);
  uint64_t line() const { return line_; }
  uint64_t bytes_read() const { return in_.consumed(); }

 private:
  ByteReader in_;
  uint64_t line_ = 0;
};

}  // namespace corvane::records_io
