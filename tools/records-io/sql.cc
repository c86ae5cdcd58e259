#include "tools/records-io/sql.h"

#include "tools/records-io/fields.h"

namespace corvane::records_io {

using storage::FileId;

std::string quote_ident(std::string_view name) {
  std::string s = "\"";
  for (char c : name) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

void copy_text(std::string_view text, std::string* out) {
  // The runs without a character to escape go in whole.
  size_t plain = 0;
  // For a, tab, b the loop stops at 1, appends "a" and then \t, and sets plain to 2; the append
  // after the loop adds "b".
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
    out->append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      default: *out += "\\r"; break;
    }
  }
  out->append(text.data() + plain, text.size() - plain);
}

namespace {

std::string column_type(const Column& c, Dialect d) {
  const bool pg = d == Dialect::Postgres;
  switch (c.kind) {
    case Kind::RecordNumber: return pg ? "integer PRIMARY KEY" : "INTEGER PRIMARY KEY";
    case Kind::Text: return pg ? "varchar(" + std::to_string(c.decl->width) + ")" : "TEXT";
    case Kind::Date: return pg ? "date" : "DATE";
    case Kind::Integer: return pg ? "integer" : "INTEGER";
    case Kind::Real: return pg ? "double precision" : "REAL";
    case Kind::Decimal:
      // With 8 digits and 2 places this gives numeric(8,2).
      return pg ? "numeric(" + std::to_string(c.decl->digits) + "," +
                      std::to_string(c.decl->places) + ")"
                : "INTEGER";
    case Kind::Note: return pg ? "text" : "TEXT";
  }
  return "TEXT";
}

}  // namespace

std::string create_table_sql(FileId f, Dialect d) {
  std::string s = "CREATE TABLE " + quote_ident(table_name(f)) + " (";
  bool first = true;
  for (const Column& c : columns(f)) {
    if (!first) s += ", ";
    first = false;
    s += quote_ident(c.sql) + " " + column_type(c, d);
  }
  return s + ")";
}

std::string create_index_sql(FileId f) {
  const std::string t = table_name(f);
  return "CREATE INDEX " + quote_ident(t + "_name") + " ON " + quote_ident(t) + " (upper(" +
         quote_ident("name") + "))";
}

std::string view_name(FileId f) { return "subject_" + table_name(f); }

// Each record of a dependent file once, beside the subject it is filed under: the name is
// the only link, and several subjects may carry one name, so a join would give the record
// once per subject of its name. The record stands beside the first of them (the lowest
// record number); a record under a name that is no subject's is left out, as by a join.
std::string create_views_sql() {
  std::string s;
  const std::string subject = quote_ident(table_name(FileId::Subject));
  const std::string name = quote_ident("name");
  const std::string same_name = "upper(s." + name + ") = upper(d." + name + ")";
  for (int i = 1; i < storage::kFileCount; ++i) {
    const FileId f = FileId(i);
    s += "CREATE VIEW " + quote_ident(view_name(f)) + " AS SELECT (SELECT min(s." +
         quote_ident("recno") + ") FROM " + subject + " s WHERE " + same_name + ") AS " +
         quote_ident("subject_recno") + ", d.* FROM " + quote_ident(table_name(f)) +
         " d WHERE EXISTS (SELECT 1 FROM " + subject + " s WHERE " + same_name + ");\n";
  }
  return s;
}

}  // namespace corvane::records_io
