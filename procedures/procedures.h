// procedures/: menus/, tables/, forms/, reports/, each with its constant descriptions.
//
// The program's 22 procedures, and what they share. Each procedure takes the runtime and
// nothing else, returns nothing, and opens at most one screen, which closes when it returns.
#pragma once

#include <cstdint>

#include "base/picture.h"
#include "storage/declarations.h"

namespace corvane {
class Runtime;

// ACTION values: what a table asks of its form, and what the subject picker answers.
namespace action {
inline constexpr int16_t kDone = 0;  // nothing asked; a form sets it when it has finished
inline constexpr int16_t kAdd = 1, kChange = 2, kDelete = 3;
inline constexpr int16_t kPick = 4;  // the subject list picks a subject for the caller
}  // namespace action

// Colours of the procedures' screens (attribute bytes: background high, foreground low).
inline constexpr uint8_t kWindowColour = 0x0F;   // bright white on black: every window
inline constexpr uint8_t kLabelColour = 0x0E;    // yellow on black: titles, labels, prompt lines
inline constexpr uint8_t kChoicesColour = 0x70;  // black on grey: menu choices and table rows

using storage::kNameWidth;  // a subject's name in every file, CURRENT_SUBJECT
inline constexpr Picture kNamePicture = Picture::S(kNameWidth);  // a name field on a screen
inline constexpr int kMessageWidth = 30;  // MESSAGE and the forms' message line

// Start-up and menus
void CORVANE(Runtime& rt);
void G_OPENFILES(Runtime& rt);
void ORDER_MENU(Runtime& rt);
void OPEN_SCREEN(Runtime& rt);
void MAINTMENU(Runtime& rt);
void REPORTS(Runtime& rt);

// Tables and contact processing
void CUSTOMER(Runtime& rt);
void ASS_TABLE(Runtime& rt);
void REL_CASE_TAB(Runtime& rt);
void SUB_HIST_TAB(Runtime& rt);
void ADD_TABLE(Runtime& rt);
void PROCESS(Runtime& rt);

// Update forms
void CUS_UPDATE(Runtime& rt);
void ORDER_UPDATE(Runtime& rt);
void CUS_UPD_2(Runtime& rt);
void REL_CASE_UPD(Runtime& rt);
void HIST_UPD(Runtime& rt);
void ADD_UPD(Runtime& rt);

// Print-outs
void SUB_LIST(Runtime& rt);
void CONT_LIST(Runtime& rt);
void PRINT_ASSO(Runtime& rt);
void INVOICE(Runtime& rt);

}  // namespace corvane
