// Frame lines and colours shared by the table screens, in the coded text of text items:
// FF c n is n copies of c, 00 a transparent cell. Code page 437: C9 BB C8 BC the double
// corners, CD and BA the double lines, CC B9 the double tees, C7 C4 B6 the single line
// between double sides; 18 and 19 the up and down arrows.
#pragma once

#include <cstdint>

namespace corvane::tables {

inline constexpr uint8_t kBrightWhite = 0x0F;  // every window
inline constexpr uint8_t kYellow = 0x0E;       // titles, labels, prompt lines
inline constexpr uint8_t kRowColour = 0x70;    // the table rows

// 80 columns: corner or tee, 78 x line, corner or tee.
inline constexpr char kTop80[] = "\xC9\xFF\xCD\x4E\xBB";
inline constexpr char kSide80[] = "\xBA\xFF\x00\x4E\xBA";
inline constexpr char kTee80[] = "\xCC\xFF\xCD\x4E\xB9";
inline constexpr char kSingle80[] = "\xC7\xFF\xC4\x4E\xB6";
inline constexpr char kBottom80[] = "\xC8\xFF\xCD\x4E\xBC";

// 50 columns: 48 x line between the ends.
inline constexpr char kTop50[] = "\xC9\xFF\xCD\x30\xBB";
inline constexpr char kSide50[] = "\xBA\xFF\x00\x30\xBA";
inline constexpr char kTee50[] = "\xCC\xFF\xCD\x30\xB9";
inline constexpr char kSingle50[] = "\xC7\xFF\xC4\x30\xB6";
inline constexpr char kBottom50[] = "\xC8\xFF\xCD\x30\xBC";

inline constexpr char kUpArrow[] = "\x18";
inline constexpr char kDownArrow[] = "\x19";

}  // namespace corvane::tables
