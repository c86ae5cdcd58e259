// corvane-export DIR --format csv|jsonl|sqlite|postgres OUT [--since YYYY-MM-DD] [--raw-cells]
//
// Writes every record of the six files in DIR. Exit status 0 when written, 1 when refused
// or failed (one line on standard error says why), 2 on wrong usage.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <cstdlib>
#include <iostream>

#include "platform/files.h"
#include "storage/audit.h"
#include "tools/records-io/export.h"
#include "tools/records-io/folder.h"

namespace {

constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: corvane-export DIR --format csv|jsonl|sqlite|postgres OUT [--since YYYY-MM-DD]\n"
    "                      [--raw-cells]\n"
    "  csv: OUT is a folder for SUBJECT.csv ... ADDRESS.csv; the others write the file OUT\n"
    "  --since YYYY-MM-DD  contacts, history and addresses dated from that day on (and the\n"
    "                      undated ones) only; the other files whole\n"
    "  --raw-cells         csv: write every text as it is. Without it, a text beginning with\n"
    "                      = + - @ a tab, a CR or ' gets a ' in front, so that a spreadsheet\n"
    "                      shows it as text and runs no formula; corvane-import takes it away\n";

int usage(std::FILE* to = stderr, int status = kUsage) {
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
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--format" && i + 1 < argc) format = argv[++i];
    else if (a.rfind("--format=", 0) == 0) format = a.substr(9);
    else if (a == "--since" && i + 1 < argc) {
      o.since = parse_iso_date(argv[++i]);
      if (!o.since) {
        std::fprintf(stderr, "corvane-export: --since wants a date of 1801-2099 as YYYY-MM-DD\n");
        return kUsage;
      }
    } else if (a == "--raw-cells") o.raw_cells = true;
    else if (a == "--help" || a == "-h") return usage(stdout, 0);
    else if (!a.empty() && a[0] == '-') return usage();
    else rest.push_back(a);
  }
  auto f = parse_format(format);
  if (!f || rest.size() != 2) return usage();
  o.format = *f;
  o.dir = rest[0];
  o.out = rest[1];
  o.progress = ::isatty(2) != 0;
  std::string release;
  if (!ask_release(&release)) {
    std::fprintf(stderr,
                 "corvane-export: a release needs who receives it and why; nothing written\n");
    return 1;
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
    // The export is a release of every record: the trail records where it went.
    std::string why;
    if (!corvane::storage::append_audit_entry(
            fs, o.dir,
            {"EXPORT", "",
             "format=" + format + " to=" + corvane::storage::audit_value(o.out) +
                 " records=" + std::to_string(total) + release},
            &why)) {
      std::fprintf(stderr, "corvane-export: the audit entry could not be written: %s\n",
                   why.c_str());
      return 1;
    }
    return 0;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "corvane-export: %s\n", e.what());
    return 1;
  }
}
