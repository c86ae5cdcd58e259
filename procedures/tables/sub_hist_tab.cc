// SUB_HIST_TAB: the history entries of one subject, one entry (a date and ten memo lines)
// per page.
#include <algorithm>

#include "procedures/procedures.h"
#include "base/text.h"
#include "procedures/tables/browse.h"
#include "procedures/tables/frames.h"
#include "procedures/tables/tables.h"
#include "runtime/runtime.h"

namespace corvane {
namespace {

using namespace screen;
using namespace tables;
using storage::HIS;

// Row entry: the date and the name; the 600-character memo is the extra.
constexpr storage::FieldId kRowFields[] = {HIS.DATE, HIS.NAME};
enum RowValueIndex { kDate, kName };
constexpr storage::FieldId kKeyFields[] = {HIS.NAME, HIS.DATE};

constexpr uint8_t kDateTag = 1, kMemoTag = 2;
constexpr uint8_t kSubjectOptions = fopt::kUpper | fopt::kLeftJustify;
constexpr int kMemoLines = storage::kHistoryNoteLines, kMemoLineWidth = storage::kHistoryNoteWidth;
constexpr int kBarCol = 4, kMemoCol = 17;  // window columns of the bar and the memo field

// ---- Screen: 23 x 80, placed by the rule ----
constexpr int16_t kSides = 4, kRows = 18;
// clang-format off
constexpr Item kItems[] = {
    area(2, 33, 1, 17, kLabelColour),
    area(4, 22, 1, 8, kLabelColour),
    area(22, 3, 1, 77, kLabelColour),
    text(1, 1, kTop80),
    repeat(2, 1, 21, 1, Var{}, 0, 0, 1),
    text(2, 1, kSide80).in(kSides),
    text(3, 1, kTee80),
    text(21, 1, kTee80),
    text(23, 1, kBottom80),
    text(2, 33, "SUBJECT'S HISTORY"),
    text(4, 22, "Subject:"),
    text(22, 3, "USE"),
    text(22, 7, kUpArrow),
    text(22, 9, kDownArrow),
    text(22, 12, "TO SCROLL THROUGH RECORDS--ENTER TO CHANGE/DEL TO DELETE/INS FOR NEW"),
    stop(22, 80),
    entry(4, 30, kNamePicture, HIS.NAME, kSubjectOptions).offered(),
    stop(4, 60),
    repeat(6, kBarCol, 1, 1, kRowIndex, 4, 4, 3),
    point(6, kBarCol, kMemoLines, 74, kRowIndex).in(kRows),
    display(6, 5, Picture::D1()).in(kRows).id(kDateTag),
    display(6, kMemoCol, kMemoLineWidth).in(kRows).id(kMemoTag),
};
// clang-format on
static_assert(kItems[kSides].kind == Kind::Repeat && kItems[kRows].kind == Kind::Repeat);
constexpr ScreenDesc kScreen{opt::kStandard, kWindowColour, 23, 80, 0, 0, {}, kItems};

void keep_memo(Runtime& rt, RowEntry& row) { row.extra = rt.db.memo(HIS.TEXT).text(); }

// The date goes to its display field; the ten memo lines are written over the memo field
// and the nine rows below it, in the colour the screen has at the memo field.
void show_history(Runtime& rt, const RowEntry& row, RowPlace at) {
  rt.screen.assign(kDateTag, row.values[kDate].number);
  const int top = at.top, col = at.left + (kMemoCol - kBarCol);
  if (!platform::CellGrid::inside(top, col)) return;
  const uint8_t attr = rt.cells.at(top, col).attr;
  constexpr uint8_t kBlinkBit = 0x80, kBlinkForeground = 16;
  const int foreground = (attr & 0x0F) + ((attr & kBlinkBit) ? kBlinkForeground : 0);
  const int background = (attr >> 4) & 0x07;
  rt.SETHUE(foreground, background);
  for (int i = 0; i < kMemoLines; ++i) {
    const size_t from = std::min(row.extra.size(), static_cast<size_t>(i * kMemoLineWidth));
    const std::string line = fit(std::string_view(row.extra).substr(from), kMemoLineWidth);
    if (platform::CellGrid::inside(top + i, col)) rt.SHOW(top + i, col, line);
  }
  rt.SETHUE();
}

}  // namespace

namespace tables {

// clang-format off
constexpr TableDesc kHistory{
    .file = HIS.file,
    .key = HIS.HIST_KEY,
    .page_size = 1,
    .area_rows = kMemoLines,
    .area_cols = 74,
    .row_fields = kRowFields,
    .key_fields = kKeyFields,
    .form = HIST_UPD,
    .screen = &kScreen,
    .show_row = show_history,
    .fill_extra = keep_memo,
    .binding = Binding::SubjectBound,
    .name_field = HIS.NAME,
};
// clang-format on

}  // namespace tables

void SUB_HIST_TAB(Runtime& rt) { tables::run_table(rt, tables::kHistory); }

}  // namespace corvane
