// corvane: starts the program on the data files in the current folder.
//
//   corvane                  the program
//   corvane --database URL   the program on the records of a PostgreSQL database
//   corvane --help           prints the usage and ends
//   corvane --version        prints the version and ends
//
// Only a plain start touches the terminal or the folder; any other argument is refused with
// the usage line (exit status 2).
//
// The real seams are built here: the terminal on standard input and output, the system
// clock, the printer named by CORVANE_PRINTER (default PRN.TXT in the current folder; "|command"
// runs a command for each print-out) and
// the POSIX files of the current folder. The terminal is given back before anything is
// printed, so that a halt report lands on the normal screen.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/tty_terminal.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "storage/pg_store.h"
#include "storage/set_move.h"

namespace {

constexpr int kNotATerminal = 1;
constexpr int kBadUsage = 2;
constexpr const char* kDefaultPrinter = "PRN.TXT";
constexpr const char* kUsage = "usage: corvane [--database URL | --help | --version]\n";
constexpr const char* kHelp =
    "Starts the Corvane records program on the data files of the current folder, creating\n"
    "them when they are missing. Run it from the folder that holds the data, in a terminal\n"
    "of at least 80 columns by 25 rows.\n"
    "\n"
    "  --database URL   keep the records in the PostgreSQL database URL (a connection\n"
    "                   string or postgresql:// URL) instead of the folder, so that several\n"
    "                   officers can work at once; passwords come from ~/.pgpass,\n"
    "                   PGPASSWORD or the server's own authentication, never from URL\n"
    "  --help           print this text and end\n"
    "  --version        print the version and end\n"
    "\n"
    "Environment: CORVANE_DATABASE is taken as --database when that is not given;\n"
    "CORVANE_PRINTER names the printer file or device (default PRN.TXT in the current\n"
    "folder); the help file CORVANE.HLP is looked for in the current folder, then along\n"
    "PATH. CORVANE_AUDIT_READS=1 puts Find queries and subjects viewed in the audit\n"
    "trail CORVANE.AUD; CORVANE_REVIEW_YEARS (default 5) sets the review period;\n"
    "CORVANE_RELEASE=ask asks who receives each print-out.\n";
constexpr const char* kVersion = "Corvane V2.2\n";

// What the command line asks for.
enum class Request { Run, Help, Version, Bad };

Request request_of(int argc, char** argv, std::string* database) {
  if (argc <= 1) return Request::Run;
  const std::string_view a = argv[1];
  if (a == "--database" && argc == 3 && *argv[2] != '\0') {
    *database = argv[2];
    return Request::Run;
  }
  if (a.starts_with("--database=") && argc == 2 && a.size() > 11) {
    *database = std::string(a.substr(11));
    return Request::Run;
  }
  if (argc > 2) return Request::Bad;
  if (a == "--help" || a == "-h") return Request::Help;
  if (a == "--version") return Request::Version;
  return Request::Bad;
}

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// The supervisor's settings of the audit trail, the review and releases.
corvane::AuditSettings audit_settings() {
  corvane::AuditSettings a;
  a.log_reads = env_or("CORVANE_AUDIT_READS", "") == "1";
  a.release_ask = env_or("CORVANE_RELEASE", "") == "ask";
  const std::string years = env_or("CORVANE_REVIEW_YEARS", "");
  if (!years.empty()) {
    const int y = std::atoi(years.c_str());
    if (y >= 1 && y <= 100) a.review_years = y;
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  std::string database;
  switch (request_of(argc, argv, &database)) {
    case Request::Run: break;
    case Request::Help:
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    case Request::Version: std::fputs(kVersion, stdout); return 0;
    case Request::Bad: std::fputs(kUsage, stderr); return kBadUsage;
  }
  if (database.empty()) database = env_or("CORVANE_DATABASE", "");
  if (storage::PgStore::has_password(database)) {
    // A password on a command line is seen by every user of the machine (ps), and one in a
    // setting is kept in plain text: the server's own ways are the only ones taken.
    std::fputs(
        "corvane: the database URL holds a password; give it through ~/.pgpass or\n"
        "PGPASSWORD (or use the server's peer or certificate authentication) instead\n",
        stderr);
    return kBadUsage;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("corvane: standard input and output must be a terminal\n", stderr);
    return kNotATerminal;
  }
  const platform::TtyOptions options =
      platform::tty_options(std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("LC_ALL"),
                            std::getenv("LC_CTYPE"), std::getenv("LANG"));

  // An import killed while moving its files into this folder left a part of its set here:
  // the move is finished or undone before any file is opened (or created anew in place of
  // one still on its way).
  const storage::Settled settled = storage::settle_set_move(".");
  if (!settled.usable()) {
    std::fprintf(stderr, "corvane: %s\n", settled.message.c_str());
    return kExitHalt;
  }
  if (!settled.message.empty()) std::fprintf(stderr, "corvane: %s\n", settled.message.c_str());

  platform::SystemClock clock;
  const std::unique_ptr<platform::Printer> printer =
      platform::printer_for(env_or("CORVANE_PRINTER", kDefaultPrinter));
  platform::PosixFileSystem files;

  RunResult result;
  int stop_signal = 0;
  try {
    auto terminal = std::make_unique<platform::TtyTerminal>(STDIN_FILENO, STDOUT_FILENO, options);
    {
      Runtime rt(Seams{*terminal,
                       clock,
                       *printer,
                       files,
                       ".",
                       env_or("PATH", ""),
                       {},
                       audit_settings(),
                       database});
      result = run_program(rt, CORVANE);
    }
    stop_signal = terminal->stop_signal();
    terminal.reset();  // gives the terminal back
  } catch (const FatalError& e) {
    result.status = kExitHalt;
    result.report = halt_report(e);
  }
  if (!result.report.empty()) {
    std::fputs(result.report.c_str(), stderr);
    if (result.report.back() != '\n') std::fputc('\n', stderr);
  }
  if (stop_signal != 0) {
    // Ended by SIGTERM, SIGHUP or SIGINT: now that the files are closed, end the way the
    // signal asks, so that the parent sees it.
    std::fflush(stderr);
    signal(stop_signal, SIG_DFL);
    raise(stop_signal);
  }
  return result.status;
}
