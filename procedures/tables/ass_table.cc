// ASS_TABLE: the associates of one subject, with F3 printing them.
#include "procedures/procedures.h"
#include "procedures/tables/browse.h"
#include "procedures/tables/frames.h"
#include "procedures/tables/tables.h"
#include "runtime/runtime.h"
#include "base/keys.h"

namespace corvane {
namespace {

using namespace screen;
using namespace tables;
using storage::ASS;

// Positions must match RowValueIndex. NAME is the same for the subject's rows and is not shown in
// them, but a saved row must hold it to rebuild the key.
constexpr storage::FieldId kRowFields[] = {ASS.ASSOCIATE, ASS.NAME};
enum RowValueIndex { kAssociate, kName };
// Both fields must also appear in kRowFields, since that is where their saved values are looked up
// when the table repositions.
constexpr storage::FieldId kKeyFields[] = {ASS.NAME, ASS.ASSOCIATE};

constexpr uint8_t kAssociateTag = 1;
constexpr uint8_t kSubjectOptions = fopt::kUpper | fopt::kLeftJustify;

// ---- Screen: 21 x 50, placed by the rule ----
constexpr int16_t kSides = 5, kRows = 16;
// clang-format off
constexpr Item kItems[] = {
    area(2, 19, 1, 14, kLabelColour),
    area(4, 5, 1, 13, kLabelColour),
    area(20, 8, 1, 37, kLabelColour),
    area(5, 10, 14, 32, kChoicesColour),
    text(1, 1, kTop50),
    repeat(2, 1, 19, 1, Var{}, 0, 0, 1),
    text(2, 1, kSide50).in(kSides),
    text(3, 1, kTee50),
    text(19, 1, kTee50),
    text(21, 1, kBottom50),
    text(2, 19, "Associate List"),
    text(4, 5, "Subject Name:"),
    text(20, 8, "INS to add DEL to delete F3=hard copy"),
    stop(20, 45),
    entry(4, 18, kNamePicture, ASS.NAME, kSubjectOptions).offered(),
    stop(4, 48),
    repeat(6, 10, 13, 1, kRowIndex, 4, 4, 2),
    point(6, 10, 1, 32, kRowIndex).in(kRows),
    display(6, 11, 30).in(kRows).id(kAssociateTag),
};
// clang-format on
static_assert(kItems[kSides].kind == Kind::Repeat && kItems[kRows].kind == Kind::Repeat);
constexpr ScreenDesc kScreen{opt::kStandard, kWindowColour, 21, 50, 0, 0, {}, kItems};

// Writes to the line the row index selects, so the caller sets that index first: 1 is screen row 6
// and 13 is row 18, just above the lower rule.
void show_associate(Runtime& rt, const RowEntry& row, RowPlace) {
  rt.screen.assign(kAssociateTag, row.values[kAssociate].text);
}

// F3 works in the subject name field and on a bar that has rows. On the bar the selected record is
// read before the call; afterwards the page is rebuilt from its first row, and the user returns to
// the same field.
constexpr CallKey kCallKeys[] = {{key::F(3), PRINT_ASSO}};

}  // namespace

namespace tables {

// clang-format off
constexpr TableDesc kAssociates{
    .file = ASS.file,
    .key = ASS.ASSO_KEY,
    .page_size = 13,
    .area_rows = 13,
    .area_cols = 32,
    .row_fields = kRowFields,
    .key_fields = kKeyFields,
    .form = CUS_UPD_2,
    .screen = &kScreen,
    .show_row = show_associate,
    .binding = Binding::SubjectBound,
    .name_field = ASS.NAME,
    .call_keys = kCallKeys,
};
// clang-format on

}  // namespace tables

// Holds at most 13 associates at a time: moving down past the last row adds a fourteenth entry and
// drops the first from the page.
void ASS_TABLE(Runtime& rt) { tables::run_table(rt, tables::kAssociates); }

}  // namespace corvane
