// The bytes of a memo file (CONTACTS.MEM, HISTORY.MEM), the one home of its layout.
//
//   header:  0 2 signature 4D 33    2 4 head of the chain of free blocks (0 = none)
//   block k (from 1) at 6 + 256 x (k - 1):  0 4 next block (0 = last), 4 252 text
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::storage {

inline constexpr size_t kMemoHeaderSize = 6;
inline constexpr size_t kMemoBlockSize = 256;
inline constexpr size_t kMemoBlockText = 252;
inline constexpr uint16_t kMemoSignature = 0x334D;
inline constexpr size_t kMemoFreeHeadAt = 2;  // in the header
inline constexpr size_t kMemoNextSize = 4;    // a block's link before its text

}  // namespace corvane::storage
