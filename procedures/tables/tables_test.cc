// The six table descriptions agree with their screens: the bar is the field the loop takes
// for it, the table rows have one copy per page entry, and the area that BLANK and SCROLL
// act on is what the copies and the bar cover.
#include <gtest/gtest.h>

#include "procedures/tables/tables.h"

namespace corvane::tables {
namespace {

TEST(TableDescriptions, AgreeWithTheirScreens) {
  for (const TableDesc* d : kAllTables) {
    SCOPED_TRACE(testing::Message() << "table of file " << int(d->file));
    const auto& items = d->screen->items;
    int fields = 0, point_field = 0;
    const screen::Item* point = nullptr;
    const screen::Item* rows = nullptr;
    for (const screen::Item& i : items) {
      if (i.is_field()) ++fields;
      if (i.kind == screen::Kind::Point) {
        point_field = fields;
        point = &i;
        ASSERT_GE(i.owner, 0);
        rows = &items[static_cast<size_t>(i.owner)];
      }
    }
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point_field, d->binding == Binding::SubjectList ? 3 : 4);
    EXPECT_EQ(fields, point_field) << "the bar is the last field";
    EXPECT_EQ(point->esc_target, -1);
    EXPECT_EQ(rows->kind, screen::Kind::Repeat);
    EXPECT_EQ(rows->row_index.kind, screen::Var::Kind::Local);
    EXPECT_EQ(rows->first_field, point_field);
    EXPECT_EQ(rows->down, d->page_size);
    EXPECT_EQ(d->area_rows, rows->down * point->rows);
    EXPECT_EQ(d->area_cols, point->cols);
    // Every item a repeat group owns follows it directly.
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].kind != screen::Kind::Repeat) continue;
      for (size_t k = 1; k <= items[i].owned; ++k) {
        ASSERT_LT(i + k, items.size());
        EXPECT_EQ(items[i + k].owner, static_cast<int16_t>(i));
      }
    }
  }
}

}  // namespace
}  // namespace corvane::tables
