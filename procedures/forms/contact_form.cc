// ORDER_UPDATE: the form of CONTACTS.DAT, with the contact note in a 6 x 50 text box.
//
// The name field must name a subject on file. A blank name takes CURRENT_SUBJECT and
// shows it; then the subject lookup runs, and the contact is filed under the name the
// field shows: the typed name (or CURRENT_SUBJECT) when it was found, the picked
// subject's name when one was picked from the subject list. With no current subject a
// blank name is a name of no subject, so the subject list opens.
#include "procedures/forms/form.h"
#include "procedures/forms/lookup.h"
#include "procedures/procedures.h"
#include "screen/frame.h"
#include "runtime/runtime.h"
#include "base/text.h"

namespace corvane {

namespace {

using namespace screen;
using namespace screen::fopt;
using forms::label;
using storage::CON;

constexpr Frame kFrame = frame(65);

// clang-format off
constexpr Item kContactItems[] = {
    text(1, 1, kFrame.top.view()),
    repeat(2, 1, 12, 1, {}, 0, 0, 1),
    text(2, 1, kFrame.side.view()).in(1),
    text(14, 1, kFrame.bottom.view()),
    label(2, 27, "Contact Update"),
    forms::message_line(3, 19),
    stop(3, 49),                                                                       // 1
    label(4, 4, "NAME    :"), entry(4, 13, kNamePicture, CON.NAME, kUpper | kLeftJustify).offered(),   // 2
    label(5, 4, "DATE    :"), entry(5, 13, Picture::D1(), CON.DATE, kRequired | kNumLock | kAutoAdvance),
    label(6, 4, "OFFICER :"), entry(6, 13, Picture::S(3), CON.OFFICER, kUpper | kLeftJustify | kAutoAdvance),
    label(7, 4, "LOCATION:"), entry(7, 13, Picture::S(40), CON.LOCATION, kUpper | kLeftJustify | kOverwrite),
    label(8, 4, "TEXT    :"), textbox(8, 13, 6, 50, CON.TEXT, kUpper | kLeftJustify),          // 6
    stop(8, 63),                                                                       // 7
    pause(8, 63, ""),                                                                  // 8
};
// clang-format on

constexpr ScreenDesc kContactScreen{
    .colour = kWindowColour, .height = 14, .width = 65, .help = "CON_HLP", .items = kContactItems};

constexpr int kNameField = 2;
constexpr int kLastField = 7;

void check_contact_name(Runtime& rt, forms::FormRun& form) {
  if (all_blank(rt.db.str(CON.NAME))) {
    rt.db.set(CON.NAME, rt.CURRENT_SUBJECT);
    rt.screen.DISPLAY(kNameField);
  }
  forms::subject_lookup(rt, form, CON.NAME, kNameField);
}

constexpr forms::FieldAction kContactActions[] = {{kNameField, check_contact_name}};

constexpr forms::FormDesc kContactForm{
    &kContactScreen,          storage::FileId::Contacts, kLastField,
    /*rewrite_subject=*/true, kContactActions,           kNameField, CON.NAME};

}  // namespace

void ORDER_UPDATE(Runtime& rt) { forms::run_form(rt, kContactForm); }

const screen::ScreenDesc& forms::contact_form_screen() { return kContactScreen; }

}  // namespace corvane
