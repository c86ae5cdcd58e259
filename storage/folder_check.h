// The folder check: an integrity check of the six file sets in a folder, and their repair
// (corvane-check and the tests run it).
//
// It reads the data, memo and key files byte by byte itself, apart from the engine's
// reading code, and checks every invariant of the three formats: the data file header and
// descriptors against the declarations, slot count and file size, status bytes, the free
// chain, the highest and lowest live records; the memo file header, every memo chain and the
// memo free chain, with a bitmap finding blocks used twice or never; the key file (see
// storage/key_check.h); and that the key entries are exactly the live records whose key
// value is not blank, each with the record's own key value.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace corvane::check {

struct FolderReport {
  std::vector<std::string> problems;  // "FILE: what is wrong", one per problem
  std::vector<std::string> missing;   // data files not present (not a problem)
  int sets_checked = 0;
  // The files are in use by a running program (its lock is held): nothing was checked, as
  // the files may be in the middle of a change.
  bool in_use = false;
};

// Checks every file set in dir through fs. Each data file is opened for reading under the
// program's sharing lock, so a folder in use by the running program is refused (in_use).
// A log left by a crashed run is a problem of its own: the files are then not checked,
// since they lack what the log holds until the next start or --rebuild replays it.
FolderReport check_folder_report(platform::FileSystem& fs, const std::string& dir);

// The problem lines only: empty when every present file set is sound.
std::vector<std::string> check_folder(platform::FileSystem& fs, const std::string& dir);
std::vector<std::string> check_folder(const std::string& dir);  // real files

// Repairs every file set present in dir with the engine's own recovery and BUILD (under the
// program's lock, and as crash-safe as the program): the log of a crashed run is replayed,
// counts and free chains are laid anew, damaged notes written again, leftovers reclaimed and
// the key files rebuilt. A missing or unreadable memo file is replaced by an empty one and
// the records' notes cleared (the records are kept; an unreadable memo file is kept aside
// as .M00); a non-zero CON:CONTACT is cleared. Adds one line per file set to *lines; false
// when one could not be repaired (the line says why).
bool rebuild_folder(platform::FileSystem& fs, const std::string& dir,
                    std::vector<std::string>* lines);

}  // namespace corvane::check
