// Key values: each component of the key in declaration order, exactly its field's width,
// encoded so that comparing the bytes as unsigned numbers gives the order of the values.
//
//   string   the field's bytes; a-z folded to A-Z when the key is case-insensitive (0x20)
//   long     the 4 bytes big-endian, sign bit inverted (first byte XOR 0x80)
//   real     sign clear: the 8 bytes big-endian with the sign bit set;
//            sign set: all 8 bytes inverted, big-endian
//   decimal  the stored packed bytes; positive (first bit clear): first bit set;
//            negative: every byte inverted
#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/text.h"
#include "storage/key_file.h"

namespace corvane::storage {
namespace {

constexpr uint8_t kSignBit = 0x80;

// Case folding of a key's string bytes by table: a-z become A-Z, every other byte stays.
// One load per byte, with no branch on the byte's value.
constexpr std::array<uint8_t, 256> make_fold() {
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = uint8_t(ascii_upper(char(c)));
  return t;
}
constexpr std::array<uint8_t, 256> kFold = make_fold();

}  // namespace

std::string encode_key(const FileDecl& file, const uint8_t* rec) {
  std::string out;
  encode_key(file, rec, &out);
  return out;
}

void encode_key(const FileDecl& file, const uint8_t* rec, std::string* out) {
  const KeyDecl& key = file.key;
  size_t total = 0;
  for (unsigned c = 0; c < key.component_count; ++c) total += file.fields[key.components[c]].width;
  out->resize(total);
  auto* o = reinterpret_cast<uint8_t*>(out->data());
  const bool fold = key.flags & keyflag::kCaseInsensitive;
  for (unsigned c = 0; c < key.component_count; ++c) {
    const FieldDecl& f = file.fields[key.components[c]];
    const uint8_t* p = rec + f.offset;
    switch (f.type) {
      case FieldType::String:
        if (fold)
          for (unsigned i = 0; i < f.width; ++i) o[i] = kFold[p[i]];
        else std::memcpy(o, p, f.width);
        break;
      case FieldType::Long:
        o[0] = uint8_t(p[3] ^ kSignBit);
        o[1] = p[2];
        o[2] = p[1];
        o[3] = p[0];
        break;
      case FieldType::Real: {
        uint64_t u = get64(p);
        u = (u >> 63) ? ~u : (u | uint64_t(1) << 63);
        for (int i = 0; i < 8; ++i) o[i] = uint8_t(u >> (8 * (7 - i)));
        break;
      }
      case FieldType::Decimal: {
        bool negative = p[0] & kSignBit;
        for (unsigned i = 0; i < f.width; ++i) {
          uint8_t b = negative ? uint8_t(~p[i]) : p[i];
          if (i == 0 && !negative) b |= kSignBit;
          o[i] = b;
        }
        break;
      }
    }
    o += f.width;
  }
}

bool blank_key(const FileDecl& file, const uint8_t* rec) {
  const KeyDecl& key = file.key;
  for (unsigned c = 0; c < key.component_count; ++c) {
    const FieldDecl& f = file.fields[key.components[c]];
    const uint8_t* p = rec + f.offset;
    switch (f.type) {
      case FieldType::String:
        for (unsigned i = 0; i < f.width; ++i)
          if (p[i] != ' ') return false;
        break;
      case FieldType::Long:
        if (p[0] | p[1] | p[2] | p[3]) return false;
        break;
      case FieldType::Real: {
        const double d = get_f64(p);
        if (!(d == 0.0)) return false;  // -0.0 counts as zero too; NaN does not
        break;
      }
      case FieldType::Decimal:
        // Zero whatever its sign nibble: every digit nibble is 0.
        if (p[0] & 0x0F) return false;
        for (unsigned i = 1; i < f.width; ++i)
          if (p[i]) return false;
        break;
    }
  }
  return true;
}

}  // namespace corvane::storage
