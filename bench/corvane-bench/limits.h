// The machine's own limits for the bench's figures, measured in the same run: what the
// fastest possible program would take on this machine at N records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::bench {

struct MachineLimits {
  // An in-memory sorted vector of the N subject names with their record numbers, and the
  // records' 552-byte copies: one lookup and its copy; a lookup and the copies of a page of
  // 15 in key order; one record of a walk of the whole vector in key order with its copy.
  double point_lookup_us = 0, page_scroll_us = 0, ordered_scan_us = 0;
  double fdatasync_us = 0;  // one 512-byte write and fdatasync, the median of a few
};

// Measures the in-memory limits at n records and one fdatasync in dir.
MachineLimits measure_limits(uint64_t n, const std::string& dir);

// The seconds `cat` takes to read the files (whole, in order, in 128 KiB reads) and to
// write `out_bytes` to a new file in dir (removed again).
double cat_seconds(const std::vector<std::string>& files, uint64_t out_bytes,
                   const std::string& dir, uint64_t* read_bytes);

// A double a child process sets and its parent reads once it has ended.
class SharedFigure {
 public:
  SharedFigure();
  ~SharedFigure();
  SharedFigure(const SharedFigure&) = delete;
  SharedFigure& operator=(const SharedFigure&) = delete;
  double& value() { return *value_; }

 private:
  double* value_;
};

}  // namespace corvane::bench
