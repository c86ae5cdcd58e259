// What the screen layer asks of the program around it, and nothing more: the cells it draws
// into, keys, the bell, the cursor, the colour override, the values of the variables that
// live outside a screen (record fields, memo buffers, the program-wide variables), today's
// year and the help file. The program state object (the runtime) implements it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.h"
#include "platform/cells.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "screen/description.h"

namespace corvane::screen {

class Host {
 public:
  // The 25x80 cells of the screen; the host presents them.
  platform::CellGrid& cells;

  // Presents the cells and waits for one key.
  virtual uint16_t next_key() = 0;
  // True when the key next_key() returned last came from pasted text.
  virtual bool key_pasted() const = 0;
  virtual void beep() = 0;
  virtual void set_cursor(int row, int col, platform::CursorShape shape) = 0;
  // The override attribute SETHUE set, or -1 when off.
  virtual int hue() const = 0;
  // Today's date (two-digit years are read against it).
  virtual dates::Ymd today() const = 0;

  // Variables of kinds Field, Memo and Global (a screen binds its Local ones itself).
  virtual bool numeric(const Var& v) const = 0;
  // Characters a string variable holds (0 for numbers).
  virtual size_t capacity(const Var& v) = 0;
  virtual std::string text_of(const Var& v) = 0;
  virtual double number_of(const Var& v) = 0;
  // A string variable takes the text cut or padded to its length; a number the text's value.
  virtual void assign(const Var& v, std::string_view text) = 0;
  // A number variable takes the number (saturated to its type); a string its plain text.
  virtual void assign(const Var& v, double number) = 0;

  // The help file HELP named (empty when none) and its topic for screens without their own.
  virtual const std::string& help_file() const = 0;
  virtual const std::string& help_topic() const = 0;
  // Where a help file named without a folder is looked for, in order, and the files there.
  virtual std::vector<std::string> help_folders() const = 0;
  virtual platform::FileSystem& help_files() = 0;

 protected:
  explicit Host(platform::CellGrid& c) : cells(c) {}
  ~Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
};

}  // namespace corvane::screen
