#include "platform/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/cp437.h"
#include "base/keys.h"

namespace corvane::platform {
namespace {

constexpr char kEscByte = 0x1B;
constexpr char kDelByte = 0x7F;

// Modifier bits, as in the CSI modifier parameter minus one.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;
constexpr int kModifierMask = kShift | kAlt | kCtrl;  // Super, Hyper, Meta and locks dropped

// clang-format off
// Keys that have a name rather than a character.
enum class Named : uint8_t {
  Esc, Enter, Backspace, Tab, Space, PadStar, PadMinus, PadPlus,
  Home, End, PgUp, PgDn, Ins, Del, Up, Down, Left, Right,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// The code of a named key with each modifier. Ctrl wins over Alt, Alt over Shift. Where the
// PC has no code for a combination the plain key's code stands; Alt with the cursor keys
// stands in for Ctrl with them, Alt-Tab for Shift-Tab, and F12 for Ctrl-Esc (see header).
struct NamedRow {
  Named name;
  uint16_t plain, shift, ctrl, alt;
};
using namespace key;
constexpr std::array<NamedRow, 30> kNamedKeys = {{
    {Named::Esc, kEsc, kShiftEsc, kCtrlEsc, kEsc},
    {Named::Enter, kEnter, kShiftEnter, kCtrlEnter, kEnter},
    {Named::Backspace, kBackspace, kShiftBackspace, kCtrlBackspace, kBackspace},
    {Named::Tab, kTab, kShiftTab, kTab, kShiftTab},
    {Named::Space, ' ', kShiftSpace, kCtrlSpace, ' '},
    {Named::PadStar, kPadStar, kPadStar, kPadStar, kPadStar},
    {Named::PadMinus, kPadMinus, kShiftPadMinus, kPadMinus, kPadMinus},
    {Named::PadPlus, kPadPlus, kShiftPadPlus, kPadPlus, kPadPlus},
    {Named::Home, kHome, kHome, kCtrlHome, kCtrlHome},
    {Named::End, kEnd, kEnd, kCtrlEnd, kCtrlEnd},
    {Named::PgUp, kPgUp, kPgUp, kCtrlPgUp, kCtrlPgUp},
    {Named::PgDn, kPgDn, kPgDn, kCtrlPgDn, kCtrlPgDn},
    {Named::Ins, kIns, kIns, kIns, kIns},
    {Named::Del, kDel, kDel, kDel, kDel},
    {Named::Up, kUp, kUp, kUp, kUp},
    {Named::Down, kDown, kDown, kDown, kDown},
    {Named::Left, kLeft, kLeft, kCtrlLeft, kCtrlLeft},
    {Named::Right, kRight, kRight, kCtrlRight, kCtrlRight},
    {Named::F1, F(1), ShiftF(1), CtrlF(1), AltF(1)},
    {Named::F2, F(2), ShiftF(2), CtrlF(2), AltF(2)},
    {Named::F3, F(3), ShiftF(3), CtrlF(3), AltF(3)},
    {Named::F4, F(4), ShiftF(4), CtrlF(4), AltF(4)},
    {Named::F5, F(5), ShiftF(5), CtrlF(5), AltF(5)},
    {Named::F6, F(6), ShiftF(6), CtrlF(6), AltF(6)},
    {Named::F7, F(7), ShiftF(7), CtrlF(7), AltF(7)},
    {Named::F8, F(8), ShiftF(8), CtrlF(8), AltF(8)},
    {Named::F9, F(9), ShiftF(9), CtrlF(9), AltF(9)},
    {Named::F10, F(10), ShiftF(10), CtrlF(10), AltF(10)},
    {Named::F11, F(11), F(11), F(11), F(11)},
    {Named::F12, kCtrlEsc, kCtrlEsc, kCtrlEsc, kCtrlEsc},
}};

// One key press before it becomes a code: a named key or a character, with modifiers.
struct Press {
  enum class Kind : uint8_t { Named, Char, Refused, Ignored };
  Kind kind = Kind::Ignored;
  Named name = Named::Esc;
  char32_t ch = 0;
  int mods = 0;
};
constexpr Press named(Named n, int mods = 0) { return {Press::Kind::Named, n, 0, mods}; }
constexpr Press chr(char32_t c, int mods = 0) { return {Press::Kind::Char, Named::Esc, c, mods}; }
constexpr bool rows_in_order() {
  for (size_t i = 0; i < kNamedKeys.size(); ++i) {
    if (static_cast<size_t>(kNamedKeys[i].name) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "kNamedKeys is indexed by Named");

constexpr Press kRefused{Press::Kind::Refused};
constexpr Press kIgnored{Press::Kind::Ignored};

// ESC [ n ~ (and rxvt's ^ $ @ endings): the key numbered n.
struct NumberedKey {
  int number;
  Press press;
};
constexpr std::array<NumberedKey, 28> kNumberedKeys = {{
    {1, named(Named::Home)}, {2, named(Named::Ins)}, {3, named(Named::Del)},
    {4, named(Named::End)}, {5, named(Named::PgUp)}, {6, named(Named::PgDn)},
    {7, named(Named::Home)}, {8, named(Named::End)},  // rxvt
    {11, named(Named::F1)}, {12, named(Named::F2)}, {13, named(Named::F3)},
    {14, named(Named::F4)}, {15, named(Named::F5)}, {17, named(Named::F6)},
    {18, named(Named::F7)}, {19, named(Named::F8)}, {20, named(Named::F9)},
    {21, named(Named::F10)}, {23, named(Named::F11)}, {24, named(Named::F12)},
    // Shift-F3 to Shift-F10 of rxvt and the Linux console (their F13-F20).
    {25, named(Named::F3, kShift)}, {26, named(Named::F4, kShift)},
    {28, named(Named::F5, kShift)}, {29, named(Named::F6, kShift)},
    {31, named(Named::F7, kShift)}, {32, named(Named::F8, kShift)},
    {33, named(Named::F9, kShift)}, {34, named(Named::F10, kShift)},
}};

// ESC [ [m] letter and ESC O [m] letter.
struct LetterKey {
  char final;
  Press press;
};
constexpr std::array<LetterKey, 16> kCsiLetters = {{
    {'A', named(Named::Up)}, {'B', named(Named::Down)}, {'C', named(Named::Right)},
    {'D', named(Named::Left)}, {'H', named(Named::Home)}, {'F', named(Named::End)},
    {'P', named(Named::F1)}, {'Q', named(Named::F2)}, {'R', named(Named::F3)},
    {'S', named(Named::F4)}, {'Z', named(Named::Tab, kShift)},
    {'E', kIgnored},  // keypad 5 without Num Lock
    // rxvt: Shift with the arrows.
    {'a', named(Named::Up, kShift)}, {'b', named(Named::Down, kShift)},
    {'c', named(Named::Right, kShift)}, {'d', named(Named::Left, kShift)},
}};
constexpr std::array<LetterKey, 34> kSs3Letters = {{
    {'A', named(Named::Up)}, {'B', named(Named::Down)}, {'C', named(Named::Right)},
    {'D', named(Named::Left)}, {'H', named(Named::Home)}, {'F', named(Named::End)},
    {'P', named(Named::F1)}, {'Q', named(Named::F2)}, {'R', named(Named::F3)},
    {'S', named(Named::F4)}, {'E', kIgnored},
    // Application keypad.
    {'j', named(Named::PadStar)}, {'k', named(Named::PadPlus)}, {'l', named(Named::PadPlus)},
    {'m', named(Named::PadMinus)}, {'M', named(Named::Enter)}, {'n', chr('.')},
    {'o', chr('/')}, {'X', chr('=')}, {'p', chr('0')}, {'q', chr('1')}, {'r', chr('2')},
    {'s', chr('3')}, {'t', chr('4')}, {'u', chr('5')}, {'v', chr('6')}, {'w', chr('7')},
    {'x', chr('8')}, {'y', chr('9')},
    // rxvt: Ctrl with the arrows.
    {'a', named(Named::Up, kCtrl)}, {'b', named(Named::Down, kCtrl)},
    {'c', named(Named::Right, kCtrl)}, {'d', named(Named::Left, kCtrl)},
    {'I', named(Named::Tab)},
}};
// The Linux console's application keypad uses the letters that are F1-F4 elsewhere.
constexpr std::array<LetterKey, 4> kLinuxSs3Letters = {{
    {'P', kIgnored},  // Num Lock
    {'Q', chr('/')}, {'R', named(Named::PadStar)}, {'S', named(Named::PadMinus)},
}};

// ESC [ A-E after ESC [ [ on the Linux console.
constexpr std::array<LetterKey, 5> kLinuxFunctionKeys = {{
    {'A', named(Named::F1)}, {'B', named(Named::F2)}, {'C', named(Named::F3)},
    {'D', named(Named::F4)}, {'E', named(Named::F5)},
}};

// The kitty keyboard protocol's numbers for keys without a character (private use area).
struct KittyKey {
  char32_t number;
  Press press;
};
constexpr std::array<KittyKey, 28> kKittyKeys = {{
    {57399, chr('0')}, {57400, chr('1')}, {57401, chr('2')}, {57402, chr('3')},
    {57403, chr('4')}, {57404, chr('5')}, {57405, chr('6')}, {57406, chr('7')},
    {57407, chr('8')}, {57408, chr('9')}, {57409, chr('.')}, {57410, chr('/')},
    {57411, named(Named::PadStar)}, {57412, named(Named::PadMinus)},
    {57413, named(Named::PadPlus)}, {57414, named(Named::Enter)}, {57415, chr('=')},
    {57416, chr(',')}, {57417, named(Named::Left)}, {57418, named(Named::Right)},
    {57419, named(Named::Up)}, {57420, named(Named::Down)}, {57421, named(Named::PgUp)},
    {57422, named(Named::PgDn)}, {57423, named(Named::Home)}, {57424, named(Named::End)},
    {57425, named(Named::Ins)}, {57426, named(Named::Del)},
}};
// clang-format on
constexpr char32_t kPrivateUseFirst = 0xE000, kPrivateUseLast = 0xF8FF;
constexpr int kKittyRelease = 3;  // event type of a key release

template <typename Table, typename Key>
std::optional<Press> find(const Table& table, Key k) {
  for (const auto& e : table) {
    if constexpr (requires { e.number; }) {
      if (e.number == k) return e.press;
    } else {
      if (e.final == k) return e.press;
    }
  }
  return std::nullopt;
}

Press with_mods(Press p, int mods) {
  p.mods |= mods;
  return p;
}

// A C0 control character or DEL.
Press control_press(unsigned c) {
  switch (c) {
    case 0x00: return named(Named::Space, kShift);  // stand-in for Shift-Space
    case 0x08:
    case 0x7F: return named(Named::Backspace);
    case 0x09: return named(Named::Tab);
    case 0x0A: return named(Named::Enter, kCtrl);
    case 0x0D: return named(Named::Enter);
    case 0x1B: return named(Named::Esc);
    case 0x1C: return chr('\\', kCtrl);
    case 0x1D: return named(Named::Esc, kCtrl);  // Ctrl-], stand-in for Ctrl-Esc
    case 0x1E:
    case 0x1F: return kRefused;
    default: return chr('A' + c - 1, kCtrl);
  }
}

// A character with modifiers, as the kitty protocol and modifyOtherKeys report it.
Press codepoint_press(char32_t u, int mods) {
  switch (u) {
    case 8:
    case 127: return named(Named::Backspace, mods);
    case 9: return named(Named::Tab, mods);
    case 13: return named(Named::Enter, mods);
    case 27: return named(Named::Esc, mods);
    case 32: return named(Named::Space, mods);
    default: break;
  }
  if (u >= kPrivateUseFirst && u <= kPrivateUseLast) {
    return with_mods(find(kKittyKeys, u).value_or(kIgnored), mods);
  }
  if (u < 0x20) return with_mods(control_press(u), mods);
  return chr(u, mods);
}

uint16_t named_code(Named n, int mods) {
  const NamedRow& r = kNamedKeys[static_cast<size_t>(n)];
  if (mods & kCtrl) return r.ctrl;
  if (mods & kAlt) return r.alt;
  if (mods & kShift) return r.shift;
  return r.plain;
}

Decoded key_of(uint16_t code, size_t used) { return {Decoded::Kind::Key, code, used}; }

Decoded char_code(char32_t u, int mods, size_t used) {
  const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  const bool digit = u >= '0' && u <= '9';
  if (letter || digit) {
    const auto upper = static_cast<char>(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u);
    if (mods & kCtrl) return key_of(key::Ctrl(upper), used);
    if (mods & kAlt) return key_of(key::Alt(upper), used);
    if ((mods & kShift) && letter) return key_of(static_cast<uint16_t>(upper), used);
    return key_of(static_cast<uint16_t>(u), used);
  }
  if ((mods & kCtrl) && u == '\\') return key_of(key::kCtrlBackslash, used);
  // Ctrl with @ [ ] ^ _ means what their control characters mean.
  if ((mods & kCtrl) && u >= '@' && u <= '_') {
    const Press p = control_press(u & 0x1F);
    if (p.kind == Press::Kind::Named) return key_of(named_code(p.name, p.mods), used);
    if (p.kind == Press::Kind::Char) return char_code(p.ch, p.mods, used);
    return {Decoded::Kind::Refused, 0, used};
  }
  // A letter the code page lacks is typed as its plain letter (a Vietnamese e with circumflex
  // and tilde as e); a combining mark after a letter adds nothing to it.
  if (const auto code = unicode_to_cp437_folded(u)) return key_of(*code, used);
  if (is_combining_mark(u)) return {Decoded::Kind::Ignored, 0, used};
  return {Decoded::Kind::Refused, 0, used};
}

Decoded resolve(const Press& p, size_t used) {
  switch (p.kind) {
    case Press::Kind::Named: return key_of(named_code(p.name, p.mods), used);
    case Press::Kind::Char: return char_code(p.ch, p.mods, used);
    case Press::Kind::Refused: return {Decoded::Kind::Refused, 0, used};
    case Press::Kind::Ignored: break;
  }
  return {Decoded::Kind::Ignored, 0, used};
}

// A press found, or a verdict on the bytes (NeedMore, Ignored) with their length.
struct Step {
  std::optional<Press> press;
  Decoded::Kind kind = Decoded::Kind::Ignored;
  size_t used = 0;
};
Step pressed(Press p, size_t used) { return {p, Decoded::Kind::Key, used}; }
Step need_more() { return {std::nullopt, Decoded::Kind::NeedMore, 0}; }
Step dropped(size_t used) { return {std::nullopt, Decoded::Kind::Ignored, used}; }
Step mark(Decoded::Kind kind, size_t used) { return {std::nullopt, kind, used}; }

// Bracketed paste: ESC [ 200 ~ before the pasted text, ESC [ 201 ~ after it.
constexpr int kPasteStartNumber = 200, kPasteEndNumber = 201;
constexpr std::string_view kPasteEnd = "\x1b[201~";

int mods_from_param(int m) { return m >= 1 ? (m - 1) & kModifierMask : 0; }

// Parameters of a CSI sequence: up to four numbers; of the second, its first sub-parameter
// (the kitty event type) is kept too.
struct Params {
  static constexpr int kMax = 4;
  static constexpr int kValueCap = 0x10FFFF;
  std::array<int, kMax> value{};
  std::array<bool, kMax> given{};
  int count = 0;
  int event_type = 1;
  int get(int i, int fallback) const { return i < count && given[i] ? value[i] : fallback; }
};

Params parse_params(std::string_view s) {
  Params p;
  p.count = 1;
  int index = 0, sub = 0, event = 0;
  auto accumulate = [](int& v, char digit) {
    v = v > Params::kValueCap ? v : v * 10 + (digit - '0');
  };
  for (char c : s) {
    if (c == ';') {
      if (++index >= Params::kMax) break;
      p.count = index + 1;
      sub = 0;
    } else if (c == ':') {
      ++sub;
    } else if (c >= '0' && c <= '9') {
      if (sub == 0) {
        accumulate(p.value[index], c);
        p.given[index] = true;
      } else if (sub == 1 && index == 1) {
        accumulate(event, c);
        p.event_type = event;
      }
    }
  }
  return p;
}

class Parser {
 public:
  Parser(TerminalFamily family, bool utf8) : family_(family), utf8_(utf8) {}

  Step step(std::string_view b, bool complete) const {
    const auto c = static_cast<unsigned char>(b[0]);
    if (c == kEscByte) return escape(b, complete);
    if (c < 0x20 || c == kDelByte) return pressed(control_press(c), 1);
    if (c < 0x80) return pressed(chr(c), 1);
    return eight_bit(b, complete);
  }

 private:
  // Pre: b[0] is ESC.
  Step escape(std::string_view b, bool complete) const {
    if (b.size() == 1) return complete ? pressed(named(Named::Esc), 1) : need_more();
    const char c1 = b[1];
    if (c1 == '[' || c1 == 'O') {
      if (b.size() == 2 && complete) return alt_or_esc(chr(static_cast<unsigned char>(c1)), 1);
      return c1 == '[' ? csi(b, complete) : ss3(b, complete);
    }
    if (c1 == kEscByte) {
      // ESC ESC [ ... and ESC ESC O ... may be Alt with a key; any other second ESC is a key
      // of its own, so that Esc pressed twice gives Esc twice.
      if (b.size() == 2) {
        if (!complete) return need_more();
        return pressed(named(Named::Esc), 1);
      }
      if (b[2] != '[' && b[2] != 'O') return pressed(named(Named::Esc), 1);
    }
    const Step inner = step(b.substr(1), complete);
    if (!inner.press) {
      // Esc, then something that is no key: the Esc stands on its own.
      return inner.kind == Decoded::Kind::NeedMore ? inner : pressed(named(Named::Esc), 1);
    }
    return alt_or_esc(*inner.press, inner.used);
  }

  // ESC followed by a key press of `used` bytes: Alt with that key when that has a code of
  // its own; otherwise the ESC was the Esc key typed just before it, and is Esc alone (the
  // key is decoded next), so that neither is lost.
  static Step alt_or_esc(Press p, size_t used) {
    const Decoded plain = resolve(p, used), alt = resolve(with_mods(p, kAlt), used);
    const bool own_code = alt.kind == Decoded::Kind::Key &&
                          (plain.kind != Decoded::Kind::Key || alt.key != plain.key);
    if (own_code) return pressed(with_mods(p, kAlt), used + 1);
    return pressed(named(Named::Esc), 1);
  }

  // Pre: b starts with ESC [.
  Step csi(std::string_view b, bool complete) const {
    if (b.size() > 2 && b[2] == '[') {
      if (b.size() == 3) return complete ? dropped(3) : need_more();
      return pressed(find(kLinuxFunctionKeys, b[3]).value_or(kIgnored), 4);
    }
    size_t i = 2;
    bool intermediates = false;
    for (;; ++i) {
      if (i >= kMaxSequence) return dropped(overlong_end(b, i));
      if (i >= b.size()) return complete ? dropped(b.size()) : need_more();
      const auto c = static_cast<unsigned char>(b[i]);
      const bool numbered = i > 2 && b[2] >= '0' && b[2] <= '9';
      if (c == '$' && !intermediates && numbered) break;  // rxvt: Shift with a numbered key
      if (c >= 0x40 && c <= 0x7E) break;
      if (c >= 0x20 && c <= 0x2F) {
        intermediates = true;
      } else if (c < 0x30 || c > 0x3F) {
        return dropped(i);  // not part of a sequence: it starts the next key
      }
    }
    const size_t used = i + 1;
    const std::string_view params = b.substr(2, i - 2);
    const char final = b[i];
    const bool private_marker = !params.empty() && params[0] >= '<' && params[0] <= '?';
    if (private_marker || (intermediates && final != '$')) return dropped(used);
    const Params p = parse_params(params);
    if (p.event_type == kKittyRelease) return dropped(used);
    switch (final) {
      case '~':
      case '^':
      case '$':
      case '@': {
        const int number = p.get(0, 0);
        int mods = mods_from_param(p.get(1, 1));
        if (final == '^') mods = kCtrl;
        if (final == '$') mods = kShift;
        if (final == '@') mods = kCtrl | kShift;
        if (final == '~' && p.count == 1 && number == kPasteStartNumber)
          return mark(Decoded::Kind::PasteStart, used);
        if (final == '~' && p.count == 1 && number == kPasteEndNumber)
          return mark(Decoded::Kind::PasteEnd, used);
        if (number == 27 && final == '~' && p.count >= 3) {
          return pressed(codepoint_press(static_cast<char32_t>(p.get(2, 0)), mods), used);
        }
        return pressed(with_mods(find(kNumberedKeys, number).value_or(kIgnored), mods), used);
      }
      case 'u':
        return pressed(
            codepoint_press(static_cast<char32_t>(p.get(0, 0)), mods_from_param(p.get(1, 1))),
            used);
      default:
        return pressed(
            with_mods(find(kCsiLetters, final).value_or(kIgnored), mods_from_param(p.get(1, 1))),
            used);
    }
  }

  // Where an over-long CSI sequence ends: after its final byte when that is in b, else at
  // the first byte that cannot belong to it.
  static size_t overlong_end(std::string_view b, size_t i) {
    while (i < b.size() && static_cast<unsigned char>(b[i]) >= 0x20 &&
           static_cast<unsigned char>(b[i]) <= 0x3F)
      ++i;
    if (i < b.size() && static_cast<unsigned char>(b[i]) >= 0x40 &&
        static_cast<unsigned char>(b[i]) <= 0x7E)
      ++i;
    return i;
  }

  // Pre: b starts with ESC O.
  Step ss3(std::string_view b, bool complete) const {
    int mods_param = 0;
    for (size_t i = 2;; ++i) {
      if (i >= kMaxSequence) return dropped(i);
      if (i >= b.size()) return complete ? dropped(b.size()) : need_more();
      const auto c = static_cast<unsigned char>(b[i]);
      if (c >= '0' && c <= '9') {
        mods_param = mods_param * 10 + (c - '0');
        if (mods_param > 255) return dropped(i + 1);
        continue;
      }
      if (c == ';') {  // ESC O 1 ; 5 P: the modifier is the last number
        mods_param = 0;
        continue;
      }
      if (c < 0x40 || c > 0x7E) return dropped(i);
      std::optional<Press> p;
      if (family_ == TerminalFamily::LinuxConsole) p = find(kLinuxSs3Letters, static_cast<char>(c));
      if (!p) p = find(kSs3Letters, static_cast<char>(c));
      return pressed(with_mods(p.value_or(kIgnored), mods_from_param(mods_param)), i + 1);
    }
  }

  // Pre: b[0] >= 0x80. Public for pasted text, which takes characters the same way.
 public:
  Step eight_bit(std::string_view b, bool complete) const {
    const auto c = static_cast<unsigned char>(b[0]);
    if (!utf8_) return pressed(chr(c), 1);  // Latin-1
    size_t length = 0;
    char32_t u = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      u = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      u = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      u = c & 0x07;
    } else return pressed(kRefused, 1);  // a stray continuation byte or an invalid lead byte
    for (size_t i = 1; i < length; ++i) {
      if (i >= b.size()) return complete ? pressed(kRefused, b.size()) : need_more();
      const auto cc = static_cast<unsigned char>(b[i]);
      if ((cc & 0xC0) != 0x80) return pressed(kRefused, i);
      u = (u << 6) | (cc & 0x3F);
    }
    const bool overlong = (length == 3 && u < 0x800) || (length == 4 && u < 0x10000);
    if (overlong || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return pressed(kRefused, length);
    return pressed(chr(u), length);
  }

 private:
  TerminalFamily family_;
  bool utf8_;
};

}  // namespace

TerminalFamily family_from_term(std::string_view term) {
  if (term == "linux" || term.starts_with("linux-")) return TerminalFamily::LinuxConsole;
  if (term.starts_with("rxvt")) return TerminalFamily::Rxvt;
  return TerminalFamily::Xterm;
}

Decoded KeyDecoder::decode_pasted(std::string_view bytes, bool complete) const {
  Decoded d = decode_pasted_text(bytes, complete);
  d.pasted = d.kind == Decoded::Kind::Key;
  return d;
}

Decoded KeyDecoder::decode_pasted_text(std::string_view bytes, bool complete) const {
  const auto c = static_cast<unsigned char>(bytes[0]);
  if (c == kEscByte) {
    const size_t n = std::min(bytes.size(), kPasteEnd.size());
    if (bytes.substr(0, n) != kPasteEnd.substr(0, n)) return {Decoded::Kind::Ignored, 0, 1};
    if (n == kPasteEnd.size()) return {Decoded::Kind::PasteEnd, 0, n};
    return complete ? Decoded{Decoded::Kind::Ignored, 0, n}
                    : Decoded{Decoded::Kind::NeedMore, 0, 0};
  }
  if (c == '\r' || c == '\n') {
    const size_t used = c == '\r' && bytes.size() > 1 && bytes[1] == '\n' ? 2 : 1;
    return key_of(key::kEnter, used);
  }
  if (c == '\t') return key_of(key::kTab, 1);
  if (c < 0x20 || c == kDelByte) return {Decoded::Kind::Ignored, 0, 1};
  if (c < 0x80) return key_of(c, 1);
  const Step s = Parser(family_, utf8_).eight_bit(bytes, complete);
  if (s.press) return resolve(*s.press, s.used);
  return {s.kind, 0, s.used};
}

Decoded KeyDecoder::decode(std::string_view bytes, bool complete) const {
  const Step s = Parser(family_, utf8_).step(bytes, complete);
  if (s.press) return resolve(*s.press, s.used);
  return {s.kind, 0, s.used};
}

}  // namespace corvane::platform
