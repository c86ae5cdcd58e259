// CONT_LIST: the contacts of the subject named in CON:NAME, with date, officer and location.
#include "procedures/procedures.h"
#include "procedures/reports/listing.h"
#include "runtime/runtime.h"

namespace corvane {

namespace {

using namespace reports;
using screen::Picture;
using storage::CON;
using storage::SUB;

constexpr uint8_t kName = 0;  // heading: the subject's name

constexpr Piece kHeading[] = {
    blanks(2), text("NAME:"), slot(kName, kNameWidth), text("\n\n\n\r"),
    blanks(11), text("DATE      OFFICER   LOCATION"), text("\r\n\n\r"),
};
constexpr Piece kDetail[] = {
    blanks(9), picture(CON.DATE, Picture::D1()), blanks(6), copy(CON.OFFICER), blanks(5),
    copy(CON.LOCATION), text("\r\n\r"),
};
constexpr Piece kClosing[] = {text("\r")};
constexpr Piece kFooting[] = {
    text("\n\r"), blanks(123), text("PAGE"), blanks(1), page_number(), text("\r\n\r\f\r"),
};

constexpr Layout kLayout{53, band(kHeading), band(kFooting)};
constexpr Band kDetailBand = band(kDetail);
constexpr Band kClosingBand = band(kClosing);
static_assert(kLayout.heading.lines == 5 && kLayout.footing.lines == 2);
static_assert(kDetailBand.lines == 1 && kDetailBand.size() == 71 + 3);

void start(Runtime& rt, Selection& sel) { start_at_name(rt, CON.NAME, sel); }

bool read_next(Runtime& rt, Selection& sel, SlotValues&) { return read_next_of_name(rt, CON.NAME, sel); }

// The subject of the contacts, or a cleared subject buffer when no subject has the name.
void heading_data(Runtime& rt, SlotValues& slots) {
  rt.db.set(SUB.NAME, rt.db.str(CON.NAME));
  rt.db.GET(SUB.file, SUB.SUB_KEY);
  if (rt.db.ERRORCODE() != 0) rt.db.CLEAR(SUB.file);
  slots.assign(kName, rt.db.str(SUB.NAME));
}

constexpr Listing kListing{CON.file, CON.CONTACT_KEY, true, &kLayout, &kDetailBand, &kClosingBand,
                           start, read_next, heading_data, nullptr};

}  // namespace

void CONT_LIST(Runtime& rt) { run_listing(rt, kListing); }

}  // namespace corvane
