// The Review window and the one-line questions of the review and of releases.
//
// REVIEW opens from the subject list with Ctrl-R (a key no screen of the list uses): the
// subjects due for review, oldest first, each with the date that made it due. Up, Down,
// PgUp, PgDn, Home and End move the bar; Enter validates the subject under it, Del purges
// it (each asks for a one-line reason first; Esc there changes nothing); Esc or Ctrl-Esc
// leaves.
//
// With CORVANE_RELEASE=ask a print-out first asks "Released to:" and "Reason:" (Esc at either
// gives it up); both go into its PRINT entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/keys.h"

namespace corvane {
class Runtime;
}

namespace corvane::review {

inline constexpr uint16_t kReviewKey = key::Ctrl('R');

void REVIEW(Runtime& rt);

// Asks for a line of text in a small box over the screen (the screen comes back as it was).
// The answer in code page 437 without trailing blanks; nothing when the user pressed Esc or
// Ctrl-Esc. An empty answer is not taken (a beep).
std::optional<std::string> ask_line(Runtime& rt, std::string_view title, std::string_view label);

// Before a print-out: when releases are asked for, the two questions; false when the user
// gave the print-out up. *words gets the entry's words (" released_to=... reason=..."), empty
// when releases are not asked for.
bool ask_release(Runtime& rt, std::string* words);

// Writes the PRINT entry of a print-out: which one, whose (empty: every subject), where it
// went, how it ended, and the release words of ask_release.
void log_print(Runtime& rt, std::string_view listing, std::string_view subject,
               std::string_view where, std::string_view ended, const std::string& release);

// Writes the FIND entry of a query (code page 437) and the subject taken (empty: none),
// when reads are logged.
void log_find(Runtime& rt, std::string_view query, std::string_view taken);

// Writes the VIEW entry of a subject shown, when reads are logged.
void log_view(Runtime& rt, std::string_view subject);

}  // namespace corvane::review
