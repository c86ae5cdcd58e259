// Test fixture of the tables: a program over a scripted terminal with the six files open,
// helpers to put records on file and read them back, and to find rows on the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "procedures/procedures.h"
#include "procedures/tables/browse.h"
#include "base/dates.h"
#include "runtime/runtime.h"
#include "base/keys.h"
#include "tests/support/harness.h"

namespace corvane::tables::testing {

using corvane::testing::pad;
using corvane::testing::trim;
using platform::CellGrid;
using storage::FileId;

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { h.open_all(); }

  Runtime& rt() { return *h.rt; }
  storage::Store& db() { return h.rt->db; }
  platform::ScriptedTerminal& term() { return h.term; }
  const CellGrid& screen() const { return h.term.frame(); }

  // "S01" .. : names that sort in their number's order.
  static std::string numbered(std::string_view stem, int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", i);
    return std::string(stem) + buf;
  }

  int32_t add_subject(std::string_view name, int32_t dob = 0, std::string_view moniker = "") {
    db().CLEAR(FileId::Subject);
    db().set(storage::SUB.NAME, name);
    db().set(storage::SUB.SEX, "M");
    db().set(storage::SUB.RACE, "W");
    db().set(storage::SUB.DOB, static_cast<double>(dob));
    db().set(storage::SUB.MONIKER, moniker);
    return add(FileId::Subject);
  }
  int32_t add_contact(std::string_view name, int32_t date, std::string_view officer,
                      std::string_view location) {
    db().CLEAR(FileId::Contacts);
    db().set(storage::CON.NAME, name);
    db().set(storage::CON.DATE, static_cast<double>(date));
    db().set(storage::CON.OFFICER, officer);
    db().set(storage::CON.LOCATION, location);
    return add(FileId::Contacts);
  }
  int32_t add_associate(std::string_view name, std::string_view associate) {
    db().CLEAR(FileId::Associat);
    db().set(storage::ASS.NAME, name);
    db().set(storage::ASS.ASSOCIATE, associate);
    return add(FileId::Associat);
  }
  int32_t add_history(std::string_view name, int32_t date, std::string_view memo) {
    db().CLEAR(FileId::History);
    db().set(storage::HIS.NAME, name);
    db().set(storage::HIS.DATE, static_cast<double>(date));
    db().memo(storage::HIS.TEXT).set_text(memo);
    return add(FileId::History);
  }
  int32_t add(FileId f) {
    db().ADD(f);
    EXPECT_EQ(db().ERRORCODE(), 0);
    return db().POINTER(f);
  }

  // The values of one string field over every record of its file, in key order.
  std::vector<std::string> column(storage::FieldId field) {
    std::vector<std::string> out;
    db().SET(storage::KeyId{field.file});
    for (;;) {
      db().NEXT(field.file);
      if (db().ERRORCODE() != 0) break;
      out.push_back(trim(db().str(field)));
    }
    return out;
  }

  // Runs a procedure with ACTION set until it returns (true) or the keys run out (false);
  // the screen is kept at every key read.
  bool run(void (*procedure)(Runtime&), int16_t action = 0) {
    frames.clear();
    term().on_key = [this](uint16_t) { frames.push_back(term().frame()); };
    rt().ACTION = action;
    bool returned = true;
    try {
      procedure(rt());
    } catch (const platform::ScriptExhausted&) { returned = false; }
    term().on_key = nullptr;
    return returned;
  }

  // Keys that add a subject through the subject form: Ins, the name, Ctrl-Enter, the sex the
  // form insists on, Ctrl-Enter again.
  void add_subject_through_form(std::string_view name) {
    keys({key::kIns});
    type(name);
    keys({key::kCtrlEnter, 'M', key::kCtrlEnter});
  }

  void type(std::string_view text) { term().type(text); }
  void keys(std::initializer_list<uint16_t> k) { term().push(k); }

  // Screen row of the first line of the last frame that contains `text` (0 when none).
  int row_of(std::string_view text, const CellGrid* g = nullptr) const {
    const CellGrid& grid = g ? *g : screen();
    for (int r = 1; r <= platform::kRows; ++r)
      if (corvane::testing::row_text(grid, r).find(text) != std::string::npos) return r;
    return 0;
  }
  std::string text_at(int row, int col, int width, const CellGrid* g = nullptr) const {
    return corvane::testing::row_text(g ? *g : screen(), row, col, width);
  }
  uint8_t attr(int row, int col) const { return corvane::testing::attr_at(screen(), row, col); }
  // True when some frame kept while running shows `text`.
  bool shown(std::string_view text) const {
    for (const auto& f : frames)
      if (row_of(text, &f)) return true;
    return false;
  }

  // The cells of screen rows [top, top + rows) as text, one line per row, and their colours
  // as one letter per cell: W 0F window, Y 0E yellow, R 70 rows, B 07 the bar over the rows,
  // w 78 the bar over the window colour, . any other.
  std::string golden_text(int top, int rows) const {
    std::string s;
    for (int r = top; r < top + rows; ++r) {
      for (int c = 1; c <= platform::kCols; ++c) s += platform::cp437_to_utf8(screen().at(r, c).ch);
      s += "\n";
    }
    return s;
  }
  std::string golden_colours(int top, int rows) const {
    std::string s;
    for (int r = top; r < top + rows; ++r) {
      for (int c = 1; c <= platform::kCols; ++c) {
        switch (attr(r, c)) {
          case 0x0F: s += 'W'; break;
          case 0x0E: s += 'Y'; break;
          case 0x70: s += 'R'; break;
          case 0x07: s += 'B'; break;
          case 0x78: s += 'w'; break;
          default: s += '.'; break;
        }
      }
      s += "\n";
    }
    return s;
  }

  static int32_t day(int y, int m, int d) { return dates::day_number(y, m, d); }

  corvane::testing::Harness h;
  std::vector<CellGrid> frames;  // the screen as it was when each key was read
};

}  // namespace corvane::tables::testing
