// The rows of the text formats (CSV, JSON Lines and PostgreSQL's COPY text) written straight
// from a record's bytes into an output buffer: each field is trimmed, turned from code page
// 437 into UTF-8, escaped and (CSV) quoted in one pass over its bytes, with no text of its
// own in between. The bytes are those of value_of (tools/records-io/fields.h) written with
// csv_field, json_string and copy_text, as the writers of the formats define them:
//   CSV    fields joined by ',', CR LF at the end; a blank text or date is an empty field;
//          numbers as they are, text quoted only when csv_field quotes it, and (unless
//          raw_cells) a text that begins like a formula guarded by an apostrophe
//   JSONL  {"file":"LABEL","NAME":value,...} and LF; blank text "", blank date null, a
//          number that is no finite value as a string ("nan")
//   COPY   fields joined by tabs, LF at the end; blank \N, a date that is no day \N (counted
//          as a warning), NaN, Infinity and -Infinity for the values that are no numbers
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/declarations.h"
#include "storage/record.h"

namespace corvane::records_io {

enum class TextFormat : uint8_t { Csv, Jsonl, Copy };

class RowText {
 public:
  // raw_cells: CSV text written as it is, without the apostrophe that keeps a spreadsheet
  // from taking it for a formula (see starts_formula in text_formats.h).
  RowText(TextFormat format, storage::FileId f, bool raw_cells = false);

  // The most bytes write() may touch for one row of the file (its text, and a few bytes past
  // it that it may overwrite).
  size_t max_bytes() const { return max_bytes_; }

  // Writes the row of record recno at p, which has max_bytes() bytes free; returns the end of
  // the row. memo is null for a file without notes. Adds to *warnings the values that the
  // format cannot hold (COPY: a date that is no day).
  char* write(char* p, uint32_t recno, const storage::RecordBuffer& rec,
              const storage::MemoBuffer* memo, uint64_t* warnings) const;

 private:
  TextFormat format_;
  storage::FileId file_;
  bool guard_;
  std::string prefix_;              // JSONL: {"file":"LABEL"
  std::vector<std::string> names_;  // JSONL: ,"NAME": for each column
  size_t max_bytes_ = 0;
};

}  // namespace corvane::records_io
