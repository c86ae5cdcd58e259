// corvane-audit: the audit trail CORVANE.AUD of a folder (storage/audit.h) for a supervisor.
//
//   corvane-audit DIR                      every entry, oldest first, one a line
//     --subject NAME --officer LOGIN --event KIND --since YYYY-MM-DD --until YYYY-MM-DD
//                                          only the entries that match all of them
//     --format text|csv|jsonl              text (default): the fields separated by TABs
//   corvane-audit DIR --verify [--head-was HASH]
//                                          recomputes the chain: exit 0 when whole, 1 naming
//                                          the first entry that does not match, or when the
//                                          chain no longer holds the head HASH written down
//                                          earlier (entries cut from its end)
//   corvane-audit DIR --head               the number and hash of the last entry
//
// It only reads the file, and may run while the program has the folder open.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/command_line.h"

namespace corvane::audit_cli {

// The tools' exit statuses (tools/command_line.h); kExitBroken: the trail does not verify.
inline constexpr int kExitOk = tools::kExitDone, kExitBroken = tools::kExitFailed,
                     kExitUsage = tools::kExitUsage;

// database_set: CORVANE_DATABASE is set (a call without DIR is then told the trail is
// folder-only).
int run(const std::vector<std::string>& args, platform::FileSystem& fs, std::ostream& out,
        std::ostream& err, bool database_set = false);

}  // namespace corvane::audit_cli
