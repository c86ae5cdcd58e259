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
  const Case cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {'[', '['},
      {0xA4, 0xA5}, {0x82, 0x90}, {0x81, 0x9A}, {0x87, 0x80}, {0x94, 0x99},
      {0x84, 0x8E}, {0x86, 0x8F}, {0x91, 0x92}, {0xA5, 0xA5}, {0x90, 0x90},  // capitals stay
      {0x85, 0x85}, {0x8A, 0x8A},  // a grave, e grave: no capital in the code page
      {0xE1, 0xE1}, {0xE6, 0xE6},  // sharp s, micro
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_upper(c.small), c.capital) << int(c.small);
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
