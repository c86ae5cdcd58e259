// The page table behind a browse table: the rows on display, at most one page of them.
//
// Entry k (from 1) is shown on copy k of the screen's table rows. A row entry keeps the
// values its row shows, the key fields needed to find its record again and the record
// number. The list may hold one entry beyond the page for a moment: the fetch routines add
// a row and then drop the one that fell off the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace corvane::tables {

// One value of a row: string fields use text, numeric fields number.
struct RowValue {
  std::string text;
  double number = 0;
};

struct RowEntry {
  std::vector<RowValue> values;  // parallel to the table's row fields
  std::string extra;             // what a table keeps beyond its fields (age text, memo)
  int32_t record = 0;            // record number, 0 for none
};

class PageTable {
 public:
  void clear() {
    rows_.clear();
    last_got_ = 0;
  }
  size_t count() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // Entry n (from 1), remembered as the entry last got; a position outside 1..count gets
  // nothing (null) and forgets the entry last got.
  const RowEntry* get(size_t n);
  // Adds at the end, or inserts at position n (from 1; later entries move down). A position
  // beyond the end adds at the end.
  void add(const RowEntry& row) { rows_.push_back(row); }
  void insert(size_t n, const RowEntry& row);
  // Deletes the entry last got (later entries move up); nothing when none was got.
  void remove_last_got();

 private:
  std::deque<RowEntry> rows_;
  size_t last_got_ = 0;  // 1-based, 0 none
};

}  // namespace corvane::tables
