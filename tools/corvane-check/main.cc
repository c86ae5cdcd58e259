// corvane-check [--rebuild] [--orphans] DIR: checks the file sets in DIR, one line per
// problem (and, when the files are sound, one per value no form could have stored), then a
// line per file holding records filed under no subject's name, then a summary line. Exit
// status 0 when every present file set is sound, 1 otherwise, 2 on wrong usage, 3 when the
// files are in use by a running program; records under no subject do not count as
// problems. With --rebuild the present file sets are repaired first (see rebuild_folder in
// storage/folder_check.h) and the values mended that can be (see values.h), each line saying what
// was done; with --orphans each record under no subject, and each associate entry naming no
// subject, is listed (file, record number, name, date) so that it can be refiled by hand.
//
// corvane-check --database URL (or CORVANE_DATABASE=URL and no DIR) checks a shared
// database instead (see storage/pg_check.h): a line per problem, a line of counts per table,
// then a summary line; exit status 0 when sound, 1 otherwise. It repairs nothing: --rebuild
// and --orphans are for a folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/audit.h"
#include "storage/folder_check.h"
#include "storage/orphans.h"
#include "storage/pg_check.h"
#include "storage/pg_store.h"
#include "tools/command_line.h"
#include "tools/corvane-check/values.h"

namespace {

constexpr const char* kUsage =
    "usage: corvane-check [--rebuild] [--orphans] DIR\n"
    "       corvane-check --database URL   (or CORVANE_DATABASE=URL corvane-check)\n";

int check_database(const std::string& url) {
  using corvane::storage::PgStore;
  if (PgStore::has_password(url)) {
    std::fprintf(stderr,
                 "corvane-check: the database URL holds a password; give it through "
                 "~/.pgpass or PGPASSWORD instead\n");
    return corvane::tools::kExitUsage;
  }
  const corvane::check::DatabaseReport rep = corvane::check::check_database(url);
  for (const auto& p : rep.problems) std::printf("%s\n", p.c_str());
  for (const auto& l : rep.counts) std::printf("%s\n", l.c_str());
  if (!rep.reached) return corvane::tools::kExitFailed;
  const size_t problems = rep.problems.size();
  std::printf("corvane-check: %zu problem%s in %d table%s checked of %s\n", problems,
              problems == 1 ? "" : "s", rep.tables_checked, rep.tables_checked == 1 ? "" : "s",
              PgStore::masked(url).c_str());
  return problems == 0 ? corvane::tools::kExitDone : corvane::tools::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  bool do_rebuild = false, list_orphans = false, wrong = false;
  std::string dir, database;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rebuild") do_rebuild = true;
    else if (a == "--orphans") list_orphans = true;
    else if (a == "--database" && i + 1 < argc && database.empty()) database = argv[++i];
    else if (a.rfind("--database=", 0) == 0 && database.empty()) database = a.substr(11);
    else if (dir.empty() && !a.empty() && a[0] != '-') dir = a;
    else wrong = true;
  }
  const char* env = std::getenv("CORVANE_DATABASE");
  if (!wrong && database.empty() && dir.empty() && env && *env) database = env;
  if (!wrong && !database.empty()) {
    if (!dir.empty()) wrong = true;
    else if (do_rebuild || list_orphans) {
      std::fprintf(stderr,
                   "corvane-check: --rebuild and --orphans are for a folder; a database is "
                   "checked only, never repaired\n");
      return corvane::tools::kExitUsage;
    } else return check_database(database);
  }
  if (wrong || dir.empty()) return corvane::tools::usage(kUsage);
  corvane::platform::PosixFileSystem fs;
  bool rebuilt = true;
  if (do_rebuild) {
    std::vector<std::string> lines;
    rebuilt = corvane::check::rebuild_folder(fs, dir, &lines);
    if (rebuilt) rebuilt = corvane::check::mend_values(fs, dir, &lines);
    for (const auto& l : lines) std::printf("%s\n", l.c_str());
    std::string why;
    if (!corvane::storage::append_audit_entry(
            fs, dir,
            {"REPAIR", "",
             "lines=" + std::to_string(lines.size()) + " whole=" + (rebuilt ? "yes" : "no")},
            &why))
      std::printf("corvane-check: the audit entry could not be written: %s\n", why.c_str());
  }
  corvane::check::FolderReport rep = corvane::check::check_folder_report(fs, dir);
  if (rep.in_use) {
    std::printf("corvane-check: the files in %s are in use by a running program; not checked\n",
                dir.c_str());
    return corvane::tools::kExitInUse;
  }
  for (const auto& m : rep.missing) std::printf("%s: not present\n", m.c_str());
  for (const auto& p : rep.problems) std::printf("%s\n", p.c_str());
  // Values are read through the engine, which only sound files allow.
  size_t problems = rep.problems.size();
  if (problems == 0) {
    const corvane::check::ValueReport values = corvane::check::check_values(fs, dir);
    for (const auto& f : values.faults) std::printf("%s\n", f.c_str());
    if (values.mendable)
      std::printf(
          "corvane-check: %llu of these values no form could have stored are mended by "
          "corvane-check --rebuild\n",
          static_cast<unsigned long long>(values.mendable));
    problems += values.count;
  }
  const corvane::check::OrphanReport orphans = corvane::check::find_orphans(fs, dir);
  if (list_orphans) {
    for (const auto& o : orphans.orphans)
      std::printf("%s\n", corvane::check::orphan_line(o).c_str());
    for (const auto& o : orphans.unknown_associates)
      std::printf("%s\n", corvane::check::orphan_line(o).c_str());
  }
  for (const auto& l : corvane::check::orphan_counts(orphans)) std::printf("%s\n", l.c_str());
  std::printf(
      "corvane-check: %zu problem%s in %d file set%s checked, %zu not present, %zu record%s under "
      "no subject\n",
      problems, problems == 1 ? "" : "s", rep.sets_checked, rep.sets_checked == 1 ? "" : "s",
      rep.missing.size(), orphans.orphans.size(), orphans.orphans.size() == 1 ? "" : "s");
  return problems == 0 && rebuilt ? corvane::tools::kExitDone : corvane::tools::kExitFailed;
}
