// The frame lines of the table screens, 80 and 50 columns wide (screen/frame.h), and the
// arrows of their scroll hints. Code page 437: 18 and 19 are the up and down arrows.
#pragma once

#include <string_view>

#include "procedures/procedures.h"
#include "screen/frame.h"

namespace corvane::tables {

inline constexpr screen::Frame kFrame80 = screen::frame(80);
inline constexpr screen::Frame kFrame50 = screen::frame(50);

inline constexpr std::string_view kTop80 = kFrame80.top.view();
inline constexpr std::string_view kSide80 = kFrame80.side.view();
inline constexpr std::string_view kTee80 = kFrame80.divider.view();
inline constexpr std::string_view kSingle80 = kFrame80.thin_divider.view();
inline constexpr std::string_view kBottom80 = kFrame80.bottom.view();

inline constexpr std::string_view kTop50 = kFrame50.top.view();
inline constexpr std::string_view kSide50 = kFrame50.side.view();
inline constexpr std::string_view kTee50 = kFrame50.divider.view();
inline constexpr std::string_view kSingle50 = kFrame50.thin_divider.view();
inline constexpr std::string_view kBottom50 = kFrame50.bottom.view();

inline constexpr char kUpArrow[] = "\x18";
inline constexpr char kDownArrow[] = "\x19";

}  // namespace corvane::tables
