#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/cp437.h"

namespace corvane::platform {
namespace {

// A terminal that understands what the renderer sends, to check the picture it ends with.
class ModelTerminal {
 public:
  static constexpr char32_t kDecMark = 0x100000;  // a DEC line-drawing glyph: mark + ASCII byte

  struct ModelCell {
    char32_t ch = U' ';
    std::string sgr = "0";
  };

  void feed(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b') {
        i = escape(s, i);
      } else {
        i = text(s, i);
      }
    }
  }

  const ModelCell& at(int r, int c) const { return cells_[(r - 1) * kCols + (c - 1)]; }
  int row = 1, col = 1;
  bool cursor_visible = true;
  int cursor_style = 0;

 private:
  size_t escape(std::string_view s, size_t i) {
    if (s.substr(i, 3) == "\x1b(0") { dec_ = true; return i + 3; }
    if (s.substr(i, 3) == "\x1b(B") { dec_ = false; return i + 3; }
    if (s.substr(i, 2) == "\x1b[") {
      size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      const std::string params(s.substr(i + 2, j - i - 2));
      csi(params, s[j]);
      return j + 1;
    }
    ADD_FAILURE() << "unexpected escape at " << i;
    return i + 2;
  }

  void csi(const std::string& p, char final) {
    if (final == 'H') {
      row = std::stoi(p.substr(0, p.find(';')));
      col = std::stoi(p.substr(p.find(';') + 1));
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
    } else {
      ADD_FAILURE() << "unexpected CSI " << p << final;
    }
  }

  size_t text(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t u = c;
    size_t n = 1;
    if (c >= 0xE0) { u = c & 0x0F; n = 3; }
    else if (c >= 0xC0) { u = c & 0x1F; n = 2; }
    for (size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (dec_ && u >= 0x5F && u <= 0x7E) u += kDecMark;
    ModelCell& cell = cells_[(row - 1) * kCols + (col - 1)];
    cell.ch = u;
    cell.sgr = sgr_;
    if (col < kCols) ++col;  // autowrap is off
    return i + n;
  }

  std::array<ModelCell, kRows * kCols> cells_{};
  std::string sgr_ = "0";
  bool dec_ = false;
};

char32_t expected_glyph(uint8_t ch, Charset cs) {
  if (cs == Charset::Utf8) return cp437_to_unicode(ch);
  const NarrowGlyph g = cp437_narrow(ch, cs == Charset::DecGraphics);
  return static_cast<unsigned char>(g.ch) + (g.dec_graphics ? ModelTerminal::kDecMark : 0);
}

void expect_shows(const ModelTerminal& m, const CellGrid& g, const Renderer& r, Charset cs) {
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const Cell& c = g.at(row, col);
      ASSERT_EQ(m.at(row, col).ch, expected_glyph(c.ch, cs)) << row << "," << col;
      ASSERT_EQ(m.at(row, col).sgr, r.sgr(c.attr)) << row << "," << col;
    }
  }
}

TEST(Renderer, FramesAndTheirDifferencesRebuildEveryGrid) {
  std::mt19937 rng(80);
  for (Charset cs : {Charset::Utf8, Charset::DecGraphics, Charset::Ascii}) {
    Renderer r({cs, true});
    ModelTerminal m;
    CellGrid g;
    for (int frame = 0; frame < 6; ++frame) {
      // The first frame changes every cell, later ones a few here and there.
      const int changes = frame == 0 ? kRows * kCols : 40;
      for (int k = 0; k < changes; ++k) {
        Cell& c = frame == 0 ? g.cells[k] : g.cells[rng() % g.cells.size()];
        c = Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      }
      m.feed(r.frame(g, {}));
      expect_shows(m, g, r, cs);
    }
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
  EXPECT_EQ(r.frame(g, {}), "\x1b[12;50H\x1b[0;37;40mZ");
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
  EXPECT_EQ(r.cursor({5, 11, CursorShape::Insert}), "\x1b[5;11H\x1b[1 q");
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
