// The command-line skeleton the tools share: one set of exit statuses, the usage text and
// the one-line report of a failure, both on standard error.
#pragma once

#include <cstdio>
#include <string>

namespace corvane::tools {

// Exit statuses, the same in every tool (corvane-find: 1 also when nothing matched, 2 also
// when the files cannot be read).
inline constexpr int kExitDone = 0;    // done: written, loaded, or every file set sound
inline constexpr int kExitFailed = 1;  // refused, failed, or problems found (stderr says why)
inline constexpr int kExitUsage = 2;   // a wrong command line; the usage on standard error
inline constexpr int kExitInUse = 3;   // the files are in use by a running program

// What the tools that work on the audit trail (corvane-audit, corvane-review) answer to
// --database or CORVANE_DATABASE: the trail lies only in a folder of files for now.
inline constexpr const char* kTrailFolderOnly =
    "the audit trail is kept only in a folder of files for now, not in a database: "
    "--database and CORVANE_DATABASE are not taken; give the folder DIR";

// Writes the usage text (whole lines) to standard error; returns kExitUsage.
inline int usage(const char* text) {
  std::fputs(text, stderr);
  return kExitUsage;
}

// Writes "TOOL: WHAT" as one line to standard error; returns kExitFailed.
inline int fail(const char* tool, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", tool, what.c_str());
  return kExitFailed;
}

}  // namespace corvane::tools
