// A record buffer or memo buffer: the bytes of one record exactly as they are stored,
// with typed access to its fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/declarations.h"

namespace corvane::storage {

// CLEAR's directions (RecordBuffer::clear): every field at its lowest value, blank and
// zero, or at its highest value.
inline constexpr int kClearLowest = -1, kClearBlank = 0, kClearHighest = 1;

class RecordBuffer {
 public:
  explicit RecordBuffer(const FileDecl& decl);

  // Cleared value: strings all spaces, numbers zero. With direction < 0 the lowest values,
  // > 0 the highest values (strings 0xFF..., numbers at their maximum).
  void clear(int direction = 0);

  // Field access. Strings come back full width with their trailing blanks; set_string cuts
  // or pads with spaces. Numbers of every type are read and written as double: long fields
  // truncate toward zero and saturate, decimal fields keep their digits.
  std::string get_string(int field) const;
  void set_string(int field, std::string_view value);
  double get_number(int field) const;
  void set_number(int field, double value);

  const FileDecl& decl() const { return *decl_; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool operator==(const RecordBuffer& o) const { return bytes_ == o.bytes_; }

 private:
  void fill(uint8_t* out, int direction) const;

  const FileDecl* decl_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> cleared_;   // the record as clear(0) leaves it, copied in one move
  bool fields_cover_all_ = false;  // every byte lies in a field, so the copy is exact
};

// A memo: a fixed-length, blank-padded text (300 or 600 characters).
class MemoBuffer {
 public:
  explicit MemoBuffer(size_t length) : text_(length, ' ') {}
  void clear() { text_.assign(text_.size(), ' '); }
  const std::string& text() const { return text_; }
  // Cuts or pads with spaces to the memo's length.
  void set_text(std::string_view t);
  size_t length() const { return text_.size(); }
  bool operator==(const MemoBuffer&) const = default;

 private:
  std::string text_;
};

}  // namespace corvane::storage
