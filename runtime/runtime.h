// runtime/: the program state object, which is the screen layer's host, and its services.
//
// The program's state and the services every procedure uses.
//
// One Runtime holds everything a run of the program has: the seams (terminal, clock,
// printer, files), the 25x80 screen cells, the six files with their record and memo
// buffers, the five program-wide variables, the screen stack and entry state. A test builds
// one over a scripted terminal and a temporary folder and runs any procedure on it.
//
// Leaving early is control flow: STOP answered with Esc throws QuitProgram; a fatal error
// throws FatalError. run_program() catches both, closes the files and gives the exit status.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cells.h"
#include "platform/clock.h"
#include "platform/device_error.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/terminal.h"
#include "screen/description.h"
#include "screen/host.h"
#include "screen/screen.h"
#include "search/index.h"
#include "storage/engine.h"
#include "storage/store.h"

namespace corvane {

// Thrown when the user ends the program from the stop box (exit status 0).
struct QuitProgram {};

// What the unit's supervisor sets for the audit trail, the review and releases (read from
// the environment by main, fixed by tests).
struct AuditSettings {
  bool enabled = true;       // keep the audit trail CORVANE.AUD
  std::string officer;       // who runs the program; empty: the effective user's login
  bool log_reads = false;    // CORVANE_AUDIT_READS=1: Find queries and subjects viewed
  int review_years = 5;      // CORVANE_REVIEW_YEARS: a subject is due this long after its date
  bool release_ask = false;  // CORVANE_RELEASE=ask: "Released to:" and "Reason:" before output
};

struct Seams {
  platform::Terminal& terminal;
  platform::Clock& clock;
  platform::Printer& printer;
  platform::FileSystem& files;
  std::string dir = ".";  // folder of the data files
  std::string path_env;   // the PATH list searched for the help file
  storage::EngineOptions engine{};
  AuditSettings audit{};
  // A PostgreSQL connection string or URL: the records live in that database instead of
  // the folder (the folder still holds the help file and printer settings).
  std::string database{};
};

// The screen layer's host (screen::Host): cells, keys, bell, cursor, colour override, the
// values of fields, memos and program-wide variables, and the help file.
class Runtime : public platform::DeviceErrorHandler, public screen::Host {
  // First, so that the seams are in place before the members below are built from them.
  Seams seams_;
  platform::CellGrid grid_;  // the screen cells (`cells`, from screen::Host)

 public:
  explicit Runtime(Seams seams);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // ---- State ----
  // (cells: the 25x80 screen cells, from screen::Host)
  // The audit trail; before the store, which tells it of every change until it closes.
  storage::AuditTrail audit;

 private:
  std::unique_ptr<storage::Store> store_;  // the files of the folder, or the database

 public:
  // The keyed operations, on whichever store holds the records.
  storage::Store& db;
  // The store when it is the folder's files (the audit trail and the review need them); null
  // when the records are in a database.
  storage::Engine* const files;
  // The Find index, told of every change the engine makes.
  search::Index finder;
  screen::ScreenLayer screen;

  int16_t ACTION = 0;
  std::string MESSAGE = std::string(30, ' ');
  int16_t PAGE_NO = 0;
  int16_t LINE_NO = 0;
  std::string CURRENT_SUBJECT = std::string(30, ' ');
  // The record in SUBJECT.DAT of the subject confirmed last, 0 when none is known: several
  // subjects may carry one name, and this tells which of them it was.
  int32_t CURRENT_SUBJECT_RECORD = 0;

  platform::Terminal& terminal() { return seams_.terminal; }
  platform::Clock& clock() { return seams_.clock; }
  platform::Printer& printer() { return seams_.printer; }
  const Seams& seams() const { return seams_; }

  // Opens the audit trail (after replaying a log a crash left), without writing. Returns the check
  // of the trail: when it is not whole nothing is written and the engine is not told of the trail.
  // Throws FatalError.
  storage::AuditCheck open_audit();
  // An entry of its own in the trail (nothing when the trail is off). Throws FatalError.
  void audit_event(std::string event, std::string subject = {}, std::string details = {});
  // The START entry (once the files are open) and, when it was written, the END entry at
  // the close (run_program).
  void audit_start();
  void audit_end();

  // ---- Services ----
  void STOP(std::string_view message = {});
  void SETHUE(int foreground, int background);
  void SETHUE();
  // The override attribute, or -1 when off.
  int hue() const override { return hue_; }
  void BLANK(int row, int col, int rows, int cols);
  void BLANK();
  // Writes text at a screen position (cut at column 80), in the override colours when on.
  void SHOW(int row, int col, std::string_view text);
  void SHOW(int row, int col, double value, const Picture& picture);
  void SHOW(int row, int col, std::string_view text, const Picture& picture);
  static std::string CENTER(std::string_view text, int width);
  void SETCURSOR(int row, int col);
  void SETCURSOR();
  void BEEP(int frequency_hz = 150, int duration_cs = 16);
  bool key_waiting();
  // The files (one bit each, 1 << index of the FileId) whose changes by other officers the
  // key wait is to tell: while it waits with none typed ahead, such a change ends the wait
  // with key::kOthersChanged. Set by a browse table for its own ACCEPT (IdleWatch); 0: none.
  unsigned idle_watch = 0;
  // Waits for one key; KEYCODE() then gives its code. Presents the screen first.
  uint16_t read_key();
  int32_t TODAY();
  int32_t CLOCK();
  std::string AGE(int32_t birth, int32_t base = 0);
  // CLEAR of a variable: a string keeps its length and becomes blanks (direction 0), the
  // lowest characters (< 0, all 0x00) or the highest (> 0, all 0xFF); a number becomes 0,
  // its type's lowest or its highest value.
  static void CLEAR(std::string& s, int direction = 0);
  static void CLEAR(int16_t& v, int direction = 0);
  static void CLEAR(int32_t& v, int direction = 0);
  static void CLEAR(double& v, int direction = 0);
  // CLEAR of a file: its record buffer and its memo buffer.
  void CLEAR(storage::FileId f, int direction = 0) { db.CLEAR(f, direction); }
  void HELP(std::string_view file, std::string_view topic = {});
  const std::string& help_file() const override { return help_file_; }
  const std::string& help_topic() const override { return help_topic_; }

  // Sends bytes to the printer (opening it first when it is not open), answering failures
  // with the device error box for PRN. Returns false when the user chose Fail: the bytes
  // are dropped, and so is everything else sent until printer_close(), without asking again
  // (one Fail ends the print-out). Ignore returns true as if they had been printed; Abort
  // halts with code 71.
  bool print(std::string_view bytes);
  // The same for bytes made of pieces (the bands of a page) that end at `ends` (ascending,
  // the last at bytes.size()). A write that fails part way is taken up where it stopped:
  // Retry sends the rest, and Ignore drops only the rest of the piece it stopped in and goes
  // on with the next piece. Every byte dropped is counted in printer_lost(). While the
  // printer takes nothing, the keys typed are read, other keys than Ctrl-Esc swallowed.
  // Ctrl-Esc asks the printer to stop (ask_printer_to_stop()); when it then takes nothing
  // for a moment the print-out is stopped at once (printer_stopped(), returns false as
  // after Fail).
  bool print(std::string_view bytes, std::span<const size_t> ends);
  // Opens the printer, with the same answers to a failure. True when open (or ignored).
  // A printer file that is one of the program's own files (a data, key or memo file of the
  // folder, the log, the Find index ...) is refused as a printer that cannot be opened.
  bool printer_open();
  // True from a Fail answer to printer_close().
  bool printer_failed() const { return printer_failed_; }
  // True from a Ctrl-Esc while the printer took nothing to printer_close().
  bool printer_stopped() const { return printer_stopped_; }
  // The user asked to stop the print-out (Ctrl-Esc, read by the print abort check or while
  // the printer kept the program waiting): from now to printer_close() the printer is
  // waited for no more than a moment each time (what it does not take within it is
  // dropped, as by a stop), and a command still running at the close is given a moment to
  // end and then stopped.
  void ask_printer_to_stop() { printer_stop_asked_ = true; }
  bool printer_stop_asked() const { return printer_stop_asked_; }
  // Bytes dropped by Ignore answers since the program started.
  uint64_t printer_lost() const { return printer_lost_; }
  // Closes the printer if it is open. A failure to close is not put to the user; it is
  // returned (0 when the printer closed well or was not open). After Fail or a stop the
  // printer is abandoned rather than waited for.
  int printer_close();

  // Shows text centred on row 25 in light grey on black, as the start-up lines are, until
  // the next key is read; then row 25 is put back as it was (unless it was drawn over
  // meanwhile). The screens themselves stay as they are.
  void show_note(std::string_view text);
  // Puts back the row 25 that show_note() covered (unless it was drawn over meanwhile).
  void take_note_off();

  // Shows the screen on the terminal now (progress lines before long operations).
  void present();

  // The device error box (DeviceErrorHandler).
  platform::DeviceAnswer disk_error(const std::string& path, bool writing, int err) override;
  platform::DeviceAnswer device_error(const std::string& device, int err) override;

  // Raises the fatal halt.
  [[noreturn]] void halt(int code, std::string file = {}, int os_error = 0);

 private:
  // ---- The rest of screen::Host ----
  uint16_t next_key() override;
  bool others_changed_while_idle();
  void beep() override { BEEP(); }
  void set_cursor(int row, int col, platform::CursorShape shape) override;
  dates::Ymd today() const override;
  bool key_pasted() const override;
  bool numeric(const screen::Var& v) const override;
  size_t capacity(const screen::Var& v) override;
  std::string text_of(const screen::Var& v) override;
  double number_of(const screen::Var& v) override;
  void assign(const screen::Var& v, std::string_view text) override;
  void assign(const screen::Var& v, double number) override;
  std::vector<std::string> help_folders() const override;
  platform::FileSystem& help_files() override { return seams_.files; }

  // Shows the device error box under `heading` ("Error on PRN") until the user answers;
  // Fail and Ignore are offered for a device only. `name` is the file (disk) or device the
  // fatal halt of Abort names.
  // `line` (when not empty) is shown on row 25 while the box is up, as show_note() shows.
  platform::DeviceAnswer device_box(const std::string& heading, int err, bool device,
                                    const std::string& name, std::string_view line = {});
  // The device error box for PRN, with the printer and the reason for err on row 25.
  platform::DeviceAnswer printer_error(int err);
  // Opens the printer device, unless its file is one of the program's own (EPERM).
  int open_printer();
  // While it lives, a printer that keeps the program waiting hears the keyboard, as the
  // print abort check does: Ctrl-Esc asks it to stop, other keys are swallowed.
  class PrinterWait {
   public:
    explicit PrinterWait(Runtime& rt);
    ~PrinterWait();
    PrinterWait(const PrinterWait&) = delete;
    PrinterWait& operator=(const PrinterWait&) = delete;

   private:
    Runtime& rt_;
  };

  int hue_ = -1;
  bool audit_started_ = false;
  bool note_on_ = false;
  std::array<platform::Cell, platform::kCols> note_under_{};  // row 25 under the note
  std::array<platform::Cell, platform::kCols> note_cells_{};  // the note itself
  bool printer_failed_ = false;      // the user answered Fail: the rest of the print-out is dropped
  bool printer_is_open_ = false;     // a print-out has the printer (open, or its failure ignored)
  bool printer_has_handle_ = false;  // the printer device itself is open
  bool printer_stopped_ = false;     // Ctrl-Esc while the printer took nothing
  bool printer_stop_asked_ = false;  // Ctrl-Esc: the printer is waited for a moment at most
  bool printer_refused_ = false;     // the last open was refused: the file is the program's
  uint64_t printer_lost_ = 0;        // bytes dropped by Ignore
  std::string help_file_;
  std::string help_topic_;
};

// How a run of the program ended.
enum class RunEnd {
  Returned,     // CORVANE returned (exit status 0)
  Quit,         // the user quit from the stop box (exit status 0)
  Halted,       // fatal halt (exit status 255)
  ScriptEnded,  // a test's scripted keys ran out (exit status 0, report "script ended")
};

inline constexpr int kExitNormal = 0;
inline constexpr int kExitHalt = 255;

// Outcome of a whole run of the program.
struct RunResult {
  int status = 0;      // 0 normal end or quit; 255 fatal halt
  std::string report;  // the halt report, empty otherwise
  RunEnd ended = RunEnd::Returned;
  int code = 0;  // error code of a fatal halt, 0 otherwise
};

// Runs `main_procedure` (the program's is CORVANE) on rt, turning QuitProgram and FatalError
// into the exit status, and closes every file whatever happened.
using Procedure = void (*)(Runtime&);
RunResult run_program(Runtime& rt, Procedure main_procedure);

// The text of the halt report for a fatal error.
std::string halt_report(const FatalError& e);

}  // namespace corvane
