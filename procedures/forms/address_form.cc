// ADD_UPD: the form of ADDRESS.DAT, a subject's former addresses. The name must be a subject
// on file.
#include "procedures/forms/form.h"
#include "procedures/procedures.h"
#include "screen/frame.h"

namespace corvane {

namespace {

using namespace screen;
using namespace screen::fopt;
using forms::label;
using storage::ADD;

// The width matches the window's .width of 47, so change both together; the side piece repeats
// over rows 2 to 9, between the top on row 1 and the bottom on row 10.
constexpr Frame kFrame = frame(47);

// clang-format off
constexpr Item kAddressItems[] = {
    text(1, 1, kFrame.top.view()),
    repeat(2, 1, 8, 1, {}, 0, 0, 1),
    text(2, 1, kFrame.side.view()).in(1),
    text(10, 1, kFrame.bottom.view()),
    forms::message_line(3, 10),
    stop(3, 40),                                                                                // 1
    label(4, 4, "NAME      :"), entry(4, 15, kNamePicture, ADD.NAME, kRequired | kUpper | kLeftJustify | kOverwrite).offered(),
    label(5, 4, "ADDRESS   :"), entry(5, 15, Picture::S(25), ADD.ADDRESS, kRequired | kUpper | kLeftJustify | kOverwrite),
    label(6, 4, "DATE      :"), entry(6, 15, Picture::D1(), ADD.DATE, kNumLock | kAutoAdvance | kInsert),
    label(7, 4, "CITY STATE:"), entry(7, 15, Picture::S(25), ADD.CITY_STATE, kRequired | kUpper | kLeftJustify | kOverwrite),
    label(8, 4, "PHONE     :"), entry(8, 15, Picture::P("(###)###-####"), ADD.PHONE, kNumLock | kAutoAdvance | kInsert),
    stop(8, 28),                                                                                // 7
    pause(8, 28, ""),                                                                           // 8
};
// clang-format on

constexpr ScreenDesc kAddressScreen{
    .colour = kWindowColour, .height = 10, .width = 47, .items = kAddressItems};

// Fields are numbered in item order from 1, counting stops, entries and the pause but not labels:
// the stop is 1, so the name is 2 and the phone 6.
constexpr int kNameField = 2;
// The pause must directly follow this stop, since confirm_field() is 7 + 1 = 8.
constexpr int kLastField = 7;

// With no actions given, the loop itself looks the name up when field 2 completes.
constexpr forms::FormDesc kAddressForm{&kAddressScreen,
                                       storage::FileId::Address,
                                       kLastField,
                                       /*rewrite_subject=*/true,
                                       {},
                                       kNameField,
                                       ADD.NAME};

}  // namespace

// A delete jumps from field 1 to 8, and Enter there selects 7, which writes without a name lookup.
void ADD_UPD(Runtime& rt) { forms::run_form(rt, kAddressForm); }

// form_screen() also falls back to this screen for a value outside its cases.
const screen::ScreenDesc& forms::address_form_screen() { return kAddressScreen; }

}  // namespace corvane
