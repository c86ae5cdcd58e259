// Orphans: records of the five dependent files whose name is no subject's, and associate
// entries that name as associate no subject on file.
//
// A dependent record is linked to its subject by the name at its start and by nothing else,
// so a record whose name matches no subject in SUBJECT.DAT (letter case not counting, as in
// the keys) is shown by no screen. Renames and deletes of subjects made before the subject
// form carried the records along left such records behind; they are found here so that they
// can be refiled by hand.
//
// The data files are read byte by byte, apart from the engine: the header's slot count
// (offset 5) and data offset (offset 21), then each slot (status byte, 4-byte pointer,
// record data); deleted slots (status 0x10) are passed over.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace corvane::check {

struct Orphan {
  std::string file;    // the data file's name, e.g. "CONTACTS.DAT"
  uint32_t record;     // record number
  std::string name;    // the name the record is filed under, trailing blanks removed
  std::string detail;  // what tells the record apart: its date, associate or case number
};

struct OrphanReport {
  std::vector<Orphan> orphans;  // file by file, in record number order
  // Associate entries whose associate is no subject's name (the associate form names only
  // subjects on file; a rename or delete of the associate left them), in record order.
  std::vector<Orphan> unknown_associates;
  std::array<size_t, 5> per_file{};     // counts in the order of the files in `files`
  std::array<std::string, 5> files{};   // the dependent data files' names
  std::vector<std::string> unreadable;  // files that could not be read (the check says why)
  bool subjects_read = false;           // false: SUBJECT.DAT missing or unreadable, no search made
};

// Finds the orphans in the file sets in dir through fs (files opened for reading, no locks).
OrphanReport find_orphans(platform::FileSystem& fs, const std::string& dir);

// "CONTACTS.DAT record 12: GARCIA ROSA, dated 11/03/2026"
std::string orphan_line(const Orphan& o);

// One line per dependent file with orphans: "CONTACTS.DAT: 3 records filed under no subject",
// and one for the associate entries naming no subject:
// "ASSOCIAT.DAT: 2 associate entries name no subject".
std::vector<std::string> orphan_counts(const OrphanReport& rep);

}  // namespace corvane::check
