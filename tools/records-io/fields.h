// The records as text: the columns of each file as the export and import tools write and
// read them, and the conversion of one field between its stored bytes and its text.
//
// Columns of a file, in this order: RECNO (the record number), the fields in declaration
// order under the names the program gives them ("SUB:NAME"), and for CONTACTS and HISTORY
// the note ("CON:TEXT", "HIS:TEXT").
//
// Text forms (always UTF-8 outside, code page 437 inside the files):
//   string   the text without its padding blanks; at most the field's width in characters
//   date     ISO 8601 "YYYY-MM-DD" (SUB:DOB, CON:DATE, HIS:DATE, ADD:DATE); blank for none;
//            a stored value that is no date of 1801-2099 is written as its day number
//   long     an integer; real: the shortest decimal that reads back as the same double;
//            decimal: an integer of at most its digits
//   note     the note's box lines (50 characters for contacts, 60 for history) without
//            their trailing blanks, joined with line feeds; trailing empty lines dropped
//
// Values come in as a form would have stored them (the rules are the forms' own fields,
// procedures/forms/form.h): text of an upper-case field upper-cased, a letter outside code
// page 437 folded to its plain letter (NGUYEN for Nguyễn), leading blanks of a left-justified
// field dropped, a menu field one of its choices, a number of a digit picture from its
// written form ("714-555-9876", "5'10\"") or as the number stored, within the picture's
// digits. What no form could store is refused with the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/description.h"
#include "storage/declarations.h"
#include "storage/record.h"

namespace corvane::records_io {

enum class Kind : uint8_t { RecordNumber, Text, Date, Integer, Real, Decimal, Note };

struct Column {
  storage::FileId file;
  std::string name;  // "RECNO", "SUB:NAME", "CON:TEXT"
  std::string sql;   // SQL column name: "recno", "name", "text"
  Kind kind;
  int field;                       // index into the file's fields; -1 for RECNO and the note
  const storage::FieldDecl* decl;  // null for RECNO and the note
};

// The columns of file f.
const std::vector<Column>& columns(storage::FileId f);
// The label of a file in lower case: the table name in SQL ("subject", "contacts").
std::string table_name(storage::FileId f);
// The width of a line of the note's box (50 contacts, 60 history; 0 for the other files).
size_t note_line_width(storage::FileId f);
// The dated field that --since selects by (CON:DATE, HIS:DATE, ADD:DATE), if the file has one.
std::optional<int> dated_field(storage::FileId f);

// One column's value as written out.
struct Value {
  enum Type : uint8_t { Null, Text, Number } type = Null;
  std::string text;       // UTF-8 text, or the number's text
  double number = 0;      // Number only
  bool integral = false;  // Number written and bound as an integer
};

// What the forms let a column hold: the options and picture of the form field that edits
// it (for ASS:NAME, which its form fills from the subject, those of SUB:NAME).
struct FormRule {
  bool on_form = false;              // a form edits or fills the column
  bool upper = false;                // typed letters are upper-cased
  bool left_justify = false;         // leading blanks are dropped
  Picture picture{};                 // S n, D1, or a digit pattern; none for a note
  std::vector<std::string> choices;  // a menu field: the texts it can store (blank too)
};
const FormRule& form_rule(const Column& c);

// What bringing values to the forms' form changed, counted per value.
struct FormCounts {
  uint64_t upper_cased = 0;  // lower-case letters in an upper-case field
  uint64_t folded = 0;       // letters outside code page 437 given as their plain letter
  uint64_t numbers = 0;      // numbers read from their written form ("714-555-9876")
};

// Why the stored value of column c in rec (and memo) is one no form could have stored
// ("lower case in an upper-case field"), or empty. *mendable: conform_stored can mend it.
std::string stored_fault(const Column& c, const storage::RecordBuffer& rec,
                         const storage::MemoBuffer* memo, bool* mendable);
// Mends what stored_fault finds mendable (the letter case); true when the value changed.
bool conform_stored(const Column& c, storage::RecordBuffer& rec, storage::MemoBuffer* memo);

// Fills v with column c of the record (recno, rec, memo may be null for files without notes).
// Without number_text, a number of the record number, whole-number and real columns is left
// without its text (for a writer that takes the number itself).
void value_of(const Column& c, uint32_t recno, const storage::RecordBuffer& rec,
              const storage::MemoBuffer* memo, Value* v, bool number_text = true);

// Stores the text of column c into rec (or memo), brought to the forms' form (above), and
// counts what that changed in *counts (when given). is_null: the value was absent (JSON
// null, or nothing). Returns an empty string, or the reason the text is refused. RECNO is
// parsed into *recno (0 when blank).
std::string store_text(const Column& c, std::string_view text, bool is_null,
                       storage::RecordBuffer& rec, storage::MemoBuffer* memo, uint32_t* recno,
                       FormCounts* counts = nullptr);

// Code page 437 bytes to UTF-8 (code 0 reads as a space).
void cp437_to_utf8(std::string_view cp437, std::string* out);
// UTF-8 to code page 437, a Latin letter with diacritics that the code page lacks as its
// plain letter (a combining mark after a letter left out); *folded (when given) counts those.
// Returns the reason when the text is not UTF-8 or holds another character without a code
// page 437 form.
std::string utf8_to_cp437(std::string_view utf8, std::string* out, size_t* folded = nullptr);

// The value of a number written for digit picture p: the number as stored ("7145550199"),
// or its digits in the groups of the picture with its punctuation or blanks
// ("(714) 555-0199", "714-555-0199", "555-0199"; "5'10\"" and "6'" for #'##\"). Returns the
// reason when no form could store it (not a number, a sign, a fraction, NaN or infinity,
// more digits than the picture holds).
std::string written_number(const Picture& p, std::string_view text, double* value);

// The shortest text of a double that reads back as the same value ("nan", "inf", "-inf"
// for the values that are no numbers).
std::string number_text(double d);

// The longest text number_chars and date_chars write.
inline constexpr size_t kNumberChars = 32;
// The text of a number column as written out (number_text's) into buf; returns its length.
size_t number_chars(double d, char* buf);
// The text of a date column's stored value (not 0) into buf: "YYYY-MM-DD" for a day of
// 1801-2099, else the number's text; returns its length.
size_t date_chars(double v, char* buf);

}  // namespace corvane::records_io
