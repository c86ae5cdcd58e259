// corvane-import DIR --format csv|jsonl IN [--append] [--raw-cells] [--allow-unknown-subjects]
// corvane-import --database URL --format csv|jsonl IN --append [...]  (or CORVANE_DATABASE=URL)
//
// Loads records into the six files in DIR, all or nothing, each value as a form would have
// stored it. Exit status 0 when loaded, 1 when refused (each bad line on standard error with
// its file, line, field and reason, and nothing written), 2 on wrong usage. The summary
// tells how many values were brought to the forms' form (upper-cased, letters folded to
// their plain letter, numbers read from their written form) and, with
// --allow-unknown-subjects, how many records were loaded under a name that is no subject's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "storage/audit.h"
#include "storage/pg_store.h"
#include "tools/command_line.h"
#include "tools/records-io/folder.h"
#include "tools/records-io/import.h"

namespace {

using namespace corvane::tools;

constexpr const char* kUsageText =
    "usage: corvane-import DIR --format csv|jsonl IN [--append] [--raw-cells]\n"
    "                      [--allow-unknown-subjects]\n"
    "       corvane-import --database URL --format csv|jsonl IN --append [...]\n"
    "  csv: IN is a folder of SUBJECT.csv ... ADDRESS.csv or one such file\n"
    "  --append      add the records to the files DIR holds (with new record numbers)\n"
    "  --database URL  add them to that PostgreSQL database instead of DIR (also\n"
    "                CORVANE_DATABASE=URL with no DIR); only with --append\n"
    "  --raw-cells   csv: take every cell as it is. Without it, the ' that corvane-export\n"
    "                puts in front of a text beginning with = + - @ a tab, a CR or ' is\n"
    "                taken away again (from a text cell whose next character is one of them)\n"
    "  --allow-unknown-subjects\n"
    "                load records filed under (or naming as associate) a name that is no\n"
    "                subject's, counted, instead of refusing them\n";

int usage(std::FILE* to = stderr, int status = kExitUsage) {
  std::fputs(kUsageText, to);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane::records_io;
  ImportOptions o;
  std::string format;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) format = argv[++i];
    else if (a.rfind("--format=", 0) == 0) format = a.substr(9);
    else if (a == "--append") o.append = true;
    else if (a == "--database" && i + 1 < argc) o.database = argv[++i];
    else if (a.rfind("--database=", 0) == 0) o.database = a.substr(11);
    else if (a == "--allow-unknown-subjects") o.allow_unknown_subjects = true;
    else if (a == "--raw-cells") o.raw_cells = true;
    else if (a == "--help" || a == "-h") return usage(stdout, kExitDone);
    else if (!a.empty() && a[0] == '-') return usage();
    else rest.push_back(a);
  }
  auto f = parse_format(format);
  const char* env = std::getenv("CORVANE_DATABASE");
  if (o.database.empty() && rest.size() == 1 && env && *env) o.database = env;
  if (!f || (*f != Format::Csv && *f != Format::Jsonl) ||
      rest.size() != (o.database.empty() ? 2u : 1u))
    return usage();
  if (corvane::storage::PgStore::has_password(o.database)) {
    std::fprintf(stderr,
                 "corvane-import: the database URL holds a password; give it through "
                 "~/.pgpass or PGPASSWORD instead\n");
    return kExitUsage;
  }
  if (!o.database.empty() && !o.append) {
    std::fprintf(stderr,
                 "corvane-import: a database is only added to (--append); corvane-export DIR "
                 "--to URL loads a folder into an empty one\n");
    return kExitUsage;
  }
  o.format = *f;
  if (o.database.empty()) o.dir = rest[0];
  o.in = rest.back();
  o.progress = ::isatty(2) != 0;
  try {
    corvane::platform::PosixFileSystem fs(kToolsMapReads);
    ImportResult r = import_folder(fs, o);
    if (!r.settled.empty()) std::fprintf(stderr, "corvane-import: %s\n", r.settled.c_str());
    if (!r.ok()) {
      for (const Problem& p : r.problems) std::fprintf(stderr, "%s\n", to_text(p).c_str());
      if (r.problem_count > r.problems.size())
        std::fprintf(stderr, "... and %llu more\n",
                     static_cast<unsigned long long>(r.problem_count - r.problems.size()));
      std::fprintf(stderr, "corvane-import: %llu bad line%s; nothing was written\n",
                   static_cast<unsigned long long>(r.problem_count),
                   r.problem_count == 1 ? "" : "s");
      return kExitFailed;
    }
    uint64_t total = 0;
    for (uint64_t n : r.records) total += n;
    std::fprintf(
        stderr, "corvane-import: %llu records loaded into %s\n",
        static_cast<unsigned long long>(total),
        o.database.empty() ? o.dir.c_str() : corvane::storage::PgStore::masked(o.database).c_str());
    std::string why;  // an append wrote its entry in its own transaction
    if (!o.append &&
        !corvane::storage::append_audit_entry(
            fs, o.dir,
            {"IMPORT", "",
             "format=" + format + " from=" + corvane::storage::audit_value(o.in) +
                 " records=" + std::to_string(total) + (o.append ? " append=yes" : "")},
            &why))
      return fail("corvane-import", "the audit entry could not be written: " + why);
    for (const std::string& line : summary_lines(r))
      std::fprintf(stderr, "corvane-import: %s\n", line.c_str());
    return kExitDone;
  } catch (const ToolError& e) { return fail("corvane-import", e.what()); }
}
