// corvane-export DIR --format csv|jsonl|sqlite|postgres OUT [--since YYYY-MM-DD] [--raw-cells]
// corvane-export --database URL --format ... OUT [--since YYYY-MM-DD] [--raw-cells]
// corvane-export DIR --to URL
//
// Writes every record of the six files in DIR (or of the database URL); --to loads them
// into the empty database URL instead, each under its record number. Exit status 0 when written, 1
// when refused or failed (one line on standard error says why), 2 on wrong usage.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <cstdlib>
#include <iostream>

#include "platform/files.h"
#include "storage/audit.h"
#include "tools/command_line.h"
#include "tools/records-io/export.h"
#include "tools/records-io/folder.h"
#include "tools/records-io/pg_load.h"
#include "storage/pg_store.h"

namespace {

using namespace corvane::tools;

constexpr const char* kUsageText =
    "usage: corvane-export DIR --format csv|jsonl|sqlite|postgres OUT [--since YYYY-MM-DD]\n"
    "                      [--raw-cells]\n"
    "       corvane-export --database URL --format ... OUT [--since YYYY-MM-DD] [--raw-cells]\n"
    "       corvane-export DIR --to URL\n"
    "  csv: OUT is a folder for SUBJECT.csv ... ADDRESS.csv; the others write the file OUT\n"
    "  --since YYYY-MM-DD  contacts, history and addresses dated from that day on (and the\n"
    "                      undated ones) only; the other files whole\n"
    "  --raw-cells         csv: write every text as it is. Without it, a text beginning with\n"
    "                      = + - @ a tab, a CR or ' gets a ' in front, so that a spreadsheet\n"
    "                      shows it as text and runs no formula; corvane-import takes it away\n"
    "  --database URL      read the records of that PostgreSQL database instead of DIR\n"
    "  --to URL            load DIR's records into that empty PostgreSQL database instead\n"
    "  URL: a libpq connection string; its password comes from ~/.pgpass or PGPASSWORD\n";

int usage(std::FILE* to = stderr, int status = kExitUsage) {
  std::fputs(kUsageText, to);
  return status;
}

// With CORVANE_RELEASE=ask: who receives the export and why, one line each from standard
// input, as the audit entry's words; false when either is not given.
bool ask_release(std::string* words) {
  const char* setting = std::getenv("CORVANE_RELEASE");
  if (!setting || std::string(setting) != "ask") return true;
  std::string to, why;
  std::fputs("Released to: ", stderr);
  if (!std::getline(std::cin, to) || to.empty()) return false;
  std::fputs("Reason: ", stderr);
  if (!std::getline(std::cin, why) || why.empty()) return false;
  using corvane::storage::audit_value;
  *words = " released_to=" + audit_value(to) + " reason=" + audit_value(why);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane::records_io;
  ExportOptions o;
  std::string format;
  std::vector<std::string> rest;
  std::string to;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) format = argv[++i];
    else if (a == "--database" && i + 1 < argc) o.database = argv[++i];
    else if (a == "--to" && i + 1 < argc) to = argv[++i];
    else if (a.rfind("--format=", 0) == 0) format = a.substr(9);
    else if (a == "--since" && i + 1 < argc) {
      o.since = parse_iso_date(argv[++i]);
      if (!o.since) {
        std::fprintf(stderr, "corvane-export: --since wants a date of 1801-2099 as YYYY-MM-DD\n");
        return kExitUsage;
      }
    } else if (a == "--raw-cells") o.raw_cells = true;
    else if (a == "--help" || a == "-h") return usage(stdout, kExitDone);
    else if (!a.empty() && a[0] == '-') return usage();
    else rest.push_back(a);
  }
  for (const std::string* url : {&o.database, &to}) {
    if (corvane::storage::PgStore::has_password(*url)) {
      std::fprintf(stderr,
                   "corvane-export: the database URL holds a password; give it through "
                   "~/.pgpass or PGPASSWORD instead\n");
      return kExitUsage;
    }
  }
  if (!to.empty()) {
    if (rest.size() != 1 || !format.empty() || !o.database.empty() || o.since) return usage();
    try {
      corvane::platform::PosixFileSystem fs(kToolsMapReads);
      LoadCounts c = load_into_database(fs, rest[0], to);
      uint64_t total = 0;
      for (uint64_t n : c.records) total += n;
      std::fprintf(stderr, "corvane-export: %llu records loaded into %s\n",
                   static_cast<unsigned long long>(total),
                   corvane::storage::PgStore::masked(to).c_str());
      return 0;
    } catch (const ToolError& e) {
      std::fprintf(stderr, "corvane-export: %s\n", e.what());
      return 1;
    }
  }
  auto f = parse_format(format);
  if (!f || rest.size() != (o.database.empty() ? 2u : 1u)) return usage();
  o.format = *f;
  if (o.database.empty()) o.dir = rest[0];
  o.out = rest.back();
  o.progress = ::isatty(2) != 0;
  std::string release;
  if (!ask_release(&release)) {
    std::fprintf(stderr,
                 "corvane-export: a release needs who receives it and why; nothing written\n");
    return kExitFailed;
  }
  try {
    corvane::platform::PosixFileSystem fs(kToolsMapReads);
    ExportCounts c = export_folder(fs, o);
    uint64_t total = 0;
    for (uint64_t n : c.records) total += n;
    if (c.warnings)
      std::fprintf(stderr, "corvane-export: %llu values the format cannot hold were left empty\n",
                   static_cast<unsigned long long>(c.warnings));
    std::fprintf(stderr, "corvane-export: %llu records written to %s\n",
                 static_cast<unsigned long long>(total), o.out.c_str());
    // The export is a release of every record: the folder's trail records where it went. The
    // trail is kept only beside a folder of files for now: an export from a database writes
    // none (and never one into whatever folder the tool was started in).
    if (!o.database.empty()) return kExitDone;
    std::string why;
    if (!corvane::storage::append_audit_entry(
            fs, o.dir,
            {"EXPORT", "",
             "format=" + format + " to=" + corvane::storage::audit_value(o.out) +
                 " records=" + std::to_string(total) + release},
            &why))
      return fail("corvane-export", "the audit entry could not be written: " + why);
    return kExitDone;
  } catch (const ToolError& e) { return fail("corvane-export", e.what()); }
}
