// Opening, drawing and closing screens; placement; colours; display fields; SCROLL.
#include <gtest/gtest.h>

#include "screen/layer_internal.h"
#include "screen/screen.h"
#include "tests/support/harness.h"

namespace corvane::screen {
namespace {

using testing::attr_at;
using testing::Harness;
using testing::row_text;

TEST(Colour, ReverseKeepsIntensityAndBlink) {
  EXPECT_EQ(reverse(0x0F), 0x78);
  EXPECT_EQ(reverse(0x0E), 0x68);
  EXPECT_EQ(reverse(0x70), 0x07);
  EXPECT_EQ(reverse(0x8F), 0xF8);
}

TEST(TextCoding, RunsAndTransparentCells) {
  EXPECT_EQ(decode_text("\xC9\xFF\xCD\x04\xBB"), "\xC9\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(decode_text(std::string_view("\xBA\xFF\x00\x02\xBA", 5)),
            std::string("\xBA\0\0\xBA", 4));
  EXPECT_EQ(decode_text("AB\xFF"), "AB\xFF");  // a cut-off run stands for itself
  EXPECT_EQ(choice_text("Quit  "), "Quit");
}

struct PlaceCase {
  int out_row, out_col, out_width, height, width, row, col;
  int want_row, want_col;
};

TEST(Placement, WindowRule) {
  const PlaceCase cases[] = {
      {15, 10, 5, 14, 40, 0, 0, 1, 15},   // does not fit below, fits above
      {5, 10, 5, 14, 40, 0, 0, 6, 15},    // below, right of the field
      {12, 10, 5, 14, 40, 0, 0, 6, 15},   // neither: centred
      {12, 60, 10, 5, 80, 0, 0, 13, 1},   // 80 wide: column 1
      {7, 63, 0, 18, 48, 3, 17, 3, 17},   // explicit position (main menu)
      {1, 1, 80, 21, 76, 0, 0, 2, 3},     // title after the whole screen was blanked
      {10, 70, 8, 5, 30, 0, 0, 11, 41},   // not right of the field: ends at its column
      {10, 20, 50, 5, 30, 0, 0, 11, 26},  // not right, column below width: centred
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.out_row) + "," + std::to_string(c.out_col));
    Placement p = place_window(c.out_row, c.out_col, c.out_width, c.height, c.width, c.row, c.col);
    EXPECT_EQ(p.row, c.want_row);
    EXPECT_EQ(p.col, c.want_col);
  }
}

TEST(Placement, HelpBesideTheField) {
  EXPECT_EQ(place_help(5, 10, 20, 8, 30).row, 6);
  EXPECT_EQ(place_help(5, 10, 20, 8, 30).col, 30);
  EXPECT_EQ(place_help(20, 60, 10, 8, 30).row, 12);  // above
  EXPECT_EQ(place_help(20, 60, 10, 8, 30).col, 30);  // left of it
  EXPECT_EQ(place_help(4, 10, 60, 22, 30).row, 2);   // centred: 13 - 11
  EXPECT_EQ(place_help(4, 10, 60, 22, 30).col, 26);  // centred: 41 - 15
}

// A framed 6 x 20 window: yellow label area, a display field, a frame side coded with
// transparent cells over a text drawn before it.
constexpr Item kFramed[] = {
    area(2, 2, 1, 18, 0x0E),
    text(1, 1, "\xC9\xFF\xCD\x12\xBB"),
    text(2, 3, "Name:"),
    text(2, 1, "\xBA\xFF\x00\x12\xBA"),
    display(2, 9, 6).id(1),
    text(6, 1, "\xC8\xFF\xCD\x12\xBC"),
    stop(3, 2),
};
constexpr ScreenDesc kFramedDesc{opt::kStandard, 0x0F, 6, 20, 5, 10, {}, kFramed};
constexpr ScreenDesc kPlacedDesc{opt::kStandard, 0x0F, 6, 20, 0, 0, {}, kFramed};

TEST(Open, DrawsInOrderAndClosingRestores) {
  Harness h;
  Runtime& rt = *h.rt;
  for (auto& c : rt.cells.cells) c = {'.', 0x07};
  const platform::CellGrid before = rt.cells;
  {
    auto g = rt.screen.open(kFramedDesc);
    EXPECT_EQ(rt.screen.depth(), 1u);
    EXPECT_EQ(row_text(rt.cells, 5, 9, 22),
              ".\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB.");
    EXPECT_EQ(row_text(rt.cells, 6, 10, 20), "\xBA Name:            \xBA");
    EXPECT_EQ(attr_at(rt.cells, 6, 10), 0x0F);  // frame outside the area
    EXPECT_EQ(attr_at(rt.cells, 6, 12), 0x0E);  // label from the area
    EXPECT_EQ(row_text(rt.cells, 7, 10, 20), std::string(20, ' '));
    EXPECT_EQ(attr_at(rt.cells, 7, 10), 0x0F);
    rt.screen.assign(1, std::string_view("SMITHSON"));
    EXPECT_EQ(row_text(rt.cells, 6, 18, 7), "SMITHS ");
    EXPECT_EQ(attr_at(rt.cells, 6, 18), 0x0E);
    rt.screen.assign(1, std::string_view("LEE"));
    EXPECT_EQ(row_text(rt.cells, 6, 18, 7), "LEE    ");
    EXPECT_EQ(rt.screen.ROW(1), 7);
    EXPECT_EQ(rt.screen.COL(1), 11);
  }
  EXPECT_EQ(rt.screen.depth(), 0u);
  EXPECT_EQ(testing::dump_text(rt.cells), testing::dump_text(before));
  EXPECT_EQ(testing::dump_attrs(rt.cells), testing::dump_attrs(before));
}

TEST(Open, StackedScreensComeBackFromSavedCells) {
  Harness h;
  Runtime& rt = *h.rt;
  auto outer = rt.screen.open(kFramedDesc);
  rt.screen.assign(1, std::string_view("OUTER"));
  const platform::CellGrid drawn = rt.cells;
  {
    rt.screen.note_output(5, 12, 3);
    auto inner = rt.screen.open(kPlacedDesc);
    EXPECT_EQ(rt.screen.depth(), 2u);
    EXPECT_EQ(row_text(rt.cells, 6, 15, 1), "\xC9");  // placed below the output position
  }
  EXPECT_EQ(testing::dump_text(rt.cells), testing::dump_text(drawn));
  EXPECT_EQ(row_text(rt.cells, 6, 18, 5), "OUTER");
}

// A table: three rows of a repeat group with a row index, a display field and a point field.
constexpr Item kTable[] = {
    area(2, 1, 3, 20, 0x70),
    repeat(2, 1, 3, 1, Var::Local(0), 2, 2, 2),
    display(2, 2, 10).in(1).id(7),
    point(2, 1, 1, 20, Var::Local(0)).in(1),
    text(1, 1, "ROWS"),
};
constexpr ScreenDesc kTableDesc{opt::kStandard, 0x0F, 5, 20, 1, 1, {}, kTable};

TEST(Open, RepeatGroupRowsAndRowIndex) {
  Harness h;
  Runtime& rt = *h.rt;
  int32_t row = 0;
  auto g = rt.screen.open(kTableDesc, {&row});
  rt.screen.assign(7, std::string_view("FIRST"));  // row index 0 writes the first row
  row = 3;
  rt.screen.assign(7, std::string_view("THIRD"));
  row = 9;
  rt.screen.assign(7, std::string_view("AGAIN"));  // beyond the copies: the first row
  EXPECT_EQ(row_text(rt.cells, 2, 2, 10), "AGAIN     ");
  EXPECT_EQ(row_text(rt.cells, 3, 2, 10), std::string(10, ' '));
  EXPECT_EQ(row_text(rt.cells, 4, 2, 10), "THIRD     ");
  EXPECT_EQ(attr_at(rt.cells, 4, 2), 0x70);
  row = 2;
  EXPECT_EQ(rt.screen.ROW(1), 3);
  EXPECT_EQ(rt.screen.ROWS(1), 1);
}

TEST(Scroll, ColoursTravelWithCharacters) {
  Harness h;
  Runtime& rt = *h.rt;
  for (int r = 1; r <= 4; ++r) rt.cells.at(r, 1) = {uint8_t('0' + r), uint8_t(r)};
  rt.screen.SCROLL(1, 1, 4, 1, 1);
  EXPECT_EQ(row_text(rt.cells, 1, 1, 1), "2");
  EXPECT_EQ(attr_at(rt.cells, 1, 1), 2);
  EXPECT_EQ(row_text(rt.cells, 4, 1, 1), " ");
  rt.screen.SCROLL(1, 1, 4, 1, -2);
  EXPECT_EQ(row_text(rt.cells, 3, 1, 1), "2");
  EXPECT_EQ(attr_at(rt.cells, 3, 1), 2);
  EXPECT_EQ(row_text(rt.cells, 1, 1, 2), "  ");
  rt.screen.SCROLL(1, 1, 4, 1, 0);  // 0 counts as 1
  EXPECT_EQ(row_text(rt.cells, 2, 1, 1), "2");
}

}  // namespace
}  // namespace corvane::screen
