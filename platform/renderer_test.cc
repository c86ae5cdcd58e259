#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace corvane::platform {
namespace {

// A terminal that understands what the renderer sends, to check the picture it ends with. It
// may be larger than the screen, which then shows at its top left. Like the usual terminals,
// it fills the rows a scroll or a line insertion blanks with the colour in force.
class ModelTerminal {
 public:
  static constexpr char32_t kDecMark = 0x100000;  // a DEC line-drawing glyph: mark + ASCII byte

  struct ModelCell {
    char32_t ch = U' ';
    std::string sgr = "0";
    bool operator==(const ModelCell&) const = default;
  };

  explicit ModelTerminal(int rows = kRows, int cols = kCols)
      : rows_(rows), cols_(cols), bottom_(rows), cells_(static_cast<size_t>(rows * cols)) {}

  void feed(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b') {
        i = escape(s, i);
      } else {
        i = text(s, i);
      }
    }
  }

  const ModelCell& at(int r, int c) const {
    return cells_[static_cast<size_t>((r - 1) * cols_ + (c - 1))];
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int row = 1, col = 1;
  bool cursor_visible = true;
  int cursor_style = 0;
  int scrolls = 0;  // SU, SD, IL and DL received

 private:
  ModelCell& cell(int r, int c) { return cells_[static_cast<size_t>((r - 1) * cols_ + (c - 1))]; }

  size_t escape(std::string_view s, size_t i) {
    if (s.substr(i, 3) == "\x1b(0") {
      dec_ = true;
      return i + 3;
    }
    if (s.substr(i, 3) == "\x1b(B") {
      dec_ = false;
      return i + 3;
    }
    if (s.substr(i, 2) == "\x1b[") {
      size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      if (j == s.size()) {
        ADD_FAILURE() << "unfinished CSI at " << i;
        return j;
      }
      const std::string params(s.substr(i + 2, j - i - 2));
      csi(params, s[j]);
      return j + 1;
    }
    ADD_FAILURE() << "unexpected escape at " << i;
    return i + 2;
  }

  // The numbers of a CSI sequence; missing ones are `fallback`.
  static std::vector<int> numbers(const std::string& p, size_t count, int fallback) {
    std::vector<int> out;
    size_t at = 0;
    while (out.size() < count) {
      const size_t end = std::min(p.find(';', at), p.size());
      out.push_back(end > at ? std::stoi(p.substr(at, end - at)) : fallback);
      at = end + 1;
    }
    return out;
  }

  // Moves the rows top..bottom up by n (down when negative), blanking those left behind.
  void shift(int top, int bottom, int n) {
    const int height = bottom - top + 1;
    const int k = std::min(std::abs(n), height);
    std::vector<ModelCell> band(cells_.begin() + (top - 1) * cols_,
                                cells_.begin() + bottom * cols_);
    for (int r = 0; r < height; ++r) {
      const int from = n > 0 ? r + k : r - k;
      for (int c = 1; c <= cols_; ++c) {
        cell(top + r, c) = from >= 0 && from < height
                               ? band[static_cast<size_t>(from * cols_ + c - 1)]
                               : ModelCell{U' ', sgr_};
      }
    }
    ++scrolls;
  }

  void csi(const std::string& p, char final) {
    if (final == 'H') {
      const auto n = numbers(p, 2, 1);
      EXPECT_TRUE(n[0] >= 1 && n[0] <= rows_ && n[1] >= 1 && n[1] <= cols_) << p;
      row = n[0];
      col = n[1];
    } else if (final == 'C') {
      col = std::min(cols_, col + numbers(p, 1, 1)[0]);
    } else if (final == 'J' && p == "2") {
      for (ModelCell& c : cells_) c = ModelCell{U' ', sgr_};
    } else if (final == 'm') {
      sgr_ = p;
    } else if (final == 'l' && p == "?25") {
      cursor_visible = false;
    } else if (final == 'h' && p == "?25") {
      cursor_visible = true;
    } else if (final == 'q') {
      cursor_style = std::stoi(p);
    } else if (final == 'r') {
      const auto n = numbers(p, 2, 0);
      top_ = n[0] == 0 ? 1 : n[0];
      bottom_ = n[1] == 0 ? rows_ : n[1];
      EXPECT_TRUE(top_ < bottom_ && bottom_ <= rows_) << "region " << p;
      row = col = 1;  // DECSTBM sends the cursor home
    } else if (final == 'S' || final == 'T') {
      const int n = numbers(p, 1, 1)[0];
      shift(top_, bottom_, final == 'S' ? n : -n);
    } else if (final == 'M' || final == 'L') {
      // DL and IL act from the cursor's row to the bottom of the region, if it is inside.
      EXPECT_TRUE(row >= top_ && row <= bottom_) << "DL/IL outside the region";
      const int n = numbers(p, 1, 1)[0];
      shift(row, bottom_, final == 'M' ? n : -n);
      col = 1;
    } else {
      ADD_FAILURE() << "unexpected CSI " << p << final;
    }
  }

  size_t text(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t u = c;
    size_t n = 1;
    if (c >= 0xE0) {
      u = c & 0x0F;
      n = 3;
    } else if (c >= 0xC0) {
      u = c & 0x1F;
      n = 2;
    }
    for (size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (dec_ && u >= 0x5F && u <= 0x7E) u += kDecMark;
    ModelCell& target = cell(row, col);
    target.ch = u;
    target.sgr = sgr_;
    if (col < cols_) ++col;  // autowrap is off
    return i + n;
  }

  int rows_, cols_;
  int top_ = 1, bottom_;  // scroll region
  std::vector<ModelCell> cells_;
  std::string sgr_ = "0";
  bool dec_ = false;
};

char32_t expected_glyph(uint8_t ch, Charset cs) {
  if (cs == Charset::Utf8) return cp437_to_unicode(ch);
  const NarrowGlyph g = cp437_narrow(ch, cs == Charset::DecGraphics);
  return static_cast<unsigned char>(g.ch) + (g.dec_graphics ? ModelTerminal::kDecMark : 0);
}

// The model shows the grid at its top left, and nothing but plain blanks elsewhere.
void expect_shows(const ModelTerminal& m, const CellGrid& g, const Renderer& r, Charset cs) {
  for (int row = 1; row <= m.rows(); ++row) {
    for (int col = 1; col <= m.cols(); ++col) {
      if (row > kRows || col > kCols) {
        ASSERT_EQ(m.at(row, col), ModelTerminal::ModelCell{})
            << "outside the screen at " << row << "," << col;
        continue;
      }
      const Cell& c = g.at(row, col);
      ASSERT_EQ(m.at(row, col).ch, expected_glyph(c.ch, cs)) << row << "," << col;
      ASSERT_EQ(m.at(row, col).sgr, r.sgr(c.attr)) << row << "," << col;
    }
  }
}

// A row of a table window: frame characters at both ends and between them letters and a
// colour of its own.
void table_row(CellGrid& g, int row, int id) {
  g.at(row, 1) = g.at(row, kCols) = Cell{0xBA, 0x1F};
  for (int c = 2; c < kCols; ++c) {
    g.at(row, c) = Cell{static_cast<uint8_t>('A' + (id * 7 + c) % 26),
                        static_cast<uint8_t>(0x10 + id % 7 + 1)};
  }
}

// Rows top..bottom of `g` moved up by `lines` (down when negative); the rows left behind get
// new content.
CellGrid shifted(const CellGrid& g, int top, int bottom, int lines) {
  CellGrid out = g;
  for (int r = top; r <= bottom; ++r) {
    const int from = r + lines;
    if (from >= top && from <= bottom) {
      std::copy_n(&g.at(from, 1), kCols, &out.at(r, 1));
    } else {
      table_row(out, r, 500 + r);
    }
  }
  return out;
}

constexpr Scrolling kAllScrolling[] = {Scrolling::Off, Scrolling::ScrollUpDown,
                                       Scrolling::InsertDelete};

TEST(Renderer, FramesAndTheirDifferencesRebuildEveryGrid) {
  // Random cells, random bands of rows moved, blank bands, redraws; the cursor anywhere; on a
  // terminal larger than the screen.
  std::mt19937 rng(80);
  for (Scrolling scrolling : kAllScrolling) {
    for (Charset cs : {Charset::Utf8, Charset::DecGraphics, Charset::Ascii}) {
      Renderer r({cs, true, scrolling});
      ModelTerminal m(kRows + 3, kCols + 7);
      CellGrid g;
      for (int frame = 0; frame < 40; ++frame) {
        const int kind = frame == 0 ? 0 : static_cast<int>(rng() % 5);
        if (kind == 0) {
          for (Cell& c : g.cells)
            c = Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
        } else if (kind == 1 || kind == 2) {
          const int top = 1 + static_cast<int>(rng() % (kRows - 1));
          const int bottom = top + 1 + static_cast<int>(rng() % (kRows - top));
          const int lines = (1 + static_cast<int>(rng() % (bottom - top))) * (kind == 1 ? 1 : -1);
          g = shifted(g, top, bottom, lines);
        } else if (kind == 3) {
          const int top = 1 + static_cast<int>(rng() % kRows);
          for (int row = top; row <= std::min(kRows, top + 4); ++row)
            for (int c = 1; c <= kCols; ++c) g.at(row, c) = Cell{};
        } else if (rng() % 2) {
          r.invalidate();
        }
        for (int k = 0; k < 10; ++k) {
          g.cells[rng() % g.cells.size()] =
              Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
        }
        const CursorState cursor{1 + static_cast<int>(rng() % kRows),
                                 1 + static_cast<int>(rng() % kCols),
                                 static_cast<CursorShape>(rng() % 3)};
        m.feed(r.frame(g, cursor));
        expect_shows(m, g, r, cs);
        EXPECT_EQ(m.cursor_visible, cursor.shape != CursorShape::Hidden);
        if (cursor.shape != CursorShape::Hidden) {
          EXPECT_EQ(m.row, cursor.row);
          EXPECT_EQ(m.col, cursor.col);
        }
      }
      if (scrolling == Scrolling::Off) EXPECT_EQ(m.scrolls, 0);
      else EXPECT_GT(m.scrolls, 0);
    }
  }
}

TEST(Renderer, MovedBandsOfRowsAreScrolled) {
  const struct {
    int top, bottom, lines;
  } cases[] = {
      {5, 19, 1},               // a table's rows up by one: Down past the bottom row
      {5, 19, -1},              // and down by one
      {5, 19, 3},  {1, 25, 4},  // the whole screen
      {1, 12, -5},              // from the first row
      {14, 25, 2},              // to the last
  };
  for (Scrolling scrolling : {Scrolling::ScrollUpDown, Scrolling::InsertDelete}) {
    for (Charset cs : {Charset::Utf8, Charset::DecGraphics}) {
      for (const auto& c : cases) {
        const std::string what = std::to_string(c.top) + ".." + std::to_string(c.bottom) + " by " +
                                 std::to_string(c.lines) +
                                 (scrolling == Scrolling::InsertDelete ? " IL/DL" : " SU/SD");
        CellGrid before;
        for (int row = 1; row <= kRows; ++row) table_row(before, row, row);
        const CellGrid after = shifted(before, c.top, c.bottom, c.lines);

        Renderer r({cs, true, scrolling}), plain({cs, true, Scrolling::Off});
        ModelTerminal m, wide(kRows + 10, kCols + 20);
        size_t full_row = 0;
        for (const CellGrid* g : {static_cast<const CellGrid*>(&before), &after}) {
          const std::string out = r.frame(*g, {});
          m.feed(out);
          wide.feed(out);
          const std::string plain_out = plain.frame(*g, {});
          if (g == &before) {
            full_row = plain_out.size() / kRows;
          } else {
            EXPECT_EQ(m.scrolls, 1) << what;
            const std::string region =
                "\x1b[" + std::to_string(c.top) + ';' + std::to_string(c.bottom) + 'r';
            EXPECT_NE(out.find(region), std::string::npos) << what;
            EXPECT_NE(out.find("\x1b[r"), std::string::npos) << what << ": the region is reset";
            // The move costs about as much as drawing the rows it leaves blank.
            EXPECT_LT(out.size(), full_row * static_cast<size_t>(std::abs(c.lines)) + 50) << what;
            EXPECT_LT(out.size(), plain_out.size()) << what;
          }
        }
        expect_shows(m, after, r, cs);
        expect_shows(wide, after, r, cs);
      }
    }
  }
}

TEST(Renderer, MovesOnlyWhereThatIsShorter) {
  // Rows almost blank, each with a mark in its own column: moving them blanks a row that then
  // has to be drawn whole; and a single table row moved is no cheaper moved than drawn.
  CellGrid sparse;
  for (int row = 1; row <= kRows; ++row) sparse.at(row, row).ch = 'X';
  CellGrid sparse_moved = sparse;
  for (int row = 3; row <= 5; ++row)
    std::copy_n(&sparse.at(row + 1, 1), kCols, &sparse_moved.at(row, 1));
  CellGrid table;
  for (int row = 1; row <= kRows; ++row) table_row(table, row, row);
  CellGrid table_moved = table;
  std::copy_n(&table.at(11, 1), kCols, &table_moved.at(10, 1));

  for (const auto& [before, after] :
       {std::pair{&sparse, &sparse_moved}, std::pair{&table, &table_moved}}) {
    Renderer r({Charset::Utf8, true, Scrolling::ScrollUpDown}),
        plain({Charset::Utf8, true, Scrolling::Off});
    ModelTerminal m;
    m.feed(r.frame(*before, {}));
    plain.frame(*before, {});
    const std::string out = r.frame(*after, {});
    m.feed(out);
    EXPECT_EQ(out, plain.frame(*after, {}));
    EXPECT_EQ(m.scrolls, 0);
    expect_shows(m, *after, r, Charset::Utf8);
  }
}

TEST(Renderer, SendsOnlyWhatChanged) {
  Renderer r({Charset::Utf8, true});
  CellGrid g;
  const std::string first = r.frame(g, {});
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << "first frame clears";
  EXPECT_EQ(r.frame(g, {}), "") << "nothing changed, nothing sent";
  g.at(12, 40) = Cell{'X', 0x1E};
  EXPECT_EQ(r.frame(g, {}), "\x1b[12;40H\x1b[0;93;44mX");
  g.at(12, 41) = Cell{'Y', 0x1E};
  g.at(12, 42) = Cell{0xC9, 0x1E};
  EXPECT_EQ(r.frame(g, {}), "Y\xe2\x95\x94") << "the cursor is already there, in the same colour";
  g.at(12, 50).ch = 'Z';
  EXPECT_EQ(r.frame(g, {}), "\x1b[7C\x1b[0;37;40mZ") << "forward on the same row";
  g.at(12, 53).ch = 'W';
  EXPECT_EQ(r.frame(g, {}), "  W") << "two unchanged blanks in the colour in force, sent again";
  g.at(12, 70).ch = 'V';
  g.at(13, 5).ch = 'U';
  EXPECT_EQ(r.frame(g, {}), "\x1b[16CV\x1b[13;5HU");
  r.invalidate();
  EXPECT_NE(r.frame(g, {}).find("\x1b[2J"), std::string::npos) << "after invalidate all is drawn";
}

TEST(Renderer, AttributesToSgr) {
  const struct {
    uint8_t attr;
    bool sixteen;
    const char* sgr;
  } cases[] = {
      {0x07, true, "0;37;40"},     // light grey on black
      {0x70, true, "0;30;47"},     // black on light grey
      {0x1F, true, "0;97;44"},     // white on blue
      {0x4E, true, "0;93;41"},     // yellow on red
      {0x06, true, "0;33;40"},     // brown
      {0x23, true, "0;36;42"},     // cyan on green
      {0x8C, true, "0;91;40;5"},   // blinking light red
      {0x0F, false, "0;1;37;40"},  // white as bold grey on eight colours
      {0x09, false, "0;1;34;40"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Renderer({Charset::Utf8, c.sixteen}).sgr(c.attr), c.sgr) << int(c.attr);
  }
}

TEST(Renderer, CursorShapeAndVisibility) {
  Renderer r({Charset::Utf8, true});
  CellGrid g;
  r.frame(g, {});
  EXPECT_EQ(r.cursor({5, 10, CursorShape::Overwrite}), "\x1b[5;10H\x1b[3 q\x1b[?25h");
  EXPECT_EQ(r.cursor({5, 10, CursorShape::Overwrite}), "");
  EXPECT_EQ(r.cursor({5, 11, CursorShape::Insert}), "\x1b[1C\x1b[1 q") << "forward on its row";
  EXPECT_EQ(r.cursor({5, 11, CursorShape::Hidden}), "\x1b[?25l");

  // Drawing while the cursor shows hides it first and puts it back after.
  ModelTerminal m;
  Renderer r2({Charset::Utf8, true});
  m.feed(r2.frame(g, {3, 4, CursorShape::Insert}));
  g.at(20, 1).ch = 'Z';
  const std::string out = r2.frame(g, {3, 4, CursorShape::Insert});
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u);
  m.feed(out);
  EXPECT_TRUE(m.cursor_visible);
  EXPECT_EQ(m.row, 3);
  EXPECT_EQ(m.col, 4);
  EXPECT_EQ(m.cursor_style, 1);
}

TEST(Renderer, TooSmallNoticeThenFullRedraw) {
  Renderer r({Charset::Utf8, true});
  CellGrid g;
  r.frame(g, {});
  const std::string notice = r.too_small(24, 79);
  EXPECT_NE(notice.find("at least 80 columns and 25 rows"), std::string::npos);
  EXPECT_NE(notice.find("79 columns and 24 rows"), std::string::npos);
  EXPECT_NE(r.frame(g, {}).find("\x1b[2J"), std::string::npos);
}

}  // namespace
}  // namespace corvane::platform
