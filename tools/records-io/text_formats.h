// The two text formats: CSV (RFC 4180) and JSON Lines, written and read a record at a time
// so that memory stays the same however large the files are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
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

// Formula cells. A spreadsheet takes a cell that begins with =, +, -, @, a tab or a CR for a
// formula; the CSV export writes such a text with an apostrophe in front, which makes it
// text there. So that the rule can be undone exactly, a text that begins with an apostrophe
// gets one more too; the import takes one leading apostrophe away when the character after
// it is one of these seven, and leaves every other cell as it is.
inline bool starts_formula(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == '\'';
}
// Appends v as one CSV cell of text as the export writes it: an apostrophe in front when it
// begins as a formula would (unless raw), then quoted when csv_field quotes it. For the
// tools whose CSV goes to a spreadsheet (the audit trail's and the review's listings).
void csv_text_cell(std::string_view v, std::string* out, bool raw = false);
// The cell as the export guarded it, with its apostrophe taken away.
inline std::string_view unguard_cell(std::string_view cell) {
  return cell.size() >= 2 && cell[0] == '\'' && starts_formula(cell[1]) ? cell.substr(1) : cell;
}

// Records read from a buffer that holds each record whole: the fields are views of the
// buffer (a quoted field with doubled quotes, of a copy), with no string of their own.
class CsvReader {
 public:
  explicit CsvReader(std::FILE* f) : f_(f), buf_(new char[kBufferSize]) {}
  // Reads the next record into *fields, valid until the next call. Returns false at the end
  // of the file. A malformed record sets *error (the rest of its line is skipped) and still
  // returns true.
  bool next(std::vector<std::string_view>* fields, std::string* error);
  // The same, with the fields copied.
  bool next(std::vector<std::string>* fields, std::string* error);
  // The line on which the record last read began (from 1).
  uint64_t line() const { return start_line_; }
  uint64_t bytes_read() const { return base_ + at_; }

 private:
  // Room for the longest record with every byte a doubled quote, and for reading ahead.
  static constexpr size_t kBufferSize = 3 * kMaxRecordBytes;
  struct Span {
    bool copied;  // in copy_ (else in buf_)
    size_t at, size;
  };
  enum class Parsed { Record, NeedMore };
  Parsed parse(std::string* error);
  // Keeps the bytes from `from` on (moved to the front) and reads more after them; false
  // when nothing more came (the end of the file, or a read error).
  bool refill(size_t from);
  bool ensure(size_t n);  // at least n bytes from at_ on, unless the file ends first
  void skip_line();
  std::FILE* f_;
  std::unique_ptr<char[]> buf_;  // left uninitialised: only the pages read into are touched
  size_t at_ = 0, end_ = 0;
  uint64_t base_ = 0;  // the file offset of buf_[0]
  bool ended_ = false, failed_ = false;
  std::vector<Span> spans_;
  std::string copy_;
  std::vector<std::string_view> views_;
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
