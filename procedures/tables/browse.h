// The browse table: the records of one file in key order, one page at a time, under a
// selector bar, with the file's update form behind Ins, Enter, Ctrl-Enter and Del.
//
// One engine drives the subject list, the four subject-bound tables and the contact list of
// contact processing; each is a constant TableDesc. Its screen has stop field 1, then (for
// a subject-bound table) the subject name as field 2, a stop field before the bar, and the
// point field, whose variable is the row index bound as Var::Local(0). The table rows are
// one repeat group indexed by the same row index.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "procedures/tables/page_table.h"
#include "screen/description.h"
#include "storage/declarations.h"

namespace corvane {
class Runtime;
}

namespace corvane::tables {

// The row index: the point field's variable and the index of the table rows' repeat group.
inline constexpr screen::Var kRowIndex = screen::Var::Local(0);

// The share of the key file each table asks the engine to keep in memory while it runs.
inline constexpr double kCacheFraction = 0.25;

enum class Binding : uint8_t {
  SubjectList,   // every record of the file: fields 1, 2 stop fields, 3 the bar
  SubjectBound,  // one subject's records: field 2 the subject name, 3 stop, 4 the bar
  Contacts,      // as SubjectBound; a blank name clears CURRENT_SUBJECT and looks nothing up
};

// A key that calls a procedure from any field: on the bar the selected record is read
// first; afterwards the page is rebuilt from its first row.
struct CallKey {
  uint16_t key;
  void (*procedure)(Runtime&);
};

// Where a row's display fields are: the corner of the table area.
struct RowPlace {
  int top, left;
};

struct TableDesc {
  storage::FileId file;
  storage::KeyId key;
  int page_size;
  int area_rows, area_cols;                      // rectangle that BLANK and SCROLL act on
  std::span<const storage::FieldId> row_fields;  // values a row entry keeps (key fields too)
  std::span<const storage::FieldId> key_fields;  // restored into the record buffer from a row
  void (*form)(Runtime&);
  const screen::ScreenDesc* screen;
  // Shows a row entry on the copy of the table rows that the row index selects.
  void (*show_row)(Runtime&, const RowEntry&, RowPlace);
  // Fills what a row keeps beyond its fields (the age text, the memo lines); may be null.
  void (*fill_extra)(Runtime&, RowEntry&) = nullptr;
  Binding binding = Binding::SubjectList;
  storage::FieldId name_field{};  // the record buffer's subject name
  std::span<const CallKey> call_keys{};
  // Runs at every pass after ACTION and the bound subject are put back (the header of
  // contact processing), given the bound subject's record in SUBJECT.DAT (0 when none is
  // known); may be null.
  void (*each_pass)(Runtime&, int32_t subject_record) = nullptr;
};

// Runs the table: opens its screen, loops until the user leaves, returns. ACTION is kept
// and put back at every pass; on leaving it is unchanged unless a subject was picked (0).
void run_table(Runtime& rt, const TableDesc& desc);

}  // namespace corvane::tables
