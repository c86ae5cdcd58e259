// A whole program on a scripted terminal in a temporary folder, for tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/scripted_terminal.h"
#include "runtime/runtime.h"

namespace corvane::testing {

// A fresh temporary folder, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Terminal, clock (fixed at 22 December 2026, 10:30:00), memory printer, real files in a
// temporary folder, and a Runtime over them.
struct Harness {
  // database: a connection string to keep the records in (the folder then holds the rest).
  explicit Harness(platform::FileSystem* fs = nullptr, std::string database = {});
  TempDir dir;
  platform::ScriptedTerminal term;
  platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
  platform::MemoryPrinter printer;
  platform::PosixFileSystem posix;
  std::unique_ptr<Runtime> rt;

  // Opens (creating where missing) all six files the way start-up does, without messages.
  void open_all();
};

// A text as a string field holds it: cut or blank padded to `width` (30, a name field).
inline std::string pad(std::string_view s, size_t width = 30) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}
// A field's text without its trailing blanks.
inline std::string trim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The text of screen row `row` (1-based) of the last presented frame, or of a grid.
std::string row_text(const platform::CellGrid& g, int row, int col = 1, int width = 80);
// The attribute of one cell.
uint8_t attr_at(const platform::CellGrid& g, int row, int col);
// The whole grid as 25 lines of text (for golden comparisons and failure messages).
std::string dump_text(const platform::CellGrid& g);
// The attributes as 25 lines of two-digit hex per cell.
std::string dump_attrs(const platform::CellGrid& g);

}  // namespace corvane::testing
