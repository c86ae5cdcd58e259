// The program's 16-bit key codes. Printable keys give their code page 437 character code.
#pragma once

#include <cstdint>

namespace corvane::key {
inline constexpr uint16_t kEsc = 256, kEnter = 257, kBackspace = 258, kTab = 259, kPadStar = 260,
                          kHome = 261, kUp = 262, kPgUp = 263, kPadMinus = 264, kLeft = 265,
                          kRight = 266, kPadPlus = 267, kEnd = 268, kDown = 269, kPgDn = 270,
                          kIns = 271, kDel = 272, kShiftEsc = 273, kShiftEnter = 274,
                          kShiftBackspace = 275, kShiftTab = 276, kShiftPadMinus = 277,
                          kShiftPadPlus = 278, kCtrlEsc = 279, kCtrlEnter = 280,
                          kCtrlBackspace = 281, kCtrlPrtSc = 282, kCtrlHome = 283, kCtrlPgUp = 284,
                          kCtrlLeft = 285, kCtrlRight = 286, kCtrlEnd = 287, kCtrlPgDn = 288,
                          kShiftSpace = 289, kCtrlSpace = 290;
// Never typed: what the wait for a key gives a browse table that asked for it when other
// officers changed records of its file while it waited (a database shared by several).
inline constexpr uint16_t kOthersChanged = 0xFFF0;
// F1..F12: 2049..2060; Shift-F1..F10: 3585..; Ctrl-F1..F10: 2561..; Alt-F1..F10: 3073..
constexpr uint16_t F(int n) { return static_cast<uint16_t>(n <= 10 ? 2048 + n : 2048 + n); }
constexpr uint16_t ShiftF(int n) { return static_cast<uint16_t>(3584 + n); }
constexpr uint16_t CtrlF(int n) { return static_cast<uint16_t>(2560 + n); }
constexpr uint16_t AltF(int n) { return static_cast<uint16_t>(3072 + n); }
// Ctrl or Alt with a letter (given in upper case) or, for Alt, a digit.
constexpr uint16_t Ctrl(char upper) { return static_cast<uint16_t>(512 + upper); }
constexpr uint16_t Alt(char upper_or_digit) { return static_cast<uint16_t>(1024 + upper_or_digit); }
inline constexpr uint16_t kCtrlBackslash = 512 + '\\';
inline constexpr uint16_t kCtrlQ = 512 + 'Q';
inline constexpr uint16_t kF1 = 2049, kShiftF1 = 3585;
constexpr bool printable(uint16_t k) { return k >= 32 && k <= 255; }
}  // namespace corvane::key
