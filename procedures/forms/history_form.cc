// HIST_UPD: the form of HISTORY.DAT, with the history text in a 10 x 60 text box. The name
// must be a subject on file.
#include "procedures/forms/form.h"
#include "procedures/procedures.h"
#include "screen/frame.h"

namespace corvane {

namespace {

using namespace screen;
using namespace screen::fopt;
using forms::label;
using storage::HIS;

// The width has to agree with `.width` of kHistoryScreen. The frame is a namespace constant
// because the items below are built from views of its bytes, which must outlive them.
constexpr Frame kFrame = frame(71);

// clang-format off
constexpr Item kHistoryItems[] = {
    text(1, 1, kFrame.top.view()),
    repeat(2, 1, 14, 1, {}, 0, 0, 1),
    text(2, 1, kFrame.side.view()).in(1),
    text(16, 1, kFrame.bottom.view()),
    forms::message_line(3, 22),
    stop(3, 52),                                                                          // 1
    label(4, 4, "NAME:"), entry(4, 9, kNamePicture, HIS.NAME, kRequired | kUpper | kLeftJustify).offered(),
    label(5, 4, "DATE:"), entry(5, 9, Picture::D1(), HIS.DATE, kNumLock | kAutoAdvance | kInsert),
    label(6, 4, "TEXT:"), textbox(6, 9, 10, 60, HIS.TEXT, kRequired | kUpper | kLeftJustify | kOverwrite),
    stop(6, 69),                                                                          // 5
    pause(6, 69, ""),                                                                     // 6
};
// clang-format on

constexpr ScreenDesc kHistoryScreen{
    .colour = kWindowColour, .height = 16, .width = 71, .items = kHistoryItems};

// Field numbers count the stops, entries, text box and pause in list order, not the labels or
// frame lines: stop 1, name 2, date 3, text 4, stop 5, pause 6. A field inserted earlier shifts
// both constants.
constexpr int kNameField = 2;
// The stop just right of the text box, which spans columns 9 to 68.
constexpr int kLastField = 5;

// kNameField and HIS.NAME have to stay a pair: field 2 is the entry bound to that variable.
constexpr forms::FormDesc kHistoryForm{&kHistoryScreen,
                                       storage::FileId::History,
                                       kLastField,
                                       /*rewrite_subject=*/true,
                                       {},
                                       kNameField,
                                       HIS.NAME};

}  // namespace

void HIST_UPD(Runtime& rt) { forms::run_form(rt, kHistoryForm); }

// The reference stays valid for the whole run, since the screen is a static constant.
const screen::ScreenDesc& forms::history_form_screen() { return kHistoryScreen; }

}  // namespace corvane
