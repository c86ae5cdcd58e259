// Review of stale intelligence, validation and purge, for the Review window and the
// corvane-review tool.
//
// A subject's review date is `years` after the latest of: its entry (the trail's ADD of the
// subject, carried through renames), its last validation (the trail's VALIDATE), the newest
// date of its contacts (CON:DATE) and of its history entries (HIS:DATE). A subject with none
// of these (on file before the trail began, with no dated record) is due at once: "no date
// on file". Records are a subject's by name, as everywhere (procedures/forms/subject_records.h).
//
// A purge deletes the subject and all of its records in one transaction with its PURGE entry,
// blanks in that same transaction what deletes leave behind (the record bytes of deleted
// slots, the text of free note blocks; prefixes, chains and headers keep the layout the files
// must have), then flushes the files and erases the engine's log. The caller makes the Find
// index forget (Index::forget, or forget_find_index without one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/engine.h"

namespace corvane::review {

inline constexpr int kDefaultYears = 5;

struct Due {
  uint32_t recno = 0;
  std::string name;    // as stored (code page 437, trailing blanks cut)
  int32_t basis = 0;   // day number of the date that makes it due; 0: no date on file
  std::string reason;  // "entered", "validated", "contact", "history"; empty: no date
  int32_t due = 0;     // day number of the review date; 0 with no date on file
};

// The subjects due for review on day `as_of` (a day number), oldest first: those with no
// date on file, then by review date, then by name. REQUIRES: the subject, contacts and
// history files open in db; the trail in db.dir() readable.
std::vector<Due> due_subjects(storage::Engine& db, platform::FileSystem& fs, int years,
                              int32_t as_of);

// "no date on file", or "contact 11/03/26" (the reason and the date as mm/dd/yy).
std::string basis_text(const Due& d);

// The day number `years` after day n (29 February goes to 28 February in a common year).
int32_t years_after(int32_t n, int years);

// Writes the VALIDATE entry of subject recno with the reason (UTF-8). False when there is
// no such subject or no open trail. Throws FatalError.
bool validate(storage::Engine& db, uint32_t recno, const std::string& reason);

// Purges subject recno (above) with the reason (UTF-8). False with the engine's error code
// posted when a read or write failed (nothing is changed then), or when there is no such
// subject or no open trail. Throws FatalError.
bool purge(storage::Engine& db, uint32_t recno, const std::string& reason);

// Removes the Find index files of folder dir (the next Find rebuilds them).
void forget_find_index(const std::string& dir);

}  // namespace corvane::review
