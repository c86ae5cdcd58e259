// ADD_TABLE: the previous addresses of one subject.
#include "procedures/procedures.h"
#include "procedures/tables/browse.h"
#include "procedures/tables/frames.h"
#include "procedures/tables/tables.h"
#include "runtime/runtime.h"

namespace corvane {
namespace {

using namespace screen;
using namespace tables;
using storage::ADD;

// The browse loop copies these fields into each row by position, so their order must match
// RowValueIndex. NAME is not displayed in the rows, but it is carried because the key needs it.
constexpr storage::FieldId kRowFields[] = {ADD.DATE, ADD.ADDRESS, ADD.CITY_STATE, ADD.PHONE,
                                           ADD.NAME};
enum RowValueIndex { kDate, kAddress, kCityState, kPhone, kName };
// To find its place again, the browse loop puts these fields back from a saved row before
// positioning on the key. Each must therefore also be in kRowFields; one missing there would be
// skipped silently, leaving whatever the record buffer held.
constexpr storage::FieldId kKeyFields[] = {ADD.NAME, ADD.DATE};

// The tags tie the display items of kItems to the assignments in show_address; a column needs the
// same tag in both.
enum Tag : uint8_t { kDateTag = 1, kAddressTag, kCityTag, kPhoneTag };
constexpr uint8_t kSubjectOptions = fopt::kUpper | fopt::kLeftJustify | fopt::kOverwrite;

// ---- Screen: 21 x 80, placed by the rule ----
constexpr int16_t kSides = 5, kRows = 26;
// clang-format off
constexpr Item kItems[] = {
    area(2, 26, 1, 30, kLabelColour),
    area(4, 18, 1, 8, kLabelColour),
    area(6, 3, 1, 72, kLabelColour),
    area(20, 13, 1, 57, kLabelColour),
    text(1, 1, kTop80),
    repeat(2, 1, 19, 1, Var{}, 0, 0, 1),
    text(2, 1, kSide80).in(kSides),
    text(3, 1, kTee80),
    text(7, 1, kSingle80),
    text(19, 1, kTee80),
    text(21, 1, kBottom80),
    text(2, 26, "PREVIOUS ADDRESSES FOR SUBJECT"),
    text(4, 18, "Subject:"),
    text(6, 3, "Date"),
    text(6, 13, "Address"),
    text(6, 40, "City, State"),
    text(6, 66, "Telephone"),
    text(20, 13, "USE"),
    text(20, 17, kUpArrow),
    text(20, 19, kDownArrow),
    text(20, 21, "TO SCROLL RECORDS/DEL TO DELETE/INS FOR NEW ENTRY"),
    area(20, 72, 1, 7, kLabelColour),
    text(20, 72, "F2=FIND"),
    stop(20, 70),
    entry(4, 26, kNamePicture, ADD.NAME, kSubjectOptions).offered(),
    stop(4, 56),
    repeat(8, 2, 11, 1, kRowIndex, 4, 4, 5),
    point(8, 2, 1, 78, kRowIndex).in(kRows),
    display(8, 3, Picture::D1()).in(kRows).id(kDateTag),
    display(8, 13, 25).in(kRows).id(kAddressTag),
    display(8, 40, 25).in(kRows).id(kCityTag),
    display(8, 66, Picture::P("(###)###-####")).in(kRows).id(kPhoneTag),
};
// clang-format on
static_assert(kItems[kSides].kind == Kind::Repeat && kItems[kRows].kind == Kind::Repeat);
constexpr ScreenDesc kScreen{opt::kStandard, kWindowColour, 21, 80, 0, 0, {}, kItems};

// The browse loop sets the row index before calling this, and the repeated display items follow
// it: index 1 is screen row 8, index 11 is row 18. A row value has its text or its number filled
// according to the field's type, so date and phone are taken from number and the other two from
// text.
void show_address(Runtime& rt, const RowEntry& row, RowPlace) {
  rt.screen.assign(kDateTag, row.values[kDate].number);
  rt.screen.assign(kAddressTag, row.values[kAddress].text);
  rt.screen.assign(kCityTag, row.values[kCityState].text);
  rt.screen.assign(kPhoneTag, row.values[kPhone].number);
}

}  // namespace

namespace tables {

// clang-format off
constexpr TableDesc kAddresses{
    .file = ADD.file,
    .key = ADD.ADD_KEY,
    .page_size = 11,
    .area_rows = 11,
    .area_cols = 78,
    .row_fields = kRowFields,
    .key_fields = kKeyFields,
    .form = ADD_UPD,
    .screen = &kScreen,
    .show_row = show_address,
    .binding = Binding::SubjectBound,
    .name_field = ADD.NAME,
};
// clang-format on

}  // namespace tables

// Runs until the user leaves the table. Being subject-bound, it then puts the last confirmed
// subject back in ADD.NAME, even if another name was typed there but not confirmed.
void ADD_TABLE(Runtime& rt) { tables::run_table(rt, tables::kAddresses); }

}  // namespace corvane
