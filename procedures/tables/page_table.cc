/*
 * Hands out a browse table's rows by position from 1 and deletes the one handed out last, so a
 * removal needs a successful get before it.
 */
#include "procedures/tables/page_table.h"

namespace corvane::tables {

const RowEntry* PageTable::get(size_t n) {
  if (n < 1 || n > rows_.size()) {
    last_got_ = 0;
    return nullptr;
  }
  last_got_ = n;
  return &rows_[n - 1];
}

void PageTable::insert(size_t n, const RowEntry& row) {
  if (n < 1) n = 1;
  if (n > rows_.size()) {
    rows_.push_back(row);
    return;
  }
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(n - 1), row);
}

void PageTable::remove_last_got() {
  if (last_got_ == 0 || last_got_ > rows_.size()) return;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(last_got_ - 1));
  // Cleared so that a second call deletes nothing.
  last_got_ = 0;
}

}  // namespace corvane::tables
