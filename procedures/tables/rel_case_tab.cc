// REL_CASE_TAB: the related case numbers of one subject.
#include "procedures/procedures.h"
#include "procedures/tables/browse.h"
#include "procedures/tables/frames.h"
#include "procedures/tables/tables.h"
#include "runtime/runtime.h"

namespace corvane {
namespace {

using namespace screen;
using namespace tables;
using storage::REL;

// show_case reads row.values through RowValueIndex, so this list and the enum below must keep the
// same order: CODE stands second here and kCode is 1. A field moved or inserted in one needs the
// same change in the other.
constexpr storage::FieldId kRowFields[] = {REL.CASE_NUMBER, REL.CODE, REL.TYPE, REL.NAME};
enum RowValueIndex { kCaseNumber, kCode, kType, kName };
constexpr storage::FieldId kKeyFields[] = {REL.NAME, REL.CASE_NUMBER};

// Each tag ties a display item in kItems, through its id, to the assign call in show_case that
// fills it. Numbering starts at 1, and a new column needs a tag in both places.
enum Tag : uint8_t { kCaseTag = 1, kCodeTag, kTypeTag };
constexpr uint8_t kSubjectOptions = fopt::kUpper | fopt::kLeftJustify;

// ---- Screen: 21 x 50, placed by the rule ----
constexpr int16_t kSides = 6, kRows = 21;
// clang-format off
constexpr Item kItems[] = {
    area(2, 10, 1, 32, kLabelColour),
    area(4, 7, 1, 8, kLabelColour),
    area(6, 3, 1, 42, kLabelColour),
    area(20, 2, 1, 48, kLabelColour),
    area(8, 2, 11, 48, kChoicesColour),
    text(1, 1, kTop50),
    repeat(2, 1, 19, 1, Var{}, 0, 0, 1),
    text(2, 1, kSide50).in(kSides),
    text(3, 1, kTee50),
    text(7, 1, kSingle50),
    text(19, 1, kTee50),
    text(21, 1, kBottom50),
    text(2, 10, "RELATED CASE NUMBERS FOR SUBJECT"),
    text(4, 7, "Subject:"),
    text(6, 3, "Case Number"),
    text(6, 23, "Code"),
    text(6, 34, "Type Report"),
    text(20, 2, "INS FOR NEW ENTRY/DEL TO DELETE/SELECT TO CHANGE"),
    stop(20, 50),
    entry(4, 15, kNamePicture, REL.NAME, kSubjectOptions).offered(),
    stop(4, 45),
    repeat(8, 2, 11, 1, kRowIndex, 4, 4, 4),
    point(8, 2, 1, 48, kRowIndex).in(kRows),
    display(8, 3, 10).in(kRows).id(kCaseTag),
    display(8, 23, 4).in(kRows).id(kCodeTag),
    display(8, 34, 15).in(kRows).id(kTypeTag),
};
// clang-format on
static_assert(kItems[kSides].kind == Kind::Repeat && kItems[kRows].kind == Kind::Repeat);
// The size has to agree with the coordinates in kItems: the bottom border sits on row 21 and the
// frame strings are 50 wide. The static_assert above only guards the positions of the two repeat
// items, which the in() calls refer to by number.
constexpr ScreenDesc kScreen{opt::kStandard, kWindowColour, 21, 50, 0, 0, {}, kItems};

// The values go to the tags, not to screen positions. kName is not assigned, because the name
// belongs to the heading entry on row 4.
void show_case(Runtime& rt, const RowEntry& row, RowPlace) {
  rt.screen.assign(kCaseTag, row.values[kCaseNumber].text);
  rt.screen.assign(kCodeTag, row.values[kCode].text);
  rt.screen.assign(kTypeTag, row.values[kType].text);
}

}  // namespace

namespace tables {

// clang-format off
constexpr TableDesc kRelatedCases{
    .file = REL.file,
    .key = REL.RELCASE_KEY,
    .page_size = 11,
    .area_rows = 11,
    .area_cols = 48,
    .row_fields = kRowFields,
    .key_fields = kKeyFields,
    .form = REL_CASE_UPD,
    .screen = &kScreen,
    .show_row = show_case,
    .binding = Binding::SubjectBound,
    .name_field = REL.NAME,
};
// clang-format on

}  // namespace tables

void REL_CASE_TAB(Runtime& rt) { tables::run_table(rt, tables::kRelatedCases); }

}  // namespace corvane
