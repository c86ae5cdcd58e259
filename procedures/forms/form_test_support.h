// Test fixture of the update forms: a program over a scripted terminal with the six files
// open and three subjects on file, helpers to read a file back, and the screen as it was
// each time a key was read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "base/keys.h"
#include "tests/support/harness.h"

namespace corvane::forms::testing {

using corvane::testing::pad;
using corvane::testing::trim;
using storage::FileId;

// A day number used for dates in the fixtures (any valid date will do).
inline constexpr double kSomeDay = 69000;

class FormTest : public ::testing::Test {
 protected:
  explicit FormTest(platform::FileSystem* fs = nullptr) : h(fs) {}

  void SetUp() override {
    h.open_all();
    smith = add_subject("SMITH", "M");
    jones = add_subject("JONES", "M");
    adams = add_subject("ADAMS", "F");
    rt().CURRENT_SUBJECT = pad("JONES");
  }

  Runtime& rt() { return *h.rt; }
  storage::Store& db() { return h.rt->db; }
  platform::ScriptedTerminal& term() { return h.term; }

  // Adds a subject and returns its record number.
  int32_t add_subject(std::string_view name, std::string_view sex) {
    db().CLEAR(FileId::Subject);
    db().set(storage::SUB.NAME, name);
    db().set(storage::SUB.SEX, sex);
    db().ADD(FileId::Subject);
    EXPECT_EQ(db().ERRORCODE(), 0);
    return db().POINTER(FileId::Subject);
  }

  // Every record of a file in key order (the buffer is left with the last one read).
  std::vector<storage::RecordBuffer> records(FileId f) {
    std::vector<storage::RecordBuffer> out;
    db().SET(storage::KeyId{f});
    for (;;) {
      db().NEXT(f);
      if (db().ERRORCODE() != 0) break;
      out.push_back(db().record(f));
    }
    return out;
  }
  // The values of one string field over every record of its file, in key order.
  std::vector<std::string> column(storage::FieldId field) {
    std::vector<std::string> out;
    for (const auto& r : records(field.file)) out.push_back(trim(r.get_string(field.index)));
    return out;
  }

  // Runs a procedure with ACTION set, keeping the screen at every key read. Fails the
  // test when the keys run out before the procedure returns.
  void run(void (*procedure)(Runtime&), int16_t action) {
    term().on_key = [this](uint16_t) { frames.push_back(term().frame()); };
    rt().ACTION = action;
    // Every form opens as from a caller at the top-left: small windows at row 2, column 1.
    rt().screen.note_output(1, 1, 0);
    bool exhausted = false;
    try {
      procedure(rt());
    } catch (const platform::ScriptExhausted&) { exhausted = true; }
    term().on_key = nullptr;
    ASSERT_FALSE(exhausted) << "the procedure waited for more keys";
    EXPECT_EQ(term().keys_left(), 0u) << "keys left unread";
  }

  // The text of screen row `row` from column `col`, `width` cells, in frame `n`.
  std::string text_at(size_t n, int row, int col, int width) const {
    return corvane::testing::row_text(frames.at(n), row, col, width);
  }
  // True when some frame shows `text` anywhere.
  bool shown(std::string_view text) const {
    for (const auto& f : frames)
      for (int r = 1; r <= platform::kRows; ++r)
        if (corvane::testing::row_text(f, r).find(text) != std::string::npos) return true;
    return false;
  }

  // True when the subject list is the real picker (the placeholder returns at once).
  bool picker_is_real() {
    Harness probe;
    probe.open_all();
    probe.rt->ACTION = 4;
    try {
      CUSTOMER(*probe.rt);
    } catch (const platform::ScriptExhausted&) { return true; }
    return false;
  }

  using Harness = corvane::testing::Harness;
  Harness h;
  std::vector<platform::CellGrid> frames;
  int32_t smith = 0, jones = 0, adams = 0;
};

// ---- Golden screens ----

// Rows top..top+height-1 of a grid as text (code page 437 shown as Unicode), trailing
// blanks removed.
inline std::string golden_text(const platform::CellGrid& g, int top, int height) {
  std::string out;
  for (int r = top; r < top + height; ++r) {
    std::string line;
    for (int c = 1; c <= platform::kCols; ++c) { line += platform::cp437_to_utf8(g.at(r, c).ch); }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

// The attributes of the same rows, one letter per cell: '.' 07 (outside every window),
// 'w' 0F, 'y' 0E, 'r' 78 (the selected colour of a field on a 0F cell), '?' anything else.
inline std::string golden_attrs(const platform::CellGrid& g, int top, int height) {
  std::string out;
  for (int r = top; r < top + height; ++r) {
    std::string line;
    for (int c = 1; c <= platform::kCols; ++c) {
      switch (g.at(r, c).attr) {
        case 0x07: line += '.'; break;
        case 0x0F: line += 'w'; break;
        case 0x0E: line += 'y'; break;
        case 0x78: line += 'r'; break;
        default: line += '?'; break;
      }
    }
    line.erase(line.find_last_not_of('.') + 1);
    out += line + "\n";
  }
  return out;
}

}  // namespace corvane::forms::testing
