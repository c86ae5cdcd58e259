// Record buffers: the record data exactly as stored in a slot after its 5-byte prefix.
//
// Field encodings (all little-endian):
//   long     4 bytes, signed two's complement
//   real     8 bytes, IEEE 754 double
//   string   the text, space-padded to the width, no length byte or terminator
//   decimal  packed: high nibble of byte 0 is the sign (0 positive, 8 negative), then one
//            digit per nibble, most significant first (digits, then decimal places); an odd
//            nibble left at the end is 0
#include "storage/record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/bytes.h"

namespace corvane::storage {
namespace {

constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kDecimalNegative = 0x8;

int32_t to_long(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Nibble i of a packed decimal (0 is the sign).
int nibble(const uint8_t* p, int i) { return (i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 0x0F; }

void set_nibble(uint8_t* p, int i, int v) {
  if (i % 2 == 0) p[i / 2] = static_cast<uint8_t>((p[i / 2] & 0x0F) | (v << 4));
  else p[i / 2] = static_cast<uint8_t>((p[i / 2] & 0xF0) | (v & 0x0F));
}

double load_decimal(const FieldDecl& f, const uint8_t* p) {
  int n = f.digits + f.places;
  double v = 0;
  for (int i = 1; i <= n && i < 2 * f.width; ++i) v = v * 10 + nibble(p, i);
  v /= std::pow(10.0, f.places);
  return (nibble(p, 0) & kDecimalNegative) ? -v : v;
}

void store_decimal(const FieldDecl& f, uint8_t* p, double v) {
  int n = f.digits + f.places;
  std::memset(p, 0, f.width);
  if (std::isnan(v)) return;
  bool negative = v < 0;
  double scaled = std::round(std::fabs(v) * std::pow(10.0, f.places));
  double limit = std::pow(10.0, n) - 1;
  if (scaled > limit) scaled = limit;
  if (scaled == 0) negative = false;
  set_nibble(p, 0, negative ? kDecimalNegative : 0);
  for (int i = n; i >= 1; --i) {
    if (i < 2 * f.width) set_nibble(p, i, static_cast<int>(std::fmod(scaled, 10.0)));
    scaled = std::floor(scaled / 10);
  }
}

}  // namespace

RecordBuffer::RecordBuffer(const FileDecl& decl)
    : decl_(&decl), bytes_(decl.data_length, 0), cleared_(decl.data_length, 0) {
  fill(cleared_.data(), 0);
  bytes_ = cleared_;
  std::vector<bool> covered(decl.data_length, false);
  for (const FieldDecl& f : decl.fields)
    for (size_t i = f.offset; i < size_t(f.offset) + f.width && i < covered.size(); ++i)
      covered[i] = true;
  fields_cover_all_ = std::find(covered.begin(), covered.end(), false) == covered.end();
}

void RecordBuffer::clear(int direction) {
  // The plain clear is the common one (before every lookup by key): a copy of the image
  // made once. Bytes between fields, if a layout had any, keep their value as before.
  if (direction == 0 && fields_cover_all_) {
    std::memcpy(bytes_.data(), cleared_.data(), bytes_.size());
    return;
  }
  fill(bytes_.data(), direction);
}

void RecordBuffer::fill(uint8_t* out, int direction) const {
  for (size_t i = 0; i < decl_->fields.size(); ++i) {
    const FieldDecl& f = decl_->fields[i];
    uint8_t* p = out + f.offset;
    switch (f.type) {
      case FieldType::String:
        std::memset(p, direction == 0 ? kSpace : direction < 0 ? 0x00 : 0xFF, f.width);
        break;
      case FieldType::Long:
        put_i32(p, direction == 0  ? 0
                   : direction < 0 ? std::numeric_limits<int32_t>::min()
                                   : std::numeric_limits<int32_t>::max());
        break;
      case FieldType::Real:
        put_f64(p, direction == 0  ? 0.0
                   : direction < 0 ? std::numeric_limits<double>::lowest()
                                   : std::numeric_limits<double>::max());
        break;
      case FieldType::Decimal:
        store_decimal(f, p, direction == 0 ? 0.0 : (direction < 0 ? -1 : 1) * 1e300);
        break;
    }
  }
}

std::string RecordBuffer::get_string(int field) const {
  const FieldDecl& f = decl_->fields[static_cast<size_t>(field)];
  return std::string(reinterpret_cast<const char*>(bytes_.data() + f.offset), f.width);
}

void RecordBuffer::set_string(int field, std::string_view value) {
  const FieldDecl& f = decl_->fields[static_cast<size_t>(field)];
  uint8_t* p = bytes_.data() + f.offset;
  size_t n = value.size() < f.width ? value.size() : f.width;
  std::memcpy(p, value.data(), n);
  std::memset(p + n, kSpace, f.width - n);
}

double RecordBuffer::get_number(int field) const {
  const FieldDecl& f = decl_->fields[static_cast<size_t>(field)];
  const uint8_t* p = bytes_.data() + f.offset;
  switch (f.type) {
    case FieldType::Long: return get_i32(p);
    case FieldType::Real: return get_f64(p);
    case FieldType::Decimal: return load_decimal(f, p);
    case FieldType::String: break;
  }
  // A string read as a number: its leading numeric text, as the runtime's conversions do.
  return std::strtod(get_string(field).c_str(), nullptr);
}

void RecordBuffer::set_number(int field, double value) {
  const FieldDecl& f = decl_->fields[static_cast<size_t>(field)];
  uint8_t* p = bytes_.data() + f.offset;
  switch (f.type) {
    case FieldType::Long: put_i32(p, to_long(value)); return;
    case FieldType::Real: put_f64(p, value); return;
    case FieldType::Decimal: store_decimal(f, p, value); return;
    case FieldType::String: break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  set_string(field, text);
}

void MemoBuffer::set_text(std::string_view t) {
  size_t n = t.size() < text_.size() ? t.size() : text_.size();
  text_.replace(0, n, t.substr(0, n));
  text_.replace(n, text_.size() - n, text_.size() - n, ' ');
}

}  // namespace corvane::storage
