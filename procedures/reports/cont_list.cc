// CONT_LIST: the contacts of one subject, with date, officer and location.
//
// The user names the subject first, in a small window whose name field offers
// CURRENT_SUBJECT: a name on file is taken, any other opens the subject list to pick one.
// Leaving the window prints nothing.
#include "procedures/procedures.h"
#include "procedures/reports/cont_list.h"
#include "procedures/reports/listing.h"
#include "runtime/runtime.h"
#include "base/keys.h"
#include "screen/frame.h"

namespace corvane {

namespace {

using namespace reports;
using storage::CON;
using storage::SUB;

constexpr uint8_t kName = 0;  // heading: the subject's name

// clang-format off
constexpr Piece kHeading[] = {
    blanks(2), text("NAME:"), slot(kName, kNameWidth), text("\n\n\n\r"),
    blanks(11), text("DATE      OFFICER   LOCATION"), text("\r\n\n\r"),
};
constexpr Piece kDetail[] = {
    blanks(9), picture(CON.DATE, Picture::D1()), blanks(6), copy(CON.OFFICER), blanks(5),
    copy(CON.LOCATION), text("\r\n\r"),
};
// clang-format on
constexpr Piece kClosing[] = {text("\r")};
// clang-format off
constexpr Piece kFooting[] = {
    text("\n\r"), blanks(123), text("PAGE"), blanks(1), page_number(), text("\r\n\r\f\r"),
};
// clang-format on

constexpr Layout kLayout{53, band(kHeading), band(kFooting)};
constexpr Band kDetailBand = band(kDetail);
constexpr Band kClosingBand = band(kClosing);
static_assert(kLayout.heading.lines == 5 && kLayout.footing.lines == 2);
static_assert(kDetailBand.lines == 1 && kDetailBand.size() == 71 + 3);

void start(Runtime& rt, Selection& sel) { start_at_name(rt, CON.NAME, sel); }

bool read_next(Runtime& rt, Selection& sel, SlotValues&) {
  return read_next_of_name(rt, CON.NAME, sel);
}

// The subject of the contacts, or a cleared subject buffer when no subject has the name.
void heading_data(Runtime& rt, SlotValues& slots) {
  rt.db.set(SUB.NAME, rt.db.str(CON.NAME));
  rt.db.GET(SUB.file, SUB.SUB_KEY);
  if (rt.db.ERRORCODE() != 0) rt.db.CLEAR(SUB.file);
  slots.assign(kName, rt.db.str(SUB.NAME));
}

constexpr Listing kListing{CON.file,     CON.CONTACT_KEY, true,      &kLayout,
                           &kDetailBand, &kClosingBand,   start,     read_next,
                           heading_data, nullptr,         "CONTACTS"};

// ---- The subject window: 7 x 50 ----
constexpr int kNameField = 2;
constexpr screen::Frame kFrame = screen::frame(50);

// clang-format off
constexpr screen::Item kAskItems[] = {
    screen::text(1, 1, kFrame.top.view()),
    screen::repeat(2, 1, 5, 1, {}, 0, 0, 1),
    screen::text(2, 1, kFrame.side.view()).in(1),
    screen::text(7, 1, kFrame.bottom.view()),
    screen::text(3, 1, kFrame.divider.view()),
    screen::text(2, 16, "Contacts For Subject").own_colour(kLabelColour),
    screen::text(5, 4, "Subject Name:").own_colour(kLabelColour),
    screen::stop(5, 18),                                                                  // 1
    screen::entry(5, 18, Picture::S(kNameWidth), CON.NAME,
                  screen::fopt::kUpper | screen::fopt::kLeftJustify),                     // 2
};
// clang-format on
constexpr screen::ScreenDesc kAskScreen{
    .colour = kWindowColour, .height = 7, .width = 50, .items = kAskItems};

// Asks for the subject; true with its name in CON:NAME, false when the user left.
bool ask_subject(Runtime& rt) {
  auto& s = rt.screen;
  auto& db = rt.db;
  const int16_t saved = rt.ACTION;
  db.set(CON.NAME, rt.CURRENT_SUBJECT);
  auto window = s.open(kAskScreen);
  rt.SETCURSOR();
  s.DISPLAY();
  for (;;) {
    rt.ACTION = saved;
    s.ALERT();
    s.ALERT(key::kCtrlEsc);
    s.ALERT(key::kCtrlEnter);
    s.ACCEPT();
    const uint16_t keycode = s.KEYCODE();
    const int field = s.FIELD();
    if (keycode == key::kCtrlEsc) return false;
    if (keycode == key::kCtrlEnter) {
      s.UPDATE();
      s.SELECT_SAME();
      s.SELECT();
      continue;
    }
    if (field == 1) {
      if (keycode == key::kEsc) return false;
      continue;
    }
    if (field != kNameField) continue;
    db.set(SUB.NAME, db.str(CON.NAME));
    db.GET(SUB.file, SUB.SUB_KEY);
    if (db.ERRORCODE() == 0) return true;
    rt.ACTION = action::kPick;
    CUSTOMER(rt);
    const bool picked = rt.ACTION == action::kDone;
    rt.ACTION = saved;
    if (!picked) {
      s.SELECT(kNameField);
      continue;
    }
    db.set(CON.NAME, db.str(SUB.NAME));
    return true;
  }
}

}  // namespace

namespace reports {
void print_contacts(Runtime& rt) { run_listing(rt, kListing); }
}  // namespace reports

void CONT_LIST(Runtime& rt) {
  if (ask_subject(rt)) reports::print_contacts(rt);
}

}  // namespace corvane
