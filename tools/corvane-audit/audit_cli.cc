/*
 * Lists an audit trail, verifies it or gives its head, in one pass over the file. run has parse
 * turn the arguments into Options and hands storage::walk_audit a callback that prints each wanted
 * entry as it comes. Lines may therefore be on the output already when the walk reports a bad
 * entry and the exit status becomes kExitBroken. The chain is checked in every mode, and the
 * filters narrow what is printed, not what is checked.
 */
#include "tools/corvane-audit/audit_cli.h"

#include <cstdio>
#include <optional>

#include "base/text.h"
#include "storage/audit.h"
#include "tools/records-io/text_formats.h"

namespace corvane::audit_cli {
namespace {

constexpr const char* kUsage =
    "usage: corvane-audit DIR [--subject NAME] [--officer LOGIN] [--event KIND]\n"
    "                         [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--format text|csv|jsonl]\n"
    "       corvane-audit DIR --verify [--head-was HASH]\n"
    "       corvane-audit DIR --head\n";

// An unset optional means no filter, which differs from a filter with an empty value. An empty dir
// means that no folder was given.
struct Options {
  std::string dir;
  std::optional<std::string> subject, officer, event, since, until, head_was;
  std::string format = "text";
  bool verify = false, head = false;
};

// Tests the shape only, which is what the string comparison in wanted relies on. 03/02/2026 also
// has ten characters but is refused, since index 4 holds a 2 and not a dash.
bool is_date(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

char fold(char c) { return ascii_upper(c); }

bool same_name(const std::string& a, const std::string& b) {
  // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
  // is the empty string.
  auto trim = [](const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  const std::string x = trim(a), y = trim(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (fold(x[i]) != fold(y[i])) return false;
  return true;
}

bool parse(const std::vector<std::string>& args, Options* o, std::string* why) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like and moves the loop's own i past it, so that
    // it is not read again as an option or a folder. The reference a still names the option
    // afterwards.
    auto value = [&](std::optional<std::string>* into) {
      if (i + 1 >= args.size()) {
        *why = a + " needs a value";
        return false;
      }
      *into = args[++i];
      return true;
    };
    if (a == "--subject" || a == "--officer" || a == "--event" || a == "--since" ||
        a == "--until" || a == "--head-was") {
      // --head-was is what remains when no other name fits, so an option added to the condition
      // above needs an arm of its own here.
      auto* into = a == "--subject"   ? &o->subject
                   : a == "--officer" ? &o->officer
                   : a == "--event"   ? &o->event
                   : a == "--since"   ? &o->since
                   : a == "--until"   ? &o->until
                                      : &o->head_was;
      if (!value(into)) return false;
    } else if (a == "--format") {
      std::optional<std::string> f;
      if (!value(&f)) return false;
      if (*f != "text" && *f != "csv" && *f != "jsonl") {
        *why = "unknown format " + *f;
        return false;
      }
      // Stored only once it is known to be one of the three names, because print treats everything
      // but csv and jsonl as text.
      o->format = *f;
    } else if (a == "--verify") {
      o->verify = true;
    } else if (a == "--head") {
      o->head = true;
    } else if (a == "--database" || a.rfind("--database=", 0) == 0) {
      *why = tools::kTrailFolderOnly;
      return false;
    } else if (!a.empty() && a[0] == '-') {
      *why = "unknown option " + a;
      return false;
    } else if (o->dir.empty()) {
      // An empty argument also ends up here and leaves dir empty, so it is answered below as no
      // folder given.
      o->dir = a;
    } else {
      *why = "one folder only";
      return false;
    }
  }
  if (o->dir.empty()) {
    *why = "no folder given";
    return false;
  }
  // The checks across options wait until all arguments are read, so that the options may come in
  // any order.
  for (const auto* d : {&o->since, &o->until})
    if (*d && !is_date(**d)) {
      *why = "not a date (YYYY-MM-DD): " + **d;
      return false;
    }
  if (o->head_was && !o->verify) {
    *why = "--head-was goes with --verify";
    return false;
  }
  return true;
}

// A text as one CSV cell, guarded against formulas as the export guards its cells: these
// listings go to spreadsheets too.
std::string csv_field(const std::string& s) {
  std::string out;
  records_io::csv_text_cell(s, &out);
  return out;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character; as unsigned it is copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", u);
      out += b;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The CSV columns must stay in the order of the header line that run writes. Only jsonl carries
// prev, and text leaves out both hashes.
void print(const storage::AuditEntry& e, const std::string& format, std::ostream& out) {
  const std::string seq = std::to_string(e.seq);
  if (format == "csv") {
    out << seq << ',' << e.time << ',' << csv_field(e.officer) << ',' << e.event << ','
        << csv_field(e.subject) << ',' << csv_field(e.details) << ',' << e.hash << '\n';
  } else if (format == "jsonl") {
    out << "{\"seq\":" << seq << ",\"time\":" << json_string(e.time)
        << ",\"officer\":" << json_string(e.officer) << ",\"event\":" << json_string(e.event)
        << ",\"subject\":" << json_string(e.subject) << ",\"details\":" << json_string(e.details)
        << ",\"prev\":\"" << e.prev << "\",\"hash\":\"" << e.hash << "\"}\n";
  } else {
    out << seq << '\t' << e.time << '\t' << e.officer << '\t' << e.event << '\t' << e.subject
        << '\t' << e.details << '\n';
  }
}

// The officer's login must match exactly, while subject and event ignore case and trailing blanks.
bool wanted(const Options& o, const storage::AuditEntry& e) {
  if (o.subject && !same_name(*o.subject, e.subject)) return false;
  if (o.officer && *o.officer != e.officer) return false;
  if (o.event && !same_name(*o.event, e.event)) return false;
  // With the year first and fixed widths, the order of the strings is the order of the days. Both
  // limits are inclusive: the same date as since and until keeps that one day.
  const std::string day = e.time.substr(0, 10);
  if (o.since && day < *o.since) return false;
  if (o.until && day > *o.until) return false;
  return true;
}

}  // namespace

int run(const std::vector<std::string>& args, platform::FileSystem& fs, std::ostream& out,
        std::ostream& err, bool database_set) {
  Options o;
  std::string why;
  if (!parse(args, &o, &why)) {
    if (database_set && o.dir.empty()) why = tools::kTrailFolderOnly;
    err << "corvane-audit: " << why << '\n' << kUsage;
    return kExitUsage;
  }
  // back() needs a folder that is not empty, which parse has ensured. /data and /data/ lead to the
  // same file.
  const std::string path =
      o.dir + (o.dir.back() == '/' ? "" : "/") + std::string(storage::kAuditName);
  const std::string name(storage::kAuditName);
  bool head_seen = false;
  const bool listing = !o.verify && !o.head;
  // Written before the walk, so a listing without matches still has its header.
  if (listing && o.format == "csv") out << "seq,time,officer,event,subject,details,hash\n";
  const storage::AuditCheck c = storage::walk_audit(fs, path, [&](const storage::AuditEntry& e) {
    // Any entry may carry the hash, not just the last, so a trail that has grown since the head
    // was written down still passes.
    if (o.head_was && e.hash == *o.head_was) head_seen = true;
    if (listing && wanted(o, e)) print(e, o.format, out);
  });
  if (!c.whole) {
    err << "corvane-audit: " << name << ": entry " << c.bad_seq << " does not match (" << c.reason
        << ")\n";
    return kExitBroken;
  }
  if (o.head) {
    if (c.entries == 0) out << "0 (no entries)\n";
    else out << c.entries << ' ' << c.head << '\n';
    return kExitOk;
  }
  if (o.verify) {
    if (o.head_was && !head_seen) {
      err << "corvane-audit: " << name << ": the head " << *o.head_was
          << " is not in the chain (entries cut from its end, or another trail)\n";
      return kExitBroken;
    }
    out << name << ": " << c.entries << " entries, whole; head " << (c.head.empty() ? "-" : c.head)
        << '\n';
  }
  return kExitOk;
}

}  // namespace corvane::audit_cli
