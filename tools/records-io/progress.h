// A progress bar on standard error for the tools' long runs, drawn only when standard error
// is a terminal and redrawn at most once per percent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::records_io {

class Progress {
 public:
  // on: draw at all (the tools pass whether standard error is a terminal).
  Progress(bool on, uint64_t total) : on_(on && total > 0), total_(total) {}
  void label(std::string_view l) {
    label_ = l;
    draw();
  }
  // Past the total (an input that grew while it was read) shows as the total.
  void at(uint64_t done) {
    if (!on_) return;
    done = done < total_ ? done : total_;
    unsigned pct = unsigned(done * 100 / total_);
    if (pct != shown_) {
      shown_ = pct;
      done_ = done;
      draw();
    }
  }
  // Ends the bar's line.
  void done();

 private:
  void draw();
  bool on_;
  uint64_t total_, done_ = 0;
  unsigned shown_ = 0;
  std::string label_;
};

}  // namespace corvane::records_io
