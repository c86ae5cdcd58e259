/*
 * Turns a command line into one review of a folder of record files: a list of the subjects due, or
 * the validation or purge of one subject found by name. run drives it: parse, years_of and day_of
 * refuse wrong usage before the folder is touched, then the log is recovered, the audit trail
 * checked and attached, and the files opened, in that order. After that due_list prints what the
 * review code gives, or subject_named turns the name into a record number for the change. Failures
 * go to the error stream with a nonzero status.
 */
#include "tools/corvane-review/review_cli.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "base/dates.h"
#include "base/errors.h"
#include "base/text.h"
#include "procedures/review/review.h"
#include "storage/audit.h"
#include "storage/engine.h"
#include "tools/records-io/text_formats.h"

namespace corvane::review_cli {
namespace {

constexpr const char* kUsage =
    "usage: corvane-review DIR [--years N] [--as-of YYYY-MM-DD] [--format text|csv]\n"
    "       corvane-review DIR --validate NAME --reason TEXT\n"
    "       corvane-review DIR --purge NAME --reason TEXT\n";

struct Options {
  std::string dir, format = "text";
  std::optional<std::string> years, as_of, validate, purge, reason;
};

// Success is an empty *why, so the caller must pass it in empty. A repeated option keeps its last
// value.
bool parse(const std::vector<std::string>& args, Options* o, std::string* why) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<std::string>* into = a == "--years"      ? &o->years
                                       : a == "--as-of"    ? &o->as_of
                                       : a == "--validate" ? &o->validate
                                       : a == "--purge"    ? &o->purge
                                       : a == "--reason"   ? &o->reason
                                                           : nullptr;
    // The next argument is taken as the value whatever it looks like: in "--reason --purge" the
    // reason is the text "--purge". The format is a plain string with a default, so it has no
    // optional for into to point at.
    if (into || a == "--format") {
      if (i + 1 >= args.size()) {
        *why = a + " needs a value";
        return false;
      }
      if (into) *into = args[++i];
      else o->format = args[++i];
    } else if (a == "--database" || a.rfind("--database=", 0) == 0) {
      *why = tools::kTrailFolderOnly;
      return false;
    } else if (!a.empty() && a[0] == '-') {
      *why = "unknown option " + a;
      return false;
    } else if (o->dir.empty()) {
      o->dir = a;
    } else {
      *why = "one folder only";
      return false;
    }
  }
  // These checks need the whole line and so come last; the first that fails gives the message.
  if (o->dir.empty()) *why = "no folder given";
  else if (o->format != "text" && o->format != "csv") *why = "unknown format " + o->format;
  else if (o->validate && o->purge) *why = "--validate or --purge, not both";
  else if ((o->validate || o->purge) && (!o->reason || o->reason->empty()))
    *why = "a reason is needed (--reason TEXT)";
  else if (o->reason && !o->validate && !o->purge)
    *why = "--reason goes with --validate or --purge";
  return why->empty();
}

// A whole number of years, 1 to 100.
bool years_of(const std::string& s, int* out) {
  // Three characters at most keep y within 999, so it cannot overflow. On failure *out stays as it
  // was.
  if (s.empty() || s.size() > 3) return false;
  int y = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    y = y * 10 + (c - '0');
  }
  if (y < 1 || y > 100) return false;
  *out = y;
  return true;
}

int32_t day_of(const std::string& s) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The count must be exactly 3, as a fourth match means a character was left over: 2026-1-022
  // also has ten characters, but its day is read as 02 and the last 2 lands in tail. A month of 13
  // gets past this line and is stopped by dates::valid.
  if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return 0;
  return dates::valid(y, m, d) ? dates::day_number(y, m, d) : 0;
}

std::string iso(int32_t day) {
  if (day == 0) return "now";
  const dates::Ymd y = dates::from_day_number(day);
  char b[16];
  // The remainders bound the width of each number, so the text fits in b.
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", y.year % 10000, y.month % 100, y.day % 100);
  return b;
}

// A text as one CSV cell, guarded against formulas as the export guards its cells: these
// listings go to spreadsheets too.
std::string csv_field(const std::string& s) {
  std::string out;
  records_io::csv_text_cell(s, &out);
  return out;
}

char fold(char c) { return ascii_upper(c); }
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The one subject named `name` (UTF-8); 0 with the reason in *why when none or several.
uint32_t subject_named(storage::Engine& db, const std::string& name, std::string* why) {
  // A name of blanks only becomes empty: npos + 1 wraps to 0.
  std::string wanted = name.substr(0, name.find_last_not_of(' ') + 1);
  storage::RecordBuffer rec(storage::decl_of(storage::FileId::Subject));
  uint32_t found = 0, count = 0;
  // Record numbers run from 1, which leaves 0 free to mean no subject. The search goes on after a
  // second match so that the message can give the full count.
  for (uint32_t n = 1; n <= db.slot_count(storage::FileId::Subject); ++n) {
    if (!db.peek(storage::FileId::Subject, n, rec, nullptr)) continue;
    // The stored name goes through audit_text, as in due_list, so it is compared in the form the
    // list shows.
    if (!same_name(storage::audit_text(rec.get_string(0)), wanted)) continue;
    found = n;
    ++count;
  }
  if (count == 0) *why = "no subject is named " + wanted;
  if (count > 1) *why = std::to_string(count) + " subjects are named " + wanted + "; refused";
  return count == 1 ? found : 0;
}

int due_list(storage::Engine& db, platform::FileSystem& fs, const Options& o, int years,
             int32_t as_of, std::ostream& out) {
  const auto due = review::due_subjects(db, fs, years, as_of);
  // The header is written even when nobody is due, while the text form then prints nothing; both
  // are a success.
  if (o.format == "csv") out << "name,record,review_date,reason,date\n";
  for (const review::Due& d : due) {
    const std::string name = storage::audit_text(d.name);
    const std::string why = d.basis == 0 ? "no date on file" : d.reason;
    const std::string basis = d.basis == 0 ? "" : iso(d.basis);
    if (o.format == "csv")
      out << csv_field(name) << ',' << d.recno << ',' << iso(d.due) << ',' << why << ',' << basis
          << '\n';
    else
      out << name << '\t' << iso(d.due) << '\t' << why << (basis.empty() ? "" : " ") << basis
          << '\n';
  }
  return kExitOk;
}

}  // namespace

int run(const std::vector<std::string>& args, platform::FileSystem& fs, platform::Clock& clock,
        const std::string& years_setting, std::ostream& out, std::ostream& err, bool database_set) {
  Options o;
  std::string why;
  if (!parse(args, &o, &why)) {
    // With the database set and no folder given, this message replaces whatever parse found. Once
    // a folder is given, the setting has no effect.
    if (database_set && o.dir.empty()) why = tools::kTrailFolderOnly;
    err << "corvane-review: " << why << '\n' << kUsage;
    return kExitUsage;
  }
  int years = review::kDefaultYears;
  // --years wins, and the setting is then not even checked. With neither, years keeps the default.
  if (o.years ? !years_of(*o.years, &years)
              : !years_setting.empty() && !years_of(years_setting, &years)) {
    err << "corvane-review: the period is a whole number of years, 1 to 100\n";
    return kExitUsage;
  }
  const platform::LocalTime now = clock.now();
  int32_t as_of = dates::valid(now.year, now.month, now.day)
                      ? dates::day_number(now.year, now.month, now.day)
                      : 0;
  // The assignment inside the condition replaces the clock's day; 0 is day_of's answer for a text
  // that is not a date.
  if (o.as_of && (as_of = day_of(*o.as_of)) == 0) {
    err << "corvane-review: not a date (YYYY-MM-DD): " << *o.as_of << '\n';
    return kExitUsage;
  }

  // Declared before db and so destroyed after it: the engine is given a pointer to the trail
  // below.
  storage::AuditTrail trail(storage::effective_login(), &clock);
  storage::EngineOptions options;
  options.clock = &clock;
  auto db = std::make_unique<storage::Engine>(fs, o.dir, nullptr, options);
  try {
    // Recovery runs before the trail and the files are read, so that they are not judged in the
    // state an interrupted run left.
    if (int rc = db->recover_log(); rc != 0) {
      err << "corvane-review: " << o.dir << ": " << error_text(rc) << '\n';
      return kExitFailed;
    }
    const storage::AuditCheck c = trail.open(fs, o.dir);
    if (!c.whole) {
      err << "corvane-review: " << storage::kAuditName << ": entry " << c.bad_seq
          << " does not match (" << c.reason << "); nothing done\n";
      return kExitFailed;
    }
    db->set_audit(&trail);
    for (int i = 0; i < storage::kFileCount; ++i) {
      const auto f = storage::FileId(i);
      db->OPEN(f);
      // Any file but the subjects' may be missing and is passed over; without the subjects there
      // is nothing to review.
      if (db->ERRORCODE() == err::kFileNotFound && f != storage::FileId::Subject) continue;
      if (db->ERRORCODE() != 0) {
        err << "corvane-review: " << storage::decl_of(f).data_name << ": "
            << (db->ERRORCODE() == err::kAccessDenied ? "in use (ACCESS DENIED)" : db->ERROR())
            << '\n';
        return kExitFailed;
      }
    }
    if (!o.validate && !o.purge) return due_list(*db, fs, o, years, as_of, out);
    const std::string& name = o.validate ? *o.validate : *o.purge;
    const uint32_t recno = subject_named(*db, name, &why);
    if (recno == 0) {
      err << "corvane-review: " << why << '\n';
      return kExitFailed;
    }
    const bool ok =
        o.validate ? review::validate(*db, recno, *o.reason) : review::purge(*db, recno, *o.reason);
    if (!ok) {
      err << "corvane-review: " << name << ": " << db->ERROR() << "; nothing changed\n";
      return kExitFailed;
    }
    if (o.purge) review::forget_find_index(o.dir);
    // Closed before success is reported, so a FatalError thrown here ends in the failure status
    // and not after a "purged" line.
    db->close_all();
    out << (o.validate ? "validated " : "purged ") << name << '\n';
    return kExitOk;
  } catch (const FatalError& e) {
    err << "corvane-review: " << e.file << ": " << error_text(e.code)
        << (e.detail.empty() ? "" : " (" + e.detail + ")") << '\n';
    return kExitFailed;
  }
}

}  // namespace corvane::review_cli
