// Code page 437, the character set of the program's screen cells, and its way to and from
// what a terminal understands.
//
// Screen side: each of the 256 codes has one Unicode glyph (the PC's pictures for the
// control range 0x00-0x1F and 0x7F, box drawing, shading, blocks, Greek and maths at the top).
// For a terminal without UTF-8 each code also has a narrow stand-in: a character of the DEC
// special graphics set (line drawing) or a plain ASCII character.
//
// Keyboard side: Unicode characters typed by the user map back to codes 0x20-0xFF. The
// control-range pictures are not taken as input: those codes are not printable keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::platform {

// The Unicode character drawn for a cell holding code page 437 code `ch`.
char32_t cp437_to_unicode(uint8_t ch);

// Appends the UTF-8 bytes of a character of the Basic Multilingual Plane (every glyph of
// the table is one) to `out`, a std::string or anything else that takes `+= char`.
template <class Out>
void append_utf8(Out& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// The UTF-8 bytes of the glyph drawn for code `ch`.
inline std::string cp437_to_utf8(uint8_t ch) {
  std::string s;
  append_utf8(s, cp437_to_unicode(ch));
  return s;
}

// The printable code page 437 code for a typed Unicode character, or nullopt when the
// character has none (the key is then refused).
std::optional<uint8_t> unicode_to_cp437(char32_t u);

// As unicode_to_cp437, and a Latin letter with diacritics that the code page lacks becomes
// its plain letter in its own case (U+1EC5 e with circumflex and tilde is 'e', U+0102 A
// with breve is 'A'), so that a name like NGUYEN VAN AN keeps all of its letters. *folded
// (when given) tells whether the letter was so replaced.
std::optional<uint8_t> unicode_to_cp437_folded(char32_t u, bool* folded = nullptr);

// A combining diacritical mark (U+0300-U+036F): written after the letter it marks, it has
// no code of its own and is left out where a letter is folded to its plain form.
bool is_combining_mark(char32_t u);

// The capital of a code page letter: a-z and the accented small letters that have a capital
// in the code page (\x81 u-umlaut to \x9A, \x82 e-acute to \x90, \xA4 n-tilde to \xA5, ...);
// the small letters whose capital the code page lacks (a-acute, e-grave, i-circumflex,
// y-umlaut, ...) give their plain capital (A, E, I, Y). Every other code is given back as it
// is (sharp s, micro, the Greek letters).
uint8_t cp437_upper(uint8_t ch);

// A single-byte stand-in for a code: `ch` is ASCII; when `dec_graphics` is set, `ch` must be
// sent while the DEC special graphics set is selected (ESC ( 0) to show a line-drawing glyph.
struct NarrowGlyph {
  char ch;
  bool dec_graphics;
};

// The stand-in for `ch`; with allow_dec false only plain ASCII is given.
NarrowGlyph cp437_narrow(uint8_t ch, bool allow_dec);

}  // namespace corvane::platform
