// Ending a run: the normal end, the quit from the stop box and the fatal halt.
#include <cstring>
#include <new>

#include "platform/terminal.h"
#include "runtime/runtime.h"

namespace corvane {
namespace {

constexpr std::string_view kScriptEnded = "script ended";

}  // namespace

std::string halt_report(const FatalError& e) {
  std::string text = e.code == err::kOwnText ? e.detail : std::string(error_text(e.code));
  std::string report = "Program halted: error " + std::to_string(e.code) + " " + text + "\n";
  if (e.os_error != 0) {
    report +=
        "System error " + std::to_string(e.os_error) + ": " + std::strerror(e.os_error) + "\n";
  }
  if (!e.file.empty()) report += "File: " + e.file + "\n";
  if (!e.detail.empty() && e.code != err::kOwnText) report += e.detail + "\n";
  return report;
}

RunResult run_program(Runtime& rt, Procedure main_procedure) {
  RunResult result;
  auto halted = [&result](const FatalError& e) {
    result.status = kExitHalt;
    result.ended = RunEnd::Halted;
    result.code = e.code;
    result.report = halt_report(e);
  };
  try {
    main_procedure(rt);
  } catch (const QuitProgram&) { result.ended = RunEnd::Quit; } catch (const FatalError& e) {
    halted(e);
  } catch (const std::bad_alloc&) {
    halted(FatalError{err::kInsufficientMemory, 0, {}, {}});
  } catch (const platform::ScriptExhausted&) {
    result.ended = RunEnd::ScriptEnded;
    result.report = kScriptEnded;
  } catch (const std::exception& e) {
    // Not raised by the program's own layers; ended as a run-time halt, never a crash.
    halted(FatalError{err::kRunTimeHalt, 0, {}, e.what()});
  }
  rt.printer_close();
  if (result.ended != RunEnd::Halted) {
    try {
      rt.audit_end();
    } catch (const FatalError& e) { halted(e); }
  }
  // After a clean end nothing is half written: the Find index may record that it matches.
  if (result.ended != RunEnd::Halted) rt.finder.checkpoint();
  rt.db.close_all();
  return result;
}

}  // namespace corvane
