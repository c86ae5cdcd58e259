// corvane-review: review of stale subjects from the command line (procedures/review/review.h).
//
//   corvane-review DIR [--years N] [--as-of YYYY-MM-DD] [--format text|csv]
//       the subjects due, oldest first, one a line: name, review date (YYYY-MM-DD, or "now"
//       for a subject with no date on file), and the date that made it due
//   corvane-review DIR --validate NAME --reason TEXT
//   corvane-review DIR --purge NAME --reason TEXT
//       validates or purges the subject of that name (letter case does not matter); refused
//       when no subject or more than one has it. Both are written to the audit trail.
//
// The period is --years, else CORVANE_REVIEW_YEARS, else five years. Like the other tools
// it opens the files with the program's sharing locks: refused while the program has them.
// Exit status 0, 1 when refused or a file cannot be used, 2 on wrong usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "tools/command_line.h"

namespace corvane::review_cli {

// The tools' exit statuses (tools/command_line.h).
inline constexpr int kExitOk = tools::kExitDone, kExitFailed = tools::kExitFailed,
                     kExitUsage = tools::kExitUsage;

// years_setting: the value of CORVANE_REVIEW_YEARS (empty when unset); database_set:
// CORVANE_DATABASE is set (a call without DIR is then told the trail is folder-only).
int run(const std::vector<std::string>& args, platform::FileSystem& fs, platform::Clock& clock,
        const std::string& years_setting, std::ostream& out, std::ostream& err,
        bool database_set = false);

}  // namespace corvane::review_cli
