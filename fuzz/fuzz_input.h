// Fuzz inputs for the storage fuzzers, shared by the targets and the seed maker.
//
// key_file_fuzz: the whole input is a SUBJECT.K01 key file.
// data_file_fuzz: byte 0 picks the file (mod 6); bytes 1-4 give n, the length of the data
// file (little-endian); then n bytes of data file, and the rest is the memo file (or the
// key file, for a file without a memo).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace corvane::fuzz {

inline constexpr size_t kDataLengthAt = 1, kDataAt = 5;

struct DataInput {
  int file = 0;
  std::vector<uint8_t> data, second;
};

inline DataInput split_data_input(const uint8_t* p, size_t n) {
  DataInput in;
  if (n < kDataAt) return in;
  in.file = p[0] % 6;
  size_t len = get32(p + 1);
  len = std::min(len, n - kDataAt);
  in.data.assign(p + kDataAt, p + kDataAt + len);
  in.second.assign(p + kDataAt + len, p + n);
  return in;
}

inline std::vector<uint8_t> join_data_input(int file, const std::vector<uint8_t>& data,
                                            const std::vector<uint8_t>& second) {
  std::vector<uint8_t> out{uint8_t(file)};
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(data.size() >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

}  // namespace corvane::fuzz
