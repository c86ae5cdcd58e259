// Terminal input bytes to the program's 16-bit key codes (base/keys.h).
//
// What arrives from a terminal:
//   printable ASCII 0x20-0x7E           the character
//   UTF-8 (or Latin-1 without UTF-8)    the code page 437 character; refused when it has none
//   C0 controls and DEL                 CR Enter, LF Ctrl-Enter, HT Tab, BS and DEL Backspace,
//                                       0x01-0x1A Ctrl with a letter, FS Ctrl-\ (see below)
//   ESC alone                           Esc, told from a sequence by the reader's timeout
//   ESC <key>                           Alt with that key (the meta prefix), where Alt with it
//                                       has a code of its own (letters, digits, F1-F10 and the
//                                       stand-ins below); otherwise Esc and then the key, as
//                                       they were typed quickly one after the other
//   ESC [ params final                  CSI: cursor, editing and function keys, with the
//                                       modifier parameter m (m - 1 = 1 Shift + 2 Alt + 4 Ctrl);
//                                       ESC [ 27 ; m ; c ~ (modifyOtherKeys) and
//                                       ESC [ c ; m u (kitty keyboard protocol) carry a
//                                       character c with modifiers
//   ESC [ [ A-E                         F1-F5 of the Linux console
//   ESC [ n ^  $  @                     rxvt: Ctrl, Shift, Ctrl+Shift with key n
//   ESC O [m] final                     SS3: F1-F4, cursor keys, application keypad
//   ESC [ 200 ~ ... ESC [ 201 ~         a bracketed paste: the text between the marks is
//                                       decoded by decode_pasted (characters and line breaks
//                                       only, each marked as pasted)
//
// Keys the program uses that a plain terminal cannot send have stand-ins that collide with
// no key the program uses:
//   Ctrl-Esc    F12, and Ctrl-] (0x1D)
//   Ctrl-Enter  LF (Ctrl-J)
//   Ctrl-Home, Ctrl-End, Ctrl-PgUp, Ctrl-PgDn, Ctrl-Left, Ctrl-Right   Alt with the key
//   Shift-Tab   Alt-Tab
//   Shift-Space Ctrl-Space / Ctrl-@ when sent as NUL
//
// Sequences that mean nothing to the program (reports, unknown keys) are ignored quietly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::platform {

// Terminals whose sequences contradict each other. Xterm stands for every terminal of the
// xterm kind: xterm, VTE terminals, kitty, tmux and screen.
enum class TerminalFamily { Xterm, LinuxConsole, Rxvt };

// The family of the terminal named by TERM.
TerminalFamily family_from_term(std::string_view term);

struct Decoded {
  enum class Kind {
    NeedMore,    // the bytes may be the start of a longer sequence: read more, or decide later
    Key,         // `key` is a key code
    Refused,     // a character the program cannot take: the terminal beeps
    Ignored,     // nothing for the program
    PasteStart,  // ESC [ 200 ~: what follows is pasted text, up to PasteEnd
    PasteEnd,    // ESC [ 201 ~
  };
  Kind kind = Kind::Ignored;
  uint16_t key = 0;
  size_t used = 0;  // bytes consumed, at least 1 unless NeedMore
  // The key is part of pasted text: a character, or Enter or Tab standing for a line break or
  // a tab of the text. The program takes it as text typed into the field it lands in and
  // never as a key that acts (Enter never completes a field or a form).
  bool pasted = false;
};

class KeyDecoder {
 public:
  KeyDecoder(TerminalFamily family, bool utf8) : family_(family), utf8_(utf8) {}

  // Decodes the first key at the start of `bytes`.
  // REQUIRES: !bytes.empty().
  // With complete == false a possible prefix gives NeedMore. With complete == true no more
  // bytes are coming soon: a lone ESC is Esc, and an unfinished sequence is dropped.
  Decoded decode(std::string_view bytes, bool complete) const;

  // Decodes the first character of pasted text: printable and code page characters as
  // typed, CR, LF and CR LF as one Enter, Tab as Tab, each key marked `pasted`; the end mark
  // as PasteEnd; every other control and escape byte is ignored, so that pasted text cannot
  // act as a command key.
  // REQUIRES: !bytes.empty().
  Decoded decode_pasted(std::string_view bytes, bool complete) const;

 private:
  Decoded decode_pasted_text(std::string_view bytes, bool complete) const;

  TerminalFamily family_;
  bool utf8_;
};

// Longest escape sequence taken; anything longer is dropped so that garbage cannot make the
// reader wait for ever.
inline constexpr size_t kMaxSequence = 48;

}  // namespace corvane::platform
