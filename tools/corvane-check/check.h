// Floor plan (README.md): base < platform < storage < screen < runtime < procedures < tools.
// tools/ stand on the layers; no layer includes them.
//
// corvane-check: an integrity check of the six file sets in a folder.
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
};

// Checks every file set in dir through fs (opened for reading, without locks).
FolderReport check_folder_report(platform::FileSystem& fs, const std::string& dir);

// The problem lines only: empty when every present file set is sound.
std::vector<std::string> check_folder(platform::FileSystem& fs, const std::string& dir);
std::vector<std::string> check_folder(const std::string& dir);  // real files

// Rebuilds the key files of every file set present in dir through the engine's BUILD,
// adding one line per file set to *lines; false when one could not be rebuilt.
bool rebuild_folder(platform::FileSystem& fs, const std::string& dir, std::vector<std::string>* lines);

}  // namespace corvane::check
