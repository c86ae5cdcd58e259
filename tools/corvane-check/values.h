// Values no form could have stored: the records of a folder held to the rules of the forms'
// own fields (tools/records-io/fields.h), such as lower case in an upper-case field, which
// the key order does not mind but contact processing and the subject-bound tables do: they
// read a subject's records while the name is the subject's, letter for letter, so a record
// under "Garcia Rosa" is shown under GARCIA ROSA by no screen, and splits the list where it
// stands.
//
// The records are read through the engine as the tools read them (with the program's
// sharing locks), so the files must be sound first: the folder check comes before this one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace corvane::check {

struct ValueReport {
  // "CONTACTS.DAT record 12: CON:NAME: lower case in an upper-case field: Garcia Rosa"
  std::vector<std::string> faults;
  uint64_t count = 0;     // faults found (the list stops at a hundred per file)
  uint64_t mendable = 0;  // of them, those --rebuild mends (letter case, leading blanks)
};

// Reads every live record of the file sets in dir. A folder that cannot be read gives one
// fault that says why.
ValueReport check_values(platform::FileSystem& fs, const std::string& dir);

// Mends every value check_values finds mendable: upper-cases an upper-case field (and a
// menu's choice), drops the leading blanks of a left-justified one, through the engine's
// PUT, which files the record anew in its key file. Adds a line per file with what was
// mended; false when the files could not be opened or written (the line says why).
bool mend_values(platform::FileSystem& fs, const std::string& dir, std::vector<std::string>* lines);

}  // namespace corvane::check
