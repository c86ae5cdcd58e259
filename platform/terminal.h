// platform/ stands in for DOS and the PC: terminal, clock, printer device, files.
//
// The seam between the program and whatever shows its screen and reads its keys.
//
// The program draws into a CellGrid and calls present() when the picture should reach the
// user: before every wait for a key, and before a long operation (opening, rebuilding,
// printing) so that progress lines appear as they happen. Keys arrive already decoded to
// the program's 16-bit key codes (see base/keys.h).
#pragma once

#include <cstdint>

#include "platform/cells.h"

namespace corvane::platform {

enum class CursorShape { Hidden, Overwrite, Insert };

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the grid; a real terminal sends only the cells that changed since the last frame.
  virtual void present(const CellGrid& grid) = 0;

  // Waits for one key and returns its code. A scripted terminal whose keys have run out
  // throws ScriptExhausted (below) so that a test ends deterministically.
  virtual uint16_t read_key() = 0;

  // True when the key read_key() returned last came from pasted text (a bracketed paste):
  // the program takes it as text for the field it lands in, never as a key that acts.
  virtual bool last_key_pasted() const { return false; }

  // True when a key is waiting; reads nothing.
  virtual bool key_waiting() = 0;

  // Waits until a key is waiting (true), or, before one comes, until fd turns readable or
  // timeout_ms have passed (false). A terminal that cannot watch anything beside its keys
  // returns true at once, and read_key() then waits as always.
  virtual bool wait_key(int fd, int timeout_ms) {
    (void)fd;
    (void)timeout_ms;
    return true;
  }

  // Rings the bell and returns at once: the program never waits for the sound. A frequency
  // below 100 rings nothing and only waits the duration in 1/100 s.
  virtual void beep(int frequency_hz, int duration_cs) = 0;

  // Places the cursor (1-based) with the given shape; Hidden hides it.
  virtual void set_cursor(int row, int col, CursorShape shape) = 0;
};

// Thrown by a scripted terminal when a test's keys are used up.
struct ScriptExhausted {};

}  // namespace corvane::platform
