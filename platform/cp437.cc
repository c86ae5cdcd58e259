#include "platform/cp437.h"

#include <array>
#include <string_view>

namespace corvane::platform {
namespace {

// The glyph of every code, in code order, sixteen to a line.
constexpr std::array<char32_t, 256> kUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Characters typed in another form than the table's glyph: Greek beta and mu, the ohm sign.
struct Alias {
  char32_t unicode;
  uint8_t code;
};
constexpr std::array<Alias, 4> kInputAliases = {{
    {0x03B2, 0xE1},  // beta, drawn with the sharp s
    {0x03BC, 0xE6},  // Greek mu, drawn with the micro sign
    {0x2126, 0xEA},  // ohm sign
    {0x2211, 0xE4},  // n-ary summation
}};

constexpr uint8_t kFirstInputCode = 0x20;

// The plain letter of each Latin letter with diacritics, keeping its case ('.' for none),
// from U+00C0 (Latin-1 letters, Latin Extended-A and -B) and from U+1E00 (Latin Extended
// Additional: the Vietnamese letters among them). The letters of the code page itself are
// found in kUnicode first.
// clang-format off
constexpr char32_t kLatinFirst = 0x00C0;
constexpr std::string_view kLatinBase =
    "AAAAAA.CEEEEIIII"  // 00C0
    ".NOOOOO.OUUUUY.."  // 00D0
    "aaaaaa.ceeeeiiii"  // 00E0
    ".nooooo.ouuuuy.y"  // 00F0
    "AaAaAaCcCcCcCcDd"  // 0100
    "DdEeEeEeEeEeGgGg"  // 0110
    "GgGgHhHhIiIiIiIi"  // 0120
    "Ii..JjKk.LlLlLl."  // 0130
    ".LlNnNnNn...OoOo"  // 0140
    "Oo..RrRrRrSsSsSs"  // 0150
    "SsTtTtTtUuUuUuUu"  // 0160
    "UuUuWwYyYZzZzZz."  // 0170
    "b........D......"  // 0180
    ".......I........"  // 0190
    "Oo.............U"  // 01A0
    "u....Zz........."  // 01B0
    ".............AaI"  // 01C0
    "iOoUuUuUuUuUu.Aa"  // 01D0
    "Aa....GgKkOoOo.."  // 01E0
    "j...Gg..NnAa...."  // 01F0
    "AaAaEeEeIiIiOoOo"  // 0200
    "RrRrUuUuSsTt..Hh"  // 0210
    "......AaEeOoOoOo"  // 0220
    "OoYy......ACc.T."  // 0230
    "...BU.EeJj..RrYy"  // 0240
    ;
constexpr char32_t kLatinAdditionalFirst = 0x1E00;
constexpr std::string_view kLatinAdditionalBase =
    "AaBbBbBbCcDdDdDd"  // 1E00
    "DdDdEeEeEeEeEeFf"  // 1E10
    "GgHhHhHhHhHhIiIi"  // 1E20
    "KkKkKkLlLlLlLlMm"  // 1E30
    "MmMmNnNnNnNnOoOo"  // 1E40
    "OoOoPpPpRrRrRrRr"  // 1E50
    "SsSsSsSsSsTtTtTt"  // 1E60
    "TtUuUuUuUuUuVvVv"  // 1E70
    "WwWwWwWwWwXxXxYy"  // 1E80
    "ZzZzZzhtwy......"  // 1E90
    "AaAaAaAaAaAaAaAa"  // 1EA0
    "AaAaAaAaEeEeEeEe"  // 1EB0
    "EeEeEeEeIiIiOoOo"  // 1EC0
    "OoOoOoOoOoOoOoOo"  // 1ED0
    "OoOoUuUuUuUuUuUu"  // 1EE0
    "UuYyYyYyYy......"  // 1EF0
    ;
// clang-format on
static_assert(kLatinBase.size() == 0x250 - 0xC0 && kLatinAdditionalBase.size() == 0x100);

std::optional<uint8_t> plain_letter(char32_t u) {
  char base = '.';
  if (u >= kLatinFirst && u - kLatinFirst < kLatinBase.size()) base = kLatinBase[u - kLatinFirst];
  else if (u >= kLatinAdditionalFirst && u - kLatinAdditionalFirst < kLatinAdditionalBase.size())
    base = kLatinAdditionalBase[u - kLatinAdditionalFirst];
  if (base == '.') return std::nullopt;
  return static_cast<uint8_t>(base);
}

// ASCII stand-ins for the control range 0x00-0x1F, then for 0x80-0xFF.
constexpr std::string_view kAsciiLow = " oO*****#o#mfdd*><|!PS_|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"           // 80
    "EaAooouuyOUcLYPf"           // 90
    "aiounNao?--24!<>"           // A0
    "###|++++++|+++++"           // B0
    "++++-+++++++++-+"           // C0
    "+++++++++++#####"           // D0
    "aBGpSsutFTOd8fen"           // E0
    "=+><()/~o..vn2# ";          // F0
constexpr char kAsciiDel = '^';  // 0x7F, the house

// Codes that the DEC special graphics set draws better than ASCII.
struct DecGlyph {
  uint8_t code;
  char ch;
};
constexpr std::array<DecGlyph, 55> kDecGlyphs = {{
    {0x04, '`'}, {0x07, '~'}, {0x9C, '}'}, {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xB3, 'x'},
    {0xB4, 'u'}, {0xB5, 'u'}, {0xB6, 'u'}, {0xB7, 'k'}, {0xB8, 'k'}, {0xB9, 'u'}, {0xBA, 'x'},
    {0xBB, 'k'}, {0xBC, 'j'}, {0xBD, 'j'}, {0xBE, 'j'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xC1, 'v'},
    {0xC2, 'w'}, {0xC3, 't'}, {0xC4, 'q'}, {0xC5, 'n'}, {0xC6, 't'}, {0xC7, 't'}, {0xC8, 'm'},
    {0xC9, 'l'}, {0xCA, 'v'}, {0xCB, 'w'}, {0xCC, 't'}, {0xCD, 'q'}, {0xCE, 'n'}, {0xCF, 'v'},
    {0xD0, 'v'}, {0xD1, 'w'}, {0xD2, 'w'}, {0xD3, 'm'}, {0xD4, 'm'}, {0xD5, 'l'}, {0xD6, 'l'},
    {0xD7, 'n'}, {0xD8, 'n'}, {0xD9, 'j'}, {0xDA, 'l'}, {0xDB, 'a'}, {0xE3, '{'}, {0xF1, 'g'},
    {0xF2, 'z'}, {0xF3, 'y'}, {0xF8, 'f'}, {0xF9, '~'}, {0xFA, '~'}, {0xFE, 'a'},
}};

static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

}  // namespace

char32_t cp437_to_unicode(uint8_t ch) { return kUnicode[ch]; }

std::optional<uint8_t> unicode_to_cp437(char32_t u) {
  for (unsigned code = kFirstInputCode; code < kUnicode.size(); ++code) {
    if (kUnicode[code] == u) return static_cast<uint8_t>(code);
  }
  for (const Alias& a : kInputAliases) {
    if (a.unicode == u) return a.code;
  }
  return std::nullopt;
}

std::optional<uint8_t> unicode_to_cp437_folded(char32_t u, bool* folded) {
  if (folded) *folded = false;
  if (const auto code = unicode_to_cp437(u)) return code;
  const auto plain = plain_letter(u);
  if (plain && folded) *folded = true;
  return plain;
}

bool is_combining_mark(char32_t u) { return u >= 0x0300 && u <= 0x036F; }

uint8_t cp437_upper(uint8_t ch) {
  struct CasePair {
    uint8_t small, capital;
  };
  // The Latin letters of the code page whose capital is in it too.
  constexpr std::array<CasePair, 8> kAccented = {{
      {0x81, 0x9A},  // u umlaut
      {0x82, 0x90},  // e acute
      {0x84, 0x8E},  // a umlaut
      {0x86, 0x8F},  // a ring
      {0x87, 0x80},  // c cedilla
      {0x91, 0x92},  // ae
      {0x94, 0x99},  // o umlaut
      {0xA4, 0xA5},  // n tilde
  }};
  // The small letters whose capital the code page lacks: their plain capital.
  constexpr std::array<CasePair, 17> kPlainCapital = {{
      {0x83, 'A'},
      {0x85, 'A'},
      {0xA0, 'A'},  // a circumflex, grave, acute
      {0x88, 'E'},
      {0x89, 'E'},
      {0x8A, 'E'},  // e circumflex, umlaut, grave
      {0x8B, 'I'},
      {0x8C, 'I'},
      {0x8D, 'I'},
      {0xA1, 'I'},  // i umlaut, circumflex, grave, acute
      {0x93, 'O'},
      {0x95, 'O'},
      {0xA2, 'O'},  // o circumflex, grave, acute
      {0x96, 'U'},
      {0x97, 'U'},
      {0xA3, 'U'},  // u circumflex, grave, acute
      {0x98, 'Y'},  // y umlaut
  }};
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 'A');
  for (const CasePair& p : kAccented) {
    if (p.small == ch) return p.capital;
  }
  for (const CasePair& p : kPlainCapital) {
    if (p.small == ch) return p.capital;
  }
  return ch;
}

NarrowGlyph cp437_narrow(uint8_t ch, bool allow_dec) {
  if (allow_dec) {
    for (const DecGlyph& g : kDecGlyphs) {
      if (g.code == ch) return {g.ch, true};
    }
  }
  if (ch < kAsciiLow.size()) return {kAsciiLow[ch], false};
  if (ch == 0x7F) return {kAsciiDel, false};
  if (ch < 0x80) return {static_cast<char>(ch), false};
  return {kAsciiHigh[ch - 0x80], false};
}

}  // namespace corvane::platform
