// The SQL shape of the six files, the same for SQLite and PostgreSQL: one table per file
// (named after its label in lower case), the record number as primary key, a column per
// field with a type that fits it, an index on the subject name of each table, and one view
// per dependent file joining every subject to its records ("subject_contacts" ...).
// Names are matched without regard to letter case, as the program's keys match them.
#pragma once

#include <string>
#include <string_view>

#include "storage/declarations.h"

namespace corvane::records_io {

enum class Dialect { Sqlite, Postgres };

// An identifier in double quotes, quotes inside doubled.
std::string quote_ident(std::string_view name);
// Appends text in the COPY text format: backslash, tab, line feed and carriage return escaped.
void copy_text(std::string_view text, std::string* out);

std::string create_table_sql(storage::FileId f, Dialect d);  // without a final ';'
std::string create_index_sql(storage::FileId f);             // without a final ';'
std::string create_views_sql();                              // statements ending ";\n"
// The name of the view joining subjects to the records of dependent file f.
std::string view_name(storage::FileId f);

}  // namespace corvane::records_io
