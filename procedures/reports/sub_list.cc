// SUB_LIST: every subject in name order, one line each with its age.
#include "procedures/procedures.h"
#include "procedures/reports/listing.h"
#include "runtime/age.h"
#include "runtime/runtime.h"

namespace corvane {

namespace {

using namespace reports;
using storage::SUB;

constexpr uint8_t kTitle = 0;  // heading: the product title
constexpr uint8_t kAge = 1;    // detail: the whole years, before "yrs"
constexpr int kAgeWidth = int(kAgeYearsWidth);

// clang-format off
constexpr Piece kHeading[] = {
    blanks(27), slot(kTitle, 27, "Corvane"), text("\n\r"),
    blanks(34), text("Subject File"), text("\n\n\r"),
    text("NAME                                DOB     AGE   SEX RACE  HGT  WGT HAIR EYES"),
    text("\r\n\n\r"),
};
// The columns add up to 78: the name takes 30, the date 8, the age with "yrs" 5, the height 5, and
// the blanks and short fields the rest. A height of 511 prints as 5'11" and a weight of 60 as 060.
constexpr Piece kDetail[] = {
    copy(SUB.NAME), blanks(3), picture(SUB.DOB, Picture::D1()), blanks(3),
    slot(kAge, kAgeWidth), text("yrs"), blanks(2), copy(SUB.SEX), blanks(3), copy(SUB.RACE),
    blanks(4), picture(SUB.HGT, Picture::P("#'##\"")), blanks(1), picture(SUB.WGT, Picture::P("###")),
    blanks(1), copy(SUB.HAIR), blanks(2), copy(SUB.EYES), text("\r\n\r"),
};
// clang-format on
constexpr Piece kClosing[] = {text("\r")};
// clang-format off
constexpr Piece kFooting[] = {
    text("\n\r"), blanks(36), text("PAGE"), blanks(1), page_number(), text("\r\n\r\f\r"),
};
// clang-format on

constexpr Layout kLayout{53, band(kHeading), band(kFooting)};
constexpr Band kDetailBand = band(kDetail);
constexpr Band kClosingBand = band(kClosing);
// Lines are counted by line feed: 1 + 2 + 2 in the heading, 2 in the footing, whose form feed does
// not count.
static_assert(kLayout.heading.lines == 5 && kLayout.footing.lines == 2);
// The 3 is the closing CR, LF, CR. The closing band is a bare CR, so it takes no line from the
// page.
static_assert(kDetailBand.lines == 1 && kDetailBand.size() == 78 + 3 && kClosingBand.lines == 0);

// With the lowest values in the record, a position taken from it lies before the first name.
void start(Runtime& rt, Selection&) { rt.db.record(SUB.file).clear(storage::kClearLowest); }

// False ends the listing, at the end of the file and on a read error alike. Only the age goes
// through a slot; the bands take the other columns from the record just read.
bool read_next(Runtime& rt, Selection&, SlotValues& slots) {
  if (rt.db.EOF_(SUB.file)) return false;
  rt.db.NEXT(SUB.file);
  if (rt.db.ERRORCODE() != 0) return false;
  slots.assign(kAge, age_years_slot(static_cast<int32_t>(rt.db.num(SUB.DOB)), rt.TODAY()));
  return true;
}

// The text at the end also appears as the listing's name in the trail's PRINT entry.
constexpr Listing kListing{SUB.file, SUB.SUB_KEY, false,   &kLayout, &kDetailBand,  &kClosingBand,
                           start,    read_next,   nullptr, nullptr,  "SUBJECT LIST"};

}  // namespace

void SUB_LIST(Runtime& rt) { run_listing(rt, kListing); }

}  // namespace corvane
