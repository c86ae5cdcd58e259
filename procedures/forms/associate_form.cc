// CUS_UPD_2: the form of ASSOCIAT.DAT. The associate must be a subject on file; the
// owning subject's name (ASS:NAME) comes from the caller and is not on the form, and must
// still be a subject's when the record is written.
#include "procedures/forms/form.h"
#include "procedures/procedures.h"
#include "screen/frame.h"

namespace corvane {

namespace {

using namespace screen;
using namespace screen::fopt;
using forms::label;
using storage::ASS;

constexpr Frame kFrame = frame(46);

// clang-format off
constexpr Item kAssociateItems[] = {
    text(1, 1, kFrame.top.view()),
    repeat(2, 1, 6, 1, {}, 0, 0, 1),
    text(2, 1, kFrame.side.view()).in(1),
    text(8, 1, kFrame.bottom.view()),
    text(3, 1, kFrame.divider.view()),
    label(2, 13, "Associate Update Screen"),
    forms::message_line(4, 9),
    stop(4, 39),                                                                          // 1
    label(6, 4, "ASSOCIATE:"), entry(6, 14, Picture::S(30), ASS.ASSOCIATE, kUpper | kLeftJustify),  // 2
    stop(6, 44),                                                                          // 3
    pause(6, 44, ""),                                                                     // 4
};
// clang-format on

constexpr ScreenDesc kAssociateScreen{
    .colour = kWindowColour, .height = 8, .width = 46, .items = kAssociateItems};

constexpr int kAssociateField = 2;
constexpr int kLastField = 3;

constexpr forms::FormDesc kAssociateForm{
    .screen = &kAssociateScreen,
    .file = storage::FileId::Associat,
    .last_field = kLastField,
    .rewrite_subject = true,
    .subject_field = kAssociateField,
    .subject_var = ASS.ASSOCIATE,
    .has_owner = true,
    .owner_var = ASS.NAME,
};

}  // namespace

void CUS_UPD_2(Runtime& rt) { forms::run_form(rt, kAssociateForm); }

const screen::ScreenDesc& forms::associate_form_screen() { return kAssociateScreen; }

}  // namespace corvane
