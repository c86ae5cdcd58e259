#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace corvane::platform {
namespace {

TEST(Cp437, EveryPrintableCodeRoundTripsThroughUnicode) {
  std::set<char32_t> seen;
  // The counter is an int because a uint8_t would wrap from 0xFF to 0 and never end the loop. The
  // range includes 0x7F, so its picture U+2302 must map back, unlike those below 0x20.
  for (int code = 0x20; code <= 0xFF; ++code) {
    const char32_t u = cp437_to_unicode(static_cast<uint8_t>(code));
    EXPECT_TRUE(seen.insert(u).second) << "glyph used twice at " << code;
    EXPECT_EQ(unicode_to_cp437(u), static_cast<uint8_t>(code)) << code;
  }
}

TEST(Cp437, KnownGlyphs) {
  const struct {
    uint8_t code;
    char32_t unicode;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x18, U'\u2191'}, {0x19, U'\u2193'},
      {0x7F, U'\u2302'}, {0x82, U'\u00E9'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'},
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xD5, U'\u2552'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
      {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_to_unicode(c.code), c.unicode) << int(c.code);
}

TEST(Cp437, ControlPicturesAndForeignCharactersAreNotInput) {
  EXPECT_EQ(unicode_to_cp437(U'\u263A'), std::nullopt);  // face of code 1
  EXPECT_EQ(unicode_to_cp437(U'\u2191'), std::nullopt);  // arrow of code 0x18
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), std::nullopt);  // euro sign
  // Input is many-to-one: 0xE1 is drawn as U+00DF, so a typed beta does not come back as beta.
  EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 0xE1);          // beta typed for the sharp s
}

TEST(Cp437, CapitalsOfLetters) {
  struct Case {
    uint8_t small, capital;
  };
  // Letters whose capital is in the code page, then capitals and other codes that stay,
  // then small letters without a capital there (their plain capital).
  const Case cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {0xA4, 0xA5}, {0x82, 0x90}, {0x81, 0x9A}, {0x87, 0x80},
      {0x94, 0x99}, {0x84, 0x8E}, {0x86, 0x8F}, {0x91, 0x92}, {'A', 'A'},   {'1', '1'},
      {'[', '['},   {0xA5, 0xA5}, {0x90, 0x90}, {0xE1, 0xE1}, {0xE6, 0xE6}, {0xE0, 0xE0},
      {0xA0, 'A'},  {0x85, 'A'},  {0x83, 'A'},  {0xA1, 'I'},  {0x8C, 'I'},  {0x8B, 'I'},
      {0xA2, 'O'},  {0x95, 'O'},  {0x93, 'O'},  {0xA3, 'U'},  {0x97, 'U'},  {0x96, 'U'},
      {0x8A, 'E'},  {0x88, 'E'},  {0x89, 'E'},  {0x98, 'Y'},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_upper(c.small), c.capital) << int(c.small);
}

// Typed or imported: a character of the code page is its code; a Latin letter with
// diacritics the code page lacks is its plain letter in its case; anything else has none.
TEST(Cp437, LettersOutsideTheCodePageFoldToTheirPlainLetter) {
  struct Case {
    char32_t u;
    std::optional<uint8_t> code;
    bool folded;
  };
  const Case cases[] = {
      {U'e', 'e', false},
      {U'\u00E9', 0x82, false},          // e acute: in the code page
      {U'\u00C9', 0x90, false},          // E acute: in the code page
      {U'\u00E1', 0xA0, false},          // a acute: in the code page (its capital is not)
      {U'\u00C6', 0x92, false},          // AE: in the code page
      {U'\u1EC5', 'e', true},            // e with circumflex and tilde
      {U'\u1EC4', 'E', true},            // E with circumflex and tilde
      {U'\u0103', 'a', true},            // a breve
      {U'\u0102', 'A', true},            // A breve
      {U'\u00C1', 'A', true},            // A acute
      {U'\u00CD', 'I', true},            // I acute
      {U'\u00D3', 'O', true},            // O acute
      {U'\u00DA', 'U', true},            // U acute
      {U'\u0111', 'd', true},            // d with stroke
      {U'\u0110', 'D', true},            // D with stroke
      {U'\u0141', 'L', true},            // L with stroke
      {U'\u00F8', 'o', true},            // o with stroke
      {U'\u015A', 'S', true},            // S acute
      {U'\u017E', 'z', true},            // z caron
      {U'\u01B0', 'u', true},            // u horn
      {U'\u1EF9', 'y', true},            // y tilde
      {U'\u00D7', std::nullopt, false},  // the times sign: no letter
      {U'\u20AC', std::nullopt, false},  // the euro sign
      {U'\u0416', std::nullopt, false},  // a Cyrillic letter
      {U'\u0301', std::nullopt, false},  // a combining acute alone
  };
  for (const Case& c : cases) {
    bool folded = !c.folded;
    EXPECT_EQ(unicode_to_cp437_folded(c.u, &folded), c.code) << std::hex << unsigned(c.u);
    EXPECT_EQ(folded, c.folded) << std::hex << unsigned(c.u);
  }
  EXPECT_TRUE(is_combining_mark(U'\u0303'));
  EXPECT_FALSE(is_combining_mark(U'\u00E3'));
}

TEST(Cp437, NarrowStandInsArePlainBytes) {
  for (int code = 0; code <= 0xFF; ++code) {
    for (bool dec : {false, true}) {
      const NarrowGlyph g = cp437_narrow(static_cast<uint8_t>(code), dec);
      EXPECT_GE(g.ch, 0x20) << code;
      EXPECT_LE(g.ch, 0x7E) << code;
      if (!dec) { EXPECT_FALSE(g.dec_graphics); }
      if (g.dec_graphics) {
        EXPECT_GE(g.ch, 0x5F) << code;  // the DEC set only replaces 0x5F-0x7E
      }
    }
  }
  EXPECT_EQ(cp437_narrow(0xC9, true).ch, 'l');  // top-left corner
  EXPECT_EQ(cp437_narrow(0xCD, true).ch, 'q');  // horizontal line
  EXPECT_EQ(cp437_narrow(0xC9, false).ch, '+');
  EXPECT_EQ(cp437_narrow(0xBA, false).ch, '|');
  // 'a' is 0x61, inside the range the DEC set replaces, so with the flag set it would show as a
  // graphic, not a letter.
  EXPECT_EQ(cp437_narrow('a', true).dec_graphics, false);
}

}  // namespace
}  // namespace corvane::platform
