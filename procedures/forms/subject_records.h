// A subject's records in the five dependent files: counted, refiled under a new name, or
// deleted with the subject.
//
// The only link between a subject and its contacts, associates, related cases, history
// entries and former addresses is the name at the start of each record, the first
// component of every dependent key. A subject's records are therefore the records whose
// name has the subject's key value (letter case does not matter, as in the key).
//
// Every function here leaves the record buffers, memo buffers and current records of the
// files it reads as they were, so that it may run while a form of one of those files is
// open below the subject form (the subject list called as picker).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/declarations.h"

namespace corvane::storage {
class Store;
}

namespace corvane::forms {

// The five files whose records belong to a subject, in the order of their counts.
inline constexpr std::array<storage::FileId, 5> kDependentFiles = {
    storage::FileId::Contacts, storage::FileId::Associat, storage::FileId::Relcase,
    storage::FileId::History, storage::FileId::Address};

struct Dependents {
  std::array<int32_t, kDependentFiles.size()> count{};
  // Entries in other subjects' associate lists that name the subject (ASS:ASSOCIATE);
  // count_dependents leaves it 0, associate_entries counts them.
  int32_t mentions = 0;
  int32_t total() const;
};

// True when two names have the same key value: equal after folding a-z to A-Z, trailing
// blanks not counting.
bool same_name(std::string_view a, std::string_view b);

// The records filed under `name` in each dependent file.
Dependents count_dependents(storage::Store& db, std::string_view name);

// The subjects named `name`, record `except` (0: none) not counted.
int32_t subjects_named(storage::Store& db, std::string_view name, int32_t except);

// Refiles every dependent record under `from` as `to`. REQUIRES: an open transaction (the
// caller commits or rolls back). False when a read or write posted an error; the error
// code then tells which.
bool refile_dependents(storage::Store& db, std::string_view from, std::string_view to);

// Deletes every dependent record under `name`. REQUIRES and returns as refile_dependents.
bool delete_dependents(storage::Store& db, std::string_view name);

// The associate entries of subjects other than `name` that name `name` as their associate.
// Nothing links an associate entry to the subject it names but the name, so every record of
// ASSOCIAT.DAT is read (by record number, in the order of the file).
int32_t associate_entries(storage::Store& db, std::string_view name);

// Puts `to` in every associate entry that names `from`. REQUIRES and returns as
// refile_dependents.
bool rename_in_associates(storage::Store& db, std::string_view from, std::string_view to);

// Deletes every associate entry that names `name`. REQUIRES and returns as
// refile_dependents.
bool delete_from_associates(storage::Store& db, std::string_view name);

// The delete confirmation's message for a subject with these records, at most 30
// characters: "Delete with 2 contacts, 1 case", "Delete + 12 contacts, 3 cases" when that
// is too long, or the total ("Delete with 9 records") when the counts do not fit at all.
// Entries naming the subject in other subjects' associate lists count as "mentions".
// Empty when there are none (the confirmation keeps its own message).
std::string delete_prompt(const Dependents& d);

}  // namespace corvane::forms
