// corvane: starts the program on the data files in the current folder.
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

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/tty_terminal.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"

namespace {

constexpr int kNotATerminal = 1;
constexpr const char* kDefaultPrinter = "PRN.TXT";

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

}  // namespace

int main() {
  using namespace corvane;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("corvane: standard input and output must be a terminal\n", stderr);
    return kNotATerminal;
  }
  const platform::TtyOptions options = platform::tty_options(
      std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
      std::getenv("LANG"));

  platform::SystemClock clock;
  const std::unique_ptr<platform::Printer> printer = platform::printer_for(env_or("CORVANE_PRINTER", kDefaultPrinter));
  platform::PosixFileSystem files;

  RunResult result;
  int stop_signal = 0;
  try {
    auto terminal = std::make_unique<platform::TtyTerminal>(STDIN_FILENO, STDOUT_FILENO, options);
    {
      Runtime rt(Seams{*terminal, clock, *printer, files, ".", env_or("PATH", ""), {}});
      result = run_program(rt);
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
