// What Find looks in, for each file: a record's places (search/query.h) and the document the
// index keeps for it.
//
//   SUBJECT.DAT   the name and moniker (names), then gang, addresses, telephones, ZIP codes,
//                 the identification numbers, scars, hangouts, the vehicle and plate, the
//                 probation and parole fields, each under its label on the subject form
//   ASSOCIAT.DAT  the associate's name ("associate")
//   RELCASE.DAT   case number, code and type ("case")
//   ADDRESS.DAT   the previous address with city and telephone ("address mm/dd/yy")
//   HISTORY.DAT   the note ("history mm/dd/yy")
//   CONTACTS.DAT  the location and the note ("contact mm/dd/yy")
//
// A document has three columns: `name` the folded words of the name places, `txt` those of
// the other places, `num` the digits of every number written in groups ((714) 555-0199 as
// 7145550199), so that digits typed without punctuation find it from its start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/query.h"
#include "storage/declarations.h"
#include "storage/record.h"
#include "storage/store.h"

namespace corvane::search {

// REQUIRES: rec belongs to file f; memo is the record's memo for CONTACTS and HISTORY
// (null otherwise, or when it is not wanted).
std::vector<Place> places(storage::FileId f, const storage::RecordBuffer& rec,
                          const storage::MemoBuffer* memo);

struct Document {
  std::string name, txt, num;
};
Document document(const std::vector<Place>& ps);

// The words of a record as a database keeps them beside it (storage/store.h): the same
// three columns.
class DocumentWords final : public storage::FindWordsMaker {
 public:
  storage::FindWords words(storage::FileId f, const storage::RecordBuffer& rec,
                           const storage::MemoBuffer* memo) const override;
};

// The subject a record belongs to: SUB:NAME, or the dependent record's name field.
std::string owner(const storage::RecordBuffer& rec);

// A day number as mm/dd/yy ("" for none).
std::string short_date(int32_t day);

}  // namespace corvane::search
