// CUSTOMER: the subject list, every subject in name order; also the subject picker that
// other procedures call with ACTION 4.
#include "procedures/procedures.h"
#include "procedures/tables/browse.h"
#include "procedures/tables/frames.h"
#include "procedures/tables/tables.h"
#include "runtime/age.h"
#include "runtime/runtime.h"

namespace corvane {
namespace {

using namespace screen;
using namespace tables;
using storage::SUB;

// Row entry: the fields kept, in this order, and the age text as the extra.
constexpr storage::FieldId kRowFields[] = {SUB.NAME, SUB.RACE, SUB.SEX, SUB.DOB, SUB.MONIKER};
// Positions in row.values, which follow kRowFields: a field added or moved in one list has to be
// added or moved in the other, or show_subject and fill_age read the wrong column.
enum RowValueIndex { kName, kRace, kSex, kDob, kMoniker };
constexpr storage::FieldId kKeyFields[] = {SUB.NAME};

// Ties the display items of kItems to the assignments in show_subject. The age has a tag but no
// row value, so tags and value indexes part after the date: kMoniker is 4, kMonikerTag is 6.
enum Tag : uint8_t { kNameTag = 1, kRaceTag, kSexTag, kDobTag, kAgeTag, kMonikerTag };

// ---- Screen: 22 x 80, placed by the rule ----
constexpr int16_t kSides = 4, kRows = 19;
// clang-format off
constexpr Item kItems[] = {
    area(2, 32, 1, 19, kLabelColour),
    area(20, 22, 2, 39, kLabelColour),
    area(4, 3, 15, 76, kChoicesColour),
    text(1, 1, kTop80),
    repeat(2, 1, 20, 1, Var{}, 0, 0, 1),
    text(2, 1, kSide80).in(kSides),
    text(3, 1, kTee80),
    text(19, 1, kTee80),
    text(22, 1, kBottom80),
    text(2, 32, "Master Subject List"),
    text(20, 23, "Use"),
    text(20, 27, kUpArrow),
    text(20, 29, kDownArrow),
    text(20, 31, "to Point and ENTER to Select"),
    text(21, 22, "INS to Add  DEL to Delete  ESC to Exit"),
    area(21, 62, 1, 17, kLabelColour),
    text(21, 62, "CTRL-F/F2 to Find"),
    stop(21, 60),
    stop(21, 60),
    repeat(4, 3, 15, 1, kRowIndex, 3, 3, 7),
    point(4, 3, 1, 76, kRowIndex).in(kRows),
    display(4, 3, kNameWidth).in(kRows).id(kNameTag),
    display(4, 34, 1).in(kRows).id(kRaceTag),
    display(4, 35, 1).in(kRows).id(kSexTag),
    display(4, 37, Picture::D1()).in(kRows).id(kDobTag),
    display(4, 47, Picture::S(2)).in(kRows).id(kAgeTag),
    display(4, 54, 25).in(kRows).id(kMonikerTag),
};
// clang-format on
static_assert(kItems[kSides].kind == Kind::Repeat && kItems[kRows].kind == Kind::Repeat);
// The repeat of 15 rows and the 76 columns of the point field agree with page_size, area_rows and
// area_cols in kSubjectList; change them together.
constexpr ScreenDesc kScreen{opt::kStandard, kWindowColour, 22, 80, 0, 0, "SUB_LST_", kItems};

// Needs the row's date of birth already in values. Born 22 December 2006, a subject shows 20 on 22
// December 2026; no date gives blanks, and 104 years gives ** in the two columns.
void fill_age(Runtime& rt, RowEntry& row) {
  const auto dob = static_cast<int32_t>(row.values[kDob].number);
  row.extra = age_years_slot(dob, rt.TODAY());
}

// The row index already selects the copy of the row that the tags refer to, so the place passed in
// is not needed.
void show_subject(Runtime& rt, const RowEntry& row, RowPlace) {
  rt.screen.assign(kNameTag, row.values[kName].text);
  rt.screen.assign(kRaceTag, row.values[kRace].text);
  rt.screen.assign(kSexTag, row.values[kSex].text);
  // Assigned as a number so that the field's date picture formats it; 0 shows as blanks between
  // the slashes.
  rt.screen.assign(kDobTag, row.values[kDob].number);
  rt.screen.assign(kAgeTag, row.extra);
  rt.screen.assign(kMonikerTag, row.values[kMoniker].text);
}

}  // namespace

namespace tables {

// clang-format off
constexpr TableDesc kSubjectList{
    .file = SUB.file,
    .key = SUB.SUB_KEY,
    .page_size = 15,
    .area_rows = 15,
    .area_cols = 76,
    .row_fields = kRowFields,
    .key_fields = kKeyFields,
    .form = CUS_UPDATE,
    .screen = &kScreen,
    .show_row = show_subject,
    .fill_extra = fill_age,
};
// clang-format on

}  // namespace tables

// With ACTION 4, Enter returns with ACTION 0 and the chosen subject in the record buffer; leaving
// without a choice keeps ACTION at 4, which is how a caller tells the two apart.
void CUSTOMER(Runtime& rt) { tables::run_table(rt, tables::kSubjectList); }

}  // namespace corvane
