// PRINT_ASSO: the associates of the subject named in ASS:NAME.
#include "procedures/procedures.h"
#include "procedures/reports/listing.h"
#include "runtime/runtime.h"

namespace corvane {

namespace {

using namespace reports;
using storage::ASS;

// Ties the date slot in kHeading to the assign in heading_data; both must use the same id, or the
// heading prints the date of an unassigned 0.
constexpr uint8_t kDate = 0;  // heading: today

// clang-format off
constexpr Piece kHeading[] = {
    text("Subject Name:"), copy(ASS.NAME), blanks(10), text("Date:"), value_slot(kDate, Picture::D1()),
    text("\n\n\r"),
    text("ASSOCIATES:"), text("\r\n\n\r"),
};
// clang-format on
constexpr Piece kDetail[] = {copy(ASS.ASSOCIATE), text("\r\n\r")};
// No line feed, so it counts 0 lines and cannot push a full body onto a new page.
constexpr Piece kClosing[] = {text("\r")};
// clang-format off
constexpr Piece kFooting[] = {
    text("\n\r"), blanks(36), text("PAGE"), blanks(1), page_number(), text("\r\n\r\f\r"),
};
// clang-format on

constexpr Layout kLayout{49, band(kHeading), band(kFooting)};
constexpr Band kDetailBand = band(kDetail);
constexpr Band kClosingBand = band(kClosing);
// Lines are line feeds: 2 + 2 in the heading, 1 + 1 in the footing. Editing those texts stops the
// build here until the counts agree.
static_assert(kLayout.heading.lines == 4 && kLayout.footing.lines == 2);
static_assert(kDetailBand.lines == 1);

void start(Runtime& rt, Selection& sel) { start_at_name(rt, ASS.NAME, sel); }

bool read_next(Runtime& rt, Selection& sel, SlotValues&) {
  return read_next_of_name(rt, ASS.NAME, sel);
}

void heading_data(Runtime& rt, SlotValues& slots) {
  slots.assign(kDate, static_cast<double>(rt.TODAY()));
}

// With from_key_value true the read begins at the key value that start left in the buffer, not at
// the first record of ASSO_KEY.
constexpr Listing kListing{ASS.file,     ASS.ASSO_KEY,  true,        &kLayout,
                           &kDetailBand, &kClosingBand, start,       read_next,
                           heading_data, nullptr,       "ASSOCIATES"};

}  // namespace

void PRINT_ASSO(Runtime& rt) { run_listing(rt, kListing); }

}  // namespace corvane
