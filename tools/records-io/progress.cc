/*
 * Rewrites one standard error line in place until done() fills and ends it.
 */
#include "tools/records-io/progress.h"

#include <cstdio>

namespace corvane::records_io {

namespace {
constexpr int kBarWidth = 40;
}

void Progress::draw() {
  if (!on_) return;
  // on_ implies total_ > 0, so the division holds; 20 of 80 fills 10 cells.
  int filled = int(done_ * kBarWidth / total_);
  std::string bar(size_t(filled), '#');
  bar.append(size_t(kBarWidth - filled), '.');
  // Padding to eight columns wipes what a longer label left.
  std::fprintf(stderr, "\r[%s] %3u%% %-8s", bar.c_str(), unsigned(done_ * 100 / total_),
               label_.c_str());
  std::fflush(stderr);
}

void Progress::done() {
  if (!on_) return;
  done_ = total_;
  label_.clear();
  draw();
  std::fputc('\n', stderr);
}

}  // namespace corvane::records_io
