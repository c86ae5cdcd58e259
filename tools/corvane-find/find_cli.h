// corvane-find DIR WORDS...: the matches of a Find in the files of DIR, one UTF-8 line each:
//
//   subject TAB file TAB record number TAB field TAB text
//
// best first, as the Find window lists them. The words are taken as typed in the window
// (words, "phrases", numbers). The files are only read: a log in the folder is never
// replayed or removed. The index beside them is used when it is current; when it is not and
// no other program has the files open and no crashed run's log waits for the next start,
// it is rebuilt first (progress on standard error); otherwise every record is read, and
// standard error says why the answers come from the files as they are.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corvane::find_cli {

inline constexpr int kFound = 0, kNothingFound = 1, kFailed = 2;
// The most words, phrases and numbers one search looks for: more are refused (kFailed).
inline constexpr size_t kMostTerms = 256;

// Runs the tool; returns its exit status (kFound, kNothingFound, kFailed).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A UTF-8 text in code page 437 (characters it has not become blanks).
std::string to_cp437(const std::string& utf8);

}  // namespace corvane::find_cli
