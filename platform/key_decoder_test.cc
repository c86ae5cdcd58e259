/*
 * Runs bursts of terminal bytes through the decoder and compares the keys that come out with
 * tables written by hand. A helper plays the reader's part: it decodes at the front of the burst,
 * has a waiting prefix decided as complete, removes the bytes used and goes on until none are
 * left. The tables are grouped mostly by terminal, because the same bytes can mean different keys
 * on different terminals. Waiting prefixes, paste marks and exact byte counts are checked on the
 * decoder directly, since the helper hands back only keys and refusals. Random bytes are run as
 * well, and there only the byte counts are checked.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/keys.h"

namespace corvane::platform {
namespace {

// Refusals share one vector with the keys, so that their place among the keys is checked too. This
// works only while no expected key has this value.
constexpr uint16_t kRefusal = 0xFFFF;  // stands for a refused character in the expectations

// Decodes a burst of bytes as the reader would when nothing follows it: prefixes wait for
// more, and at the end of the burst what is left is decided as complete.
std::vector<uint16_t> decode_burst(std::string_view bytes,
                                   TerminalFamily family = TerminalFamily::Xterm,
                                   bool utf8 = true) {
  const KeyDecoder d(family, utf8);
  std::vector<uint16_t> keys;
  while (!bytes.empty()) {
    Decoded r = d.decode(bytes, false);
    // The same bytes are decoded again, now as complete. Nothing has been removed yet, so a lone
    // ESC gives NeedMore first and then Esc.
    if (r.kind == Decoded::Kind::NeedMore) r = d.decode(bytes, true);
    EXPECT_GE(r.used, 1u);
    EXPECT_LE(r.used, bytes.size());
    // Ignored bytes and paste marks add nothing to the result. An expectation of {} therefore
    // means that the whole burst was consumed without a key or a refusal.
    if (r.kind == Decoded::Kind::Key) keys.push_back(r.key);
    if (r.kind == Decoded::Kind::Refused) keys.push_back(kRefusal);
    // EXPECT_GE only records a failure and goes on, so at least one byte is removed here; with
    // used == 0 the loop would otherwise never end.
    bytes.remove_prefix(std::max<size_t>(r.used, 1));
  }
  return keys;
}

// The bytes are a std::string, not a C string, so that a case can hold a NUL byte.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<uint16_t> keys;
};

// A case that fails does not stop the others, and its label tells which one it was. The bytes are
// decoded with UTF-8 on, the default of decode_burst; a Latin-1 case has to call decode_burst
// itself.
void expect_cases(const std::vector<Case>& cases, TerminalFamily family) {
  for (const Case& c : cases) { EXPECT_EQ(decode_burst(c.bytes, family), c.keys) << c.what; }
}

using namespace key;

// The tables of cases are laid out by hand.
// clang-format off

TEST(KeyDecoder, PlainKeysAndControlCharacters) {
  // Some literals are split, as in "\x1b" "a", because a hex escape takes every hex digit that
  // follows it: "\x1ba" would be one escape, not ESC and a letter. Keep the split before 0-9, a-f
  // and A-F when adding cases. NUL is built with std::string(1, '\0'), since a plain "\0" literal
  // would convert to an empty string and decode to nothing.
  expect_cases({
      {"letters", "aZ9 ~", {'a', 'Z', '9', ' ', '~'}},
      {"CR is Enter", "\r", {kEnter}},
      {"LF is Ctrl-Enter", "\n", {kCtrlEnter}},
      {"Tab", "\t", {kTab}},
      {"DEL is Backspace", "\x7f", {kBackspace}},
      {"BS is Backspace", "\x08", {kBackspace}},
      {"Ctrl-Q", "\x11", {kCtrlQ}},
      {"Ctrl-A", "\x01", {Ctrl('A')}},
      {"Ctrl-\\", "\x1c", {kCtrlBackslash}},
      {"Ctrl-] stands in for Ctrl-Esc", "\x1d", {kCtrlEsc}},
      {"NUL stands in for Shift-Space", std::string(1, '\0'), {kShiftSpace}},
      {"Ctrl-^ has no key", "\x1e", {kRefusal}},
      {"lone Esc", "\x1b", {kEsc}},
      {"Esc twice", "\x1b\x1b", {kEsc, kEsc}},
      {"Esc held down", "\x1b\x1b\x1b", {kEsc, kEsc, kEsc}},
      {"Alt-a", "\x1b" "a", {Alt('A')}},
      {"Alt-Shift-a", "\x1b" "A", {Alt('A')}},
      {"Alt-1", "\x1b" "1", {Alt('1')}},
      {"Alt-Tab stands in for Shift-Tab", "\x1b\t", {kShiftTab}},
      {"several keys in one burst", "ab\x1b[Ac\r", {'a', 'b', kUp, 'c', kEnter}},
  }, TerminalFamily::Xterm);
}

TEST(KeyDecoder, XtermAndVteSequences) {
  // The modifier parameter less one is a sum of bits. ESC [ 1 ; 5 H has 5 - 1 = 4, Ctrl, and gives
  // Ctrl-Home; ESC [ 21 ; 3 ~ has 2, Alt, and gives Alt-F10; ESC [ 1 ; 6 Q has 5, Shift and Ctrl,
  // and Ctrl wins. Where the program has no code for the combination, the modifier is dropped and
  // the plain key remains, as with Shift-Up and Ctrl-Tab. In ESC [ 27 ; 6 ; 65 ~ the last number
  // is the character, 65 for A.
  expect_cases({
      {"F1", "\x1bOP", {F(1)}},
      {"Shift-F1", "\x1b[1;2P", {kShiftF1}},
      {"F3", "\x1bOR", {F(3)}},
      {"Ctrl-F3", "\x1b[1;5R", {CtrlF(3)}},
      {"F5", "\x1b[15~", {F(5)}},
      {"F9", "\x1b[20~", {F(9)}},
      {"F10", "\x1b[21~", {F(10)}},
      {"Shift-F10", "\x1b[21;2~", {ShiftF(10)}},
      {"Ctrl-F10", "\x1b[21;5~", {CtrlF(10)}},
      {"Alt-F10", "\x1b[21;3~", {AltF(10)}},
      {"F11", "\x1b[23~", {F(11)}},
      {"F12 stands in for Ctrl-Esc", "\x1b[24~", {kCtrlEsc}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
      {"arrows, cursor mode", "\x1bOA\x1bOD", {kUp, kLeft}},
      {"Shift-Up has no code of its own", "\x1b[1;2A", {kUp}},
      {"Home End CSI", "\x1b[H\x1b[F", {kHome, kEnd}},
      {"Home End SS3 (VTE)", "\x1bOH\x1bOF", {kHome, kEnd}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kIns, kDel, kPgUp, kPgDn}},
      {"Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {kCtrlHome, kCtrlEnd}},
      {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {kCtrlPgUp, kCtrlPgDn}},
      {"Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {kCtrlLeft, kCtrlRight}},
      {"Alt-Left stands in for Ctrl-Left", "\x1b[1;3D", {kCtrlLeft}},
      {"Alt-PgDn stands in for Ctrl-PgDn", "\x1b[6;3~", {kCtrlPgDn}},
      {"Shift-Tab", "\x1b[Z", {kShiftTab}},
      {"keypad * + - Enter", "\x1bOj\x1bOk\x1bOm\x1bOM", {kPadStar, kPadPlus, kPadMinus, kEnter}},
      {"keypad digits and point", "\x1bOp\x1bOy\x1bOn", {'0', '9', '.'}},
      {"Shift-keypad - (old xterm)", "\x1bO2m", {kShiftPadMinus}},
      {"Ctrl-F1 (old xterm)", "\x1bO5P", {CtrlF(1)}},
      {"modifyOtherKeys Ctrl-Enter", "\x1b[27;5;13~", {kCtrlEnter}},
      {"modifyOtherKeys Ctrl-Esc", "\x1b[27;5;27~", {kCtrlEsc}},
      {"modifyOtherKeys Shift-Enter", "\x1b[27;2;13~", {kShiftEnter}},
      {"modifyOtherKeys Ctrl-Shift-A", "\x1b[27;6;65~", {Ctrl('A')}},
      {"formatOtherKeys Ctrl-Enter", "\x1b[13;5u", {kCtrlEnter}},
      {"F2 F4", "\x1bOQ\x1bOS", {F(2), F(4)}},
      {"F6 F7 F8", "\x1b[17~\x1b[18~\x1b[19~", {F(6), F(7), F(8)}},
      {"Alt-F1 Alt-F4", "\x1b[1;3P\x1b[1;3S", {AltF(1), AltF(4)}},
      {"Shift-F5 Ctrl-F6", "\x1b[15;2~\x1b[17;5~", {ShiftF(5), CtrlF(6)}},
      {"Ctrl-Shift-F2 is Ctrl-F2", "\x1b[1;6Q", {CtrlF(2)}},
      {"Ctrl-F12 is still Ctrl-Esc", "\x1b[24;5~", {kCtrlEsc}},
      {"modifyOtherKeys Ctrl-1", "\x1b[27;5;49~", {Ctrl('1')}},
      {"modifyOtherKeys Alt-a Alt-1", "\x1b[27;3;97~\x1b[27;3;49~", {Alt('A'), Alt('1')}},
      {"modifyOtherKeys Ctrl-Space", "\x1b[27;5;32~", {kCtrlSpace}},
      {"modifyOtherKeys Ctrl-Tab is Tab", "\x1b[27;5;9~", {kTab}},
  }, TerminalFamily::Xterm);
}

TEST(KeyDecoder, KittyProtocol) {
  // The final byte decides what the first number means: ESC [ 13 ; 5 u is the character 13 with
  // Ctrl, so Ctrl-Enter, while ESC [ 13 ~ is F3. Lock keys add bits of their own to the modifiers:
  // 133 - 1 = 132 = 128 + 4, and the 128 of Num Lock must not hide the Ctrl. Fields after a colon
  // are extra: in 97:65 the second number is passed over, but in 5:3 the 3 marks a key release,
  // which must not type the letter a second time.
  expect_cases({
      {"Esc", "\x1b[27u", {kEsc}},
      {"Ctrl-Esc", "\x1b[27;5u", {kCtrlEsc}},
      {"Shift-Esc", "\x1b[27;2u", {kShiftEsc}},
      {"Ctrl-Enter", "\x1b[13;5u", {kCtrlEnter}},
      {"Shift-Enter", "\x1b[13;2u", {kShiftEnter}},
      {"Ctrl-Backspace", "\x1b[127;5u", {kCtrlBackspace}},
      {"Shift-Tab", "\x1b[9;2u", {kShiftTab}},
      {"Ctrl-a", "\x1b[97;5u", {Ctrl('A')}},
      {"Ctrl-q", "\x1b[113;5u", {kCtrlQ}},
      {"Ctrl-\\", "\x1b[92;5u", {kCtrlBackslash}},
      {"Ctrl-]", "\x1b[93;5u", {kCtrlEsc}},
      {"Alt-a", "\x1b[97;3u", {Alt('A')}},
      {"Alt-1", "\x1b[49;3u", {Alt('1')}},
      {"Shift-Space", "\x1b[32;2u", {kShiftSpace}},
      {"Ctrl-Space", "\x1b[32;5u", {kCtrlSpace}},
      {"Ctrl-a with Num Lock on", "\x1b[97;133u", {Ctrl('A')}},
      {"keypad *", "\x1b[57411u", {kPadStar}},
      {"Shift-keypad +", "\x1b[57413;2u", {kShiftPadPlus}},
      {"keypad -", "\x1b[57412u", {kPadMinus}},
      {"keypad 0 and Enter", "\x1b[57399u\x1b[57414u", {'0', kEnter}},
      {"F1 F3 (kitty's F3 is numbered)", "\x1b[P\x1b[13~", {F(1), F(3)}},
      {"Shift-F1", "\x1b[1;2P", {kShiftF1}},
      {"a key release is nothing", "\x1b[97;5:3u", {}},
      {"Caps Lock alone is nothing", "\x1b[57358u", {}},
      {"alternate key fields are skipped", "\x1b[97:65;5u", {Ctrl('A')}},
  }, TerminalFamily::Xterm);
}

// What tmux 3.3a sends for each key (tmux send-keys), with the program's modes switched on:
// application keypad, modifyOtherKeys and the kitty protocol.
TEST(KeyDecoder, TmuxRecordedSequences) {
  expect_cases({
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F(1), F(2), F(3), F(4)}},
      {"F5 F10 F11", "\x1b[15~\x1b[21~\x1b[23~", {F(5), F(10), F(11)}},
      {"F12 stands in for Ctrl-Esc", "\x1b[24~", {kCtrlEsc}},
      {"Shift-F1 Shift-F5", "\x1b[1;2P\x1b[15;2~", {ShiftF(1), ShiftF(5)}},
      {"Ctrl-F1 Ctrl-F10", "\x1b[1;5P\x1b[21;5~", {CtrlF(1), CtrlF(10)}},
      {"Alt-F1 Alt-F10", "\x1b[1;3P\x1b[21;3~", {AltF(1), AltF(10)}},
      {"Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {kCtrlHome, kCtrlEnd}},
      {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {kCtrlPgUp, kCtrlPgDn}},
      {"Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {kCtrlLeft, kCtrlRight}},
      {"Alt-Left stands in for Ctrl-Left", "\x1b[1;3D", {kCtrlLeft}},
      {"Shift-Tab", "\x1b[Z", {kShiftTab}},
      {"keypad * + - Enter", "\x1bOj\x1bOk\x1bOm\x1bOM", {kPadStar, kPadPlus, kPadMinus, kEnter}},
      {"Backspace", "\x7f", {kBackspace}},
      {"Ins Del", "\x1b[2~\x1b[3~", {kIns, kDel}},
      {"Home End PgUp PgDn", "\x1b[1~\x1b[4~\x1b[5~\x1b[6~", {kHome, kEnd, kPgUp, kPgDn}},
      {"Esc", "\x1b", {kEsc}},
      {"Ctrl-a Alt-a Alt-1", "\x01\x1b" "a\x1b" "1", {Ctrl('A'), Alt('A'), Alt('1')}},
      {"Ctrl-1", "\x1b[49;5u", {Ctrl('1')}},
      {"Enter", "\r", {kEnter}},
      {"Ctrl-Enter", "\x1b[13;5u", {kCtrlEnter}},
      {"Ctrl-Esc", "\x1b[27;5u", {kCtrlEsc}},
      {"Ctrl-Space comes as NUL", std::string(1, '\0'), {kShiftSpace}},
      {"Shift-Space", "\x1b[32;2u", {kShiftSpace}},
      {"extended keys in the xterm form", "\x1b[27;5;13~\x1b[27;5;27~", {kCtrlEnter, kCtrlEsc}},
  }, TerminalFamily::Xterm);
}

TEST(KeyDecoder, RxvtSequences) {
  // Modifiers are in the final byte or in the number, not in a parameter: ESC [ 7 ^ is Ctrl-Home
  // and ESC [ 7 $ is Shift-Home, which has no code of its own and gives Home. Shifted function
  // keys have numbers of their own, such as 25 for Shift-F3. For the arrows a lower-case final
  // counts: ESC O d is Ctrl-Left, while ESC [ d is Shift-Left and gives Left. Alt comes as one
  // more ESC before the whole sequence.
  expect_cases({
      {"Home End", "\x1b[7~\x1b[8~", {kHome, kEnd}},
      {"Ctrl-Home Ctrl-End", "\x1b[7^\x1b[8^", {kCtrlHome, kCtrlEnd}},
      {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5^\x1b[6^", {kCtrlPgUp, kCtrlPgDn}},
      {"Ctrl-Left Ctrl-Right", "\x1bOd\x1bOc", {kCtrlLeft, kCtrlRight}},
      {"Shift-Left", "\x1b[d", {kLeft}},
      {"Shift-Home", "\x1b[7$", {kHome}},
      {"F1 F3 F10", "\x1b[11~\x1b[13~\x1b[21~", {F(1), F(3), F(10)}},
      {"Shift-F10", "\x1b[34~", {ShiftF(10)}},
      {"Ctrl-F10", "\x1b[21^", {CtrlF(10)}},
      {"keypad * + -", "\x1bOj\x1bOk\x1bOm", {kPadStar, kPadPlus, kPadMinus}},
      {"Alt-Left (meta prefix)", "\x1b\x1b[D", {kCtrlLeft}},
      {"Alt-F1 Alt-F10 (meta prefix)", "\x1b\x1b[11~\x1b\x1b[21~", {AltF(1), AltF(10)}},
      {"Ctrl-F1", "\x1b[11^", {CtrlF(1)}},
      {"Shift-F3 Shift-F4 Shift-F5", "\x1b[25~\x1b[26~\x1b[28~", {ShiftF(3), ShiftF(4), ShiftF(5)}},
      {"Shift-Tab", "\x1b[Z", {kShiftTab}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kIns, kDel, kPgUp, kPgDn}},
      {"Alt-Home stands in for Ctrl-Home", "\x1b\x1b[7~", {kCtrlHome}},
      {"keypad Enter", "\x1bOM", {kEnter}},
  }, TerminalFamily::Rxvt);
}

TEST(KeyDecoder, LinuxConsoleSequences) {
  // These cases show why the decoder must know the family: ESC O R is the keypad * here but F3 on
  // xterm, and ESC O S is the keypad - here but F4 there. In ESC [ [ A the second bracket must not
  // be taken as the final byte, or the sequence would end there and the A would be typed as a
  // letter.
  expect_cases({
      {"F1 F3 F5", "\x1b[[A\x1b[[C\x1b[[E", {F(1), F(3), F(5)}},
      {"F9 F10", "\x1b[20~\x1b[21~", {F(9), F(10)}},
      {"Shift-F3", "\x1b[25~", {ShiftF(3)}},
      {"Home End PgUp", "\x1b[1~\x1b[4~\x1b[5~", {kHome, kEnd, kPgUp}},
      {"keypad * - + Enter", "\x1bOR\x1bOS\x1bOl\x1bOM", {kPadStar, kPadMinus, kPadPlus, kEnter}},
      {"Alt-PgUp stands in for Ctrl-PgUp", "\x1b\x1b[5~", {kCtrlPgUp}},
      {"Alt-Right", "\x1b\x1b[C", {kCtrlRight}},
      {"F6 F11", "\x1b[17~\x1b[23~", {F(6), F(11)}},
      {"F12 stands in for Ctrl-Esc", "\x1b[24~", {kCtrlEsc}},
      {"Shift-Tab arrives as ESC Tab", "\x1b\t", {kShiftTab}},
      {"keypad / and digits", "\x1bOQ\x1bOp\x1bOy\x1bOn", {'/', '0', '9', '.'}},
      {"Ins Del PgDn", "\x1b[2~\x1b[3~\x1b[6~", {kIns, kDel, kPgDn}},
      {"Backspace", "\x7f", {kBackspace}},
      {"Ctrl-q Alt-q Alt-7", "\x11\x1bq\x1b" "7", {kCtrlQ, Alt('Q'), Alt('7')}},
  }, TerminalFamily::LinuxConsole);
}

TEST(KeyDecoder, TypedCharactersMapToCodePage437) {
  // A bad sequence must not swallow the good character after it: E2 82 followed by the letter a
  // gives one refusal and then the a. An encoded surrogate is refused once for its three bytes,
  // but in C0 AF each byte is refused by itself, because C0 can never begin a character. Sharp s
  // and beta share the code 0xE1, so two different characters give the same key. The combining
  // tilde gives neither a key nor a refusal, so the e before it stands alone.
  expect_cases({
      {"e acute", "\xc3\xa9", {0x82}},
      {"one half", "\xc2\xbd", {0xAB}},
      {"sharp s and beta", "\xc3\x9f\xce\xb2", {0xE1, 0xE1}},
      {"box corner", "\xe2\x95\x94", {0xC9}},
      {"euro sign has no code", "\xe2\x82\xac", {kRefusal}},
      {"smiling face is not a printable key", "\xe2\x98\xba", {kRefusal}},
      {"emoji", "\xf0\x9f\x98\x80", {kRefusal}},
      {"stray continuation byte", "\x80" "a", {kRefusal, 'a'}},
      {"invalid lead byte", "\xff", {kRefusal}},
      {"overlong slash", "\xc0\xaf", {kRefusal, kRefusal}},
      {"encoded surrogate", "\xed\xa0\x80", {kRefusal}},
      {"cut short, then a letter", "\xe2\x82" "a", {kRefusal, 'a'}},
      {"cut short at the end", "\xe2\x82", {kRefusal}},
      // Letters the code page lacks come as their plain letter, in their own case.
      {"Nguy\u1ec5n V\u0103n", "Nguy\xe1\xbb\x85n V\xc4\x83n", {'N', 'g', 'u', 'y', 'e', 'n', ' ', 'V', 'a', 'n'}},
      {"combining tilde after e", "e\xcc\x83", {'e'}},
      {"capital A grave (a grave is in the code page, its capital is not)", "\xc3\x80", {'A'}},
  }, TerminalFamily::Xterm);
  // Without UTF-8 the byte E9 is a whole character and gives the same code as C3 A9 does with it.
  // With UTF-8 on, E9 would be the lead byte of a three-byte character and would wait for more.
  EXPECT_EQ(decode_burst("\xe9", TerminalFamily::Xterm, false), std::vector<uint16_t>{0x82}) << "Latin-1";
}

// ESC and a key join into Alt with the key only where that has a code of its own; else the
// ESC was the Esc key typed just before, and both arrive.
TEST(KeyDecoder, EscJoinsAKeyOnlyWhereAltWithItHasACode) {
  // One decode call returns one key, so a pair that does not join takes two calls. For ESC ESC [ 2
  // ~ the first call uses only the first ESC and gives Esc, and the second finds ESC [ 2 ~ and
  // gives Ins. Before a focus report the Esc is still kept and only the report is dropped.
  expect_cases({
      {"Alt-x", "\x1b" "x", {Alt('X')}},
      {"Alt-F10", "\x1b\x1b[21~", {AltF(10)}},
      {"Alt-Left stands in for Ctrl-Left", "\x1b\x1b[D", {kCtrlLeft}},
      {"Alt-Tab stands in for Shift-Tab", "\x1b\t", {kShiftTab}},
      {"Esc, Ins", "\x1b\x1b[2~", {kEsc, kIns}},
      {"Esc, Up", "\x1b\x1b[A", {kEsc, kUp}},
      {"Esc, Enter", "\x1b\r", {kEsc, kEnter}},
      {"Esc, Backspace", "\x1b\x7f", {kEsc, kBackspace}},
      {"Esc, Ctrl-A", "\x1b\x01", {kEsc, Ctrl('A')}},
      {"Esc, slash", "\x1b/", {kEsc, '/'}},
      {"Esc, blank", "\x1b ", {kEsc, ' '}},
      {"Esc, e acute", "\x1b\xc3\xa9", {kEsc, 0x82}},
      {"Esc, a character without a code", "\x1b\xe2\x82\xac", {kEsc, kRefusal}},
      {"Esc, a focus report", "\x1b\x1b[I", {kEsc}},
  }, TerminalFamily::Xterm);
}

// A bracketed paste is the marks, dropped, and between them characters only, marked pasted.
TEST(KeyDecoder, PasteMarksAndPastedText) {
  // The decoder's methods are const and keep no paste state: decode only reports the marks, and
  // its caller has to switch to decode_pasted and back.
  const KeyDecoder d(TerminalFamily::Xterm, true);
  EXPECT_EQ(d.decode("\x1b[200~", false).kind, Decoded::Kind::PasteStart);
  EXPECT_EQ(d.decode("\x1b[201~", false).kind, Decoded::Kind::PasteEnd);
  struct Pasted {
    const char* what;
    std::string bytes;
    Decoded::Kind kind;
    uint16_t key;
    size_t used;
  };
  using K = Decoded::Kind;
  // Several cases hold more bytes than the first key uses, to show where decoding stops. CR LF
  // followed by x uses 2, so the x is left for the next call. For ESC [ A only the ESC is dropped,
  // with used = 1; the [ and A that remain are then ordinary text. The six bytes of the end mark
  // go together, and a part of it uses nothing, so it can be decoded again once the rest is there.
  const Pasted cases[] = {
      {"a letter", "a", K::Key, 'a', 1},
      {"e acute", "\xc3\xa9", K::Key, 0x82, 2},
      {"CR LF is one Enter", "\r\nx", K::Key, kEnter, 2},
      {"LF is Enter, not Ctrl-Enter", "\nx", K::Key, kEnter, 1},
      {"Tab", "\t", K::Key, kTab, 1},
      {"Ctrl-Q is no command", "\x11", K::Ignored, 0, 1},
      {"Ctrl-] is no Ctrl-Esc", "\x1d", K::Ignored, 0, 1},
      {"an escape sequence is no key", "\x1b[A", K::Ignored, 0, 1},
      {"the end mark", "\x1b[201~a", K::PasteEnd, 0, 6},
      {"a prefix of the end mark waits", "\x1b[20", K::NeedMore, 0, 0},
  };
  for (const Pasted& c : cases) {
    const Decoded r = d.decode_pasted(c.bytes, false);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    EXPECT_EQ(r.key, c.key) << c.what;
    EXPECT_EQ(r.used, c.used) << c.what;
    // Every key of pasted text is marked so (its Enter is a line break, never a command).
    EXPECT_EQ(r.pasted, c.kind == K::Key) << c.what;
    // The same bytes decoded as typed keys must not carry the mark, or a real Enter would be taken
    // for a line break in a text.
    EXPECT_FALSE(d.decode(c.bytes, false).pasted) << c.what;
  }
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreDropped) {
  // A broken sequence is dropped up to the byte that breaks it: in ESC [ 1 2 CR A the CR is not
  // part of the loss and still gives Enter. ESC [ alone becomes two keys because Alt-[ has no
  // code, while ESC O becomes Alt-O because that has one. The over-long case has 203 bytes before
  // its x, far above kMaxSequence, and none of its digits may turn up as typed text. The huge
  // parameter has 20 digits, more than 64 bits can hold, and must not wrap round to the number of
  // a real key.
  expect_cases({
      {"device attributes report", "\x1b[?1;2c", {}},
      {"focus in and out", "\x1b[I\x1b[O", {}},
      {"unknown numbered key", "\x1b[99~", {}},
      {"a control inside a sequence starts the next key", "\x1b[12\rA", {kEnter, 'A'}},
      {"sequence cut short", "\x1b[1;5", {}},
      {"Esc and [ when nothing follows", "\x1b[", {kEsc, '['}},
      {"Alt-O when nothing follows", "\x1bO", {Alt('O')}},
      {"over-long sequence", "\x1b[" + std::string(200, '1') + "~x", {'x'}},
      {"huge parameter", "\x1b[99999999999999999999~", {}},
  }, TerminalFamily::Xterm);
}

TEST(KeyDecoder, PrefixesWaitForMore) {
  // A prefix waits even where it is already a key in itself, as ESC is; only a call with complete
  // == true settles it. The last case is the start of a UTF-8 character, which waits by the same
  // rule as an escape sequence.
  const KeyDecoder d(TerminalFamily::Xterm, true);
  for (std::string_view prefix : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b\x1b", "\x1b\x1b[", "\xe2\x82"}) {
    EXPECT_EQ(d.decode(prefix, false).kind, Decoded::Kind::NeedMore) << testing::PrintToString(std::string(prefix));
  }
}

TEST(KeyDecoder, ArbitraryBytesAlwaysMakeProgress) {
  // The fixed seed gives the same byte strings on every run, so a failure can be repeated.
  std::mt19937 rng(437);
  const std::string alphabet = std::string("\x1b[O;:0123456789~u^$@ABCDHFPQRSZabcdjkmM\r\n\x7f\x80\xc3\xe2\xff", 44);
  for (TerminalFamily family : {TerminalFamily::Xterm, TerminalFamily::Rxvt, TerminalFamily::LinuxConsole}) {
    for (int round = 0; round < 3000; ++round) {
      std::string bytes(rng() % 24 + 1, ' ');
      // About one byte in four can have any value. The others come from bytes that build
      // sequences, so that long partial sequences turn up far more often than with evenly spread
      // bytes. Strings have 1 to 24 bytes and so stay below kMaxSequence.
      for (char& c : bytes) c = (rng() % 4 == 0) ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
      decode_burst(bytes, family);  // checks consumption bounds on every step
    }
  }
}

TEST(KeyDecoder, FamilyFromTerm) {
  // The rxvt name has a suffix, so comparing with the bare word "rxvt" would not be enough. Names
  // that are not recognised, and an empty TERM, fall back to Xterm.
  EXPECT_EQ(family_from_term("linux"), TerminalFamily::LinuxConsole);
  EXPECT_EQ(family_from_term("rxvt-unicode-256color"), TerminalFamily::Rxvt);
  for (const char* t : {"xterm-256color", "screen", "tmux-256color", "xterm-kitty", "vt100", ""}) {
    EXPECT_EQ(family_from_term(t), TerminalFamily::Xterm) << t;
  }
}

}  // namespace
// clang-format on
}  // namespace corvane::platform
