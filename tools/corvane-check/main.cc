// corvane-check [--rebuild] [--orphans] DIR: checks the file sets in DIR, one line per
// problem, then a line per file holding records filed under no subject's name, then a
// summary line. Exit status 0 when every present file set is sound, 1 otherwise, 2 on
// wrong usage, 3 when the files are in use by a running program; records under no subject
// do not count as problems. With --rebuild the present file sets are repaired first (see
// rebuild_folder in check.h); with --orphans each record under no subject is listed (file,
// record number, name, date) so that it can be refiled by hand.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/audit.h"
#include "tools/corvane-check/check.h"
#include "tools/corvane-check/orphans.h"

namespace {
constexpr int kUsage = 2;
constexpr int kInUse = 3;
}  // namespace

int main(int argc, char** argv) {
  bool do_rebuild = false, list_orphans = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rebuild") do_rebuild = true;
    else if (a == "--orphans") list_orphans = true;
    else if (dir.empty() && !a.empty() && a[0] != '-') dir = a;
    else dir.clear(), argc = 0;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: corvane-check [--rebuild] [--orphans] DIR\n");
    return kUsage;
  }
  corvane::platform::PosixFileSystem fs;
  bool rebuilt = true;
  if (do_rebuild) {
    std::vector<std::string> lines;
    rebuilt = corvane::check::rebuild_folder(fs, dir, &lines);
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
    return kInUse;
  }
  for (const auto& m : rep.missing) std::printf("%s: not present\n", m.c_str());
  for (const auto& p : rep.problems) std::printf("%s\n", p.c_str());
  const corvane::check::OrphanReport orphans = corvane::check::find_orphans(fs, dir);
  if (list_orphans)
    for (const auto& o : orphans.orphans)
      std::printf("%s\n", corvane::check::orphan_line(o).c_str());
  for (const auto& l : corvane::check::orphan_counts(orphans)) std::printf("%s\n", l.c_str());
  std::printf(
      "corvane-check: %zu problem%s in %d file set%s checked, %zu not present, %zu record%s under "
      "no subject\n",
      rep.problems.size(), rep.problems.size() == 1 ? "" : "s", rep.sets_checked,
      rep.sets_checked == 1 ? "" : "s", rep.missing.size(), orphans.orphans.size(),
      orphans.orphans.size() == 1 ? "" : "s");
  return rep.problems.empty() && rebuilt ? 0 : 1;
}
