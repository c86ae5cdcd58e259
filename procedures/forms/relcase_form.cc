// REL_CASE_UPD: the form of RELCASE.DAT. The name must be a subject on file. The code is a
// menu of seven choices whose text (at most 4 characters) is stored in REL:CODE.
#include "procedures/forms/form.h"
#include "procedures/procedures.h"
#include "screen/frame.h"

namespace corvane {

namespace {

using namespace screen;
using namespace screen::fopt;
using forms::label;
using storage::REL;

// The width of 56 must equal .width in kRelcaseScreen. The side piece repeats over rows 2 to 8,
// between the top on row 1 and the bottom on row 9.
constexpr Frame kFrame = frame(56);

// clang-format off
constexpr Item kRelcaseItems[] = {
    text(1, 1, kFrame.top.view()),
    repeat(2, 1, 7, 1, {}, 0, 0, 1),
    text(2, 1, kFrame.side.view()).in(1),
    text(9, 1, kFrame.bottom.view()),
    forms::message_line(3, 14),
    stop(3, 44),                                                                             // 1
    label(4, 4, "NAME       :"), entry(4, 16, kNamePicture, REL.NAME, kRequired | kUpper | kLeftJustify).offered(),
    label(5, 4, "CASE NUMBER:"), entry(5, 16, Picture::S(10), REL.CASE_NUMBER, kRequired | kUpper | kLeftJustify),
    label(6, 4, "CODE       :"), menu(6, 16, Picture::S(4), REL.CODE, kRequired | kAutoAdvance, 7),  // 4
        choice(6, 22, "SUSP"), choice(6, 27, "SUBJ"), choice(6, 32, "CONT"), choice(6, 37, "MENT"),
        choice(6, 42, "WIT"), choice(6, 46, "VICT"), choice(6, 51, "R/P"),
    label(7, 4, "TYPE       :"), entry(7, 16, Picture::S(15), REL.TYPE, kUpper | kLeftJustify),      // 5
    text(7, 33, "CODE SECTION?"),
    stop(7, 31),                                                                             // 6
    pause(7, 31, ""),                                                                        // 7
};
// clang-format on

constexpr ScreenDesc kRelcaseScreen{
    .colour = kWindowColour, .height = 9, .width = 56, .items = kRelcaseItems};

// Numbers follow the trailing counts in kRelcaseItems, where labels, texts and menu choices take
// none: the first stop is 1, NAME 2, CODE 4. Inserting a field shifts both constants.
constexpr int kNameField = 2;
// The stop after TYPE; the closing pause, 7, lies beyond it.
constexpr int kLastField = 6;

// The last two values tie the subject check to NAME: typing AARON, not on file, opens the subject
// list. Unlike the subject form, this one supplies no WriteRules.
constexpr forms::FormDesc kRelcaseForm{&kRelcaseScreen,
                                       storage::FileId::Relcase,
                                       kLastField,
                                       /*rewrite_subject=*/true,
                                       {},
                                       kNameField,
                                       REL.NAME};

}  // namespace

// The caller sets ACTION and the RELCASE record first; a completed write leaves ACTION at kDone.
void REL_CASE_UPD(Runtime& rt) { forms::run_form(rt, kRelcaseForm); }

// Gives code outside this unnamed namespace access to the screen, which has static lifetime.
const screen::ScreenDesc& forms::relcase_form_screen() { return kRelcaseScreen; }

}  // namespace corvane
