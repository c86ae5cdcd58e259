// The one little-endian byte coder of the file formats: every number in a data, memo or key
// file is stored least significant byte first, whatever the machine.
//
// REQUIRES: p points at (at least) as many bytes as the width in the name.
#pragma once

#include <bit>
#include <cstdint>

namespace corvane {

constexpr uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
constexpr uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }

constexpr void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
constexpr void put32(uint8_t* p, uint32_t v) {
  put16(p, uint16_t(v));
  put16(p + 2, uint16_t(v >> 16));
}
constexpr void put64(uint8_t* p, uint64_t v) {
  put32(p, uint32_t(v));
  put32(p + 4, uint32_t(v >> 32));
}

// Signed 32-bit numbers are two's complement; reals are IEEE 754 doubles.
constexpr int32_t get_i32(const uint8_t* p) { return std::bit_cast<int32_t>(get32(p)); }
constexpr void put_i32(uint8_t* p, int32_t v) { put32(p, std::bit_cast<uint32_t>(v)); }
constexpr double get_f64(const uint8_t* p) { return std::bit_cast<double>(get64(p)); }
constexpr void put_f64(uint8_t* p, double v) { put64(p, std::bit_cast<uint64_t>(v)); }

}  // namespace corvane
