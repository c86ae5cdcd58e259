// Test helpers for the print-outs: a harness whose runtime prints to a chosen printer, the
// records of small fixtures, and the pieces of expected printer bytes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/dates.h"
#include "runtime/runtime.h"
#include "tests/support/harness.h"

namespace corvane::reports::testing {

using corvane::testing::pad;
using storage::ASS;
using storage::CON;
using storage::SUB;

// The harness (clock at 22 December 2026) with the six files open. With a printer, the
// runtime prints there instead of the harness's own; with a file system, files go through it.
// Files are not committed on every write: the fixtures only need what a run reads back.
struct ReportHarness {
  explicit ReportHarness(platform::Printer* printer = nullptr, platform::FileSystem* fs = nullptr) {
    h.rt = std::make_unique<Runtime>(Seams{h.term, h.clock, printer ? *printer : h.printer,
                                           fs ? *fs : h.posix, h.dir.path(), h.dir.path(),
                                           storage::EngineOptions{.durable = false}});
    h.open_all();
  }
  Runtime& rt() { return *h.rt; }
  corvane::testing::Harness h;
};

inline int32_t day(int y, int m, int d) { return dates::day_number(y, m, d); }

inline void add_subject(Runtime& rt, std::string_view name, int32_t dob, std::string_view sex = "",
                        std::string_view race = "", int hgt = 0, int wgt = 0,
                        std::string_view hair = "", std::string_view eyes = "") {
  rt.db.CLEAR(SUB.file);
  rt.db.set(SUB.NAME, name);
  rt.db.set(SUB.DOB, dob);
  rt.db.set(SUB.SEX, sex);
  rt.db.set(SUB.RACE, race);
  rt.db.set(SUB.HGT, hgt);
  rt.db.set(SUB.WGT, wgt);
  rt.db.set(SUB.HAIR, hair);
  rt.db.set(SUB.EYES, eyes);
  rt.db.ADD(SUB.file);
  ASSERT_EQ(rt.db.ERRORCODE(), 0);
}

inline void add_contact(Runtime& rt, std::string_view name, int32_t date, std::string_view officer,
                        std::string_view location, std::string_view note = "") {
  rt.db.CLEAR(CON.file);
  rt.db.set(CON.NAME, name);
  rt.db.set(CON.DATE, date);
  rt.db.set(CON.OFFICER, officer);
  rt.db.set(CON.LOCATION, location);
  rt.db.memo(CON.TEXT).set_text(note);
  rt.db.ADD(CON.file);
  ASSERT_EQ(rt.db.ERRORCODE(), 0);
}

inline void add_associate(Runtime& rt, std::string_view name, std::string_view associate) {
  rt.db.CLEAR(ASS.file);
  rt.db.set(ASS.NAME, name);
  rt.db.set(ASS.ASSOCIATE, associate);
  rt.db.ADD(ASS.file);
  ASSERT_EQ(rt.db.ERRORCODE(), 0);
}

// ---- Expected bytes ----
inline std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
// The footing's padding: CR and P line feeds.
inline std::string padding(int p) { return "\r" + std::string(static_cast<size_t>(p), '\n'); }
// A memo text from its 50-character lines.
inline std::string note_of(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (std::string_view l : lines) s += pad(l, 50);
  return s;
}

// The printer reset that comes before every print-out, and the closing band.
inline const std::string kReset = "\r";
inline const std::string kClosing = "\r";

}  // namespace corvane::reports::testing
