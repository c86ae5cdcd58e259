// The program's 22 procedures. Each takes the runtime and nothing else, returns nothing,
// and opens at most one screen, which closes when it returns.
#pragma once

namespace corvane {
class Runtime;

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
