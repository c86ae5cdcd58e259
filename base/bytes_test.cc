#include "base/bytes.h"

#include <gtest/gtest.h>

#include <array>

namespace corvane {
namespace {

// Each value against its bytes as they lie in a file; reading gives the value back.
TEST(Bytes, NumbersAgainstTheirFileBytes) {
  using B = std::array<uint8_t, 8>;
  B b{};
  put16(b.data(), 0x4333);
  EXPECT_EQ(b, (B{0x33, 0x43}));
  EXPECT_EQ(get16(b.data()), 0x4333);

  b = {};
  put32(b.data(), 0xDEADBEEF);
  EXPECT_EQ(b, (B{0xEF, 0xBE, 0xAD, 0xDE}));
  EXPECT_EQ(get32(b.data()), 0xDEADBEEFu);

  put_i32(b.data(), -2);
  EXPECT_EQ(b, (B{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(get_i32(b.data()), -2);

  put64(b.data(), 0x0102030405060708);
  EXPECT_EQ(b, (B{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(get64(b.data()), 0x0102030405060708u);

  put_f64(b.data(), 1.0);  // 3FF0 0000 0000 0000
  EXPECT_EQ(b, (B{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(get_f64(b.data()), 1.0);
}

// Only the named bytes are touched.
TEST(Bytes, WritesStayWithinTheirWidth) {
  std::array<uint8_t, 6> b;
  b.fill(0xAA);
  put32(b.data() + 1, 0);
  EXPECT_EQ(b, (std::array<uint8_t, 6>{0xAA, 0, 0, 0, 0, 0xAA}));
}

}  // namespace
}  // namespace corvane
