// Print-out descriptions: bands of printer bytes, as constant data.
//
// A band is the exact sequence of bytes one print step sends to the printer, written as a
// list of pieces in the order they are sent:
//
//   text("...")         the bytes as they stand (CR 0x0D, LF 0x0A and FF 0x0C included)
//   blanks(n)           n spaces
//   run(c, n), ch(c)    n copies of the byte c, or one (the code page 437 box lines)
//   copy(field)         the first w characters of a string field, blank padded
//                       (w = the field's declared width unless given)
//   copy(memo, at, w)   w characters of a memo text from position `at`, blank padded
//   picture(field, p)   a numeric field formatted by a picture (D1, patterns)
//   page_number()       PAGE_NO in 3 positions, right-aligned, leading zeros as blanks
//   slot(id, w, text)   a text slot of w characters; prints `text` until the procedure
//                       assigns it, then the assigned text cut or padded to w
//   value_slot(id, p)   a number the procedure assigns, formatted by the picture p
//
// A band also carries the number of lines it advances the paper, which is the number of LF
// bytes it sends; band() counts them when the description is built.
//
// A print-out description is the page body length B (lines between heading and footing;
// 0 means no paging), the page heading band and the page footing band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "screen/description.h"
#include "storage/declarations.h"

namespace corvane::reports {

inline constexpr char kCR = '\r';
inline constexpr char kLF = '\n';
inline constexpr char kFF = '\f';

// Code page 437 box-drawing characters.
namespace box {
inline constexpr char kHorizontal = '\xC4';   // ─
inline constexpr char kVertical = '\xB3';     // │
inline constexpr char kTopLeft = '\xDA';      // ┌
inline constexpr char kTopRight = '\xBF';     // ┐
inline constexpr char kBottomLeft = '\xC0';   // └
inline constexpr char kBottomRight = '\xD9';  // ┘
inline constexpr char kTeeDown = '\xC2';      // ┬
inline constexpr char kTeeUp = '\xC1';        // ┴
}  // namespace box

// Width of the page number field.
inline constexpr int kPageNumberWidth = 3;
// Text and value slots of one print-out are numbered 0 .. kMaxSlots-1.
inline constexpr int kMaxSlots = 4;

struct Piece {
  enum class Kind : uint8_t { Text, Run, Copy, CopyMemo, Picture, PageNumber, Slot, ValueSlot };
  Kind kind = Kind::Text;
  std::string_view text{};   // Text: the bytes; Slot: the constant text
  char ch = ' ';             // Run
  uint16_t count = 0;        // Run: copies; Copy, CopyMemo, Slot: width
  uint16_t at = 0;           // CopyMemo: first character of the memo text
  storage::FieldId field{};  // Copy, Picture
  storage::MemoId memo{};    // CopyMemo
  Picture pic{};             // Picture, ValueSlot
  uint8_t slot = 0;          // Slot, ValueSlot

  // Number of bytes the piece sends.
  constexpr size_t width() const {
    switch (kind) {
      case Kind::Text: return text.size();
      case Kind::Picture:
      case Kind::ValueSlot: return pic.width;
      case Kind::PageNumber: return kPageNumberWidth;
      default: return count;
    }
  }
  // Number of LF bytes the piece sends (fields are never given line breaks).
  constexpr int line_feeds() const {
    int n = 0;
    if (kind == Kind::Text) {
      for (char c : text) n += (c == kLF);
    } else if (kind == Kind::Run && ch == kLF) {
      n = count;
    }
    return n;
  }
};

// ---- Builders, so that a band reads like its byte sequence ----
constexpr Piece text(std::string_view bytes) {
  Piece p;
  p.kind = Piece::Kind::Text;
  p.text = bytes;
  return p;
}
constexpr Piece run(char c, int n) {
  Piece p;
  p.kind = Piece::Kind::Run;
  p.ch = c;
  p.count = static_cast<uint16_t>(n);
  return p;
}
constexpr Piece blanks(int n) { return run(' ', n); }
constexpr Piece ch(char c) { return run(c, 1); }
constexpr Piece copy(storage::FieldId f) {
  Piece p;
  p.kind = Piece::Kind::Copy;
  p.field = f;
  p.count = storage::decl_of(f).width;
  return p;
}
constexpr Piece copy(storage::MemoId m, int at, int width) {
  Piece p;
  p.kind = Piece::Kind::CopyMemo;
  p.memo = m;
  p.at = static_cast<uint16_t>(at);
  p.count = static_cast<uint16_t>(width);
  return p;
}
constexpr Piece picture(storage::FieldId f, Picture pic) {
  Piece p;
  p.kind = Piece::Kind::Picture;
  p.field = f;
  p.pic = pic;
  return p;
}
constexpr Piece page_number() {
  Piece p;
  p.kind = Piece::Kind::PageNumber;
  return p;
}
constexpr Piece slot(uint8_t id, int width, std::string_view constant = {}) {
  Piece p;
  p.kind = Piece::Kind::Slot;
  p.slot = id;
  p.count = static_cast<uint16_t>(width);
  p.text = constant;
  return p;
}
constexpr Piece value_slot(uint8_t id, Picture pic) {
  Piece p;
  p.kind = Piece::Kind::ValueSlot;
  p.slot = id;
  p.pic = pic;
  return p;
}

struct Band {
  std::span<const Piece> pieces{};
  int lines = 0;  // LF bytes sent: the lines the band advances the paper

  // Number of bytes the band sends.
  constexpr size_t size() const {
    size_t n = 0;
    for (const Piece& p : pieces) n += p.width();
    return n;
  }
};

// A band from its pieces, with its line count taken from the LF bytes it sends.
template <size_t N>
constexpr Band band(const Piece (&pieces)[N]) {
  int lines = 0;
  for (const Piece& p : pieces) lines += p.line_feeds();
  return Band{std::span<const Piece>(pieces, N), lines};
}

struct Layout {
  int body_length = 0;  // B: page lines between heading and footing; 0 = no paging
  Band heading;
  Band footing;
};

}  // namespace corvane::reports
