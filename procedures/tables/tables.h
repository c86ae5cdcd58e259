// The constant descriptions of the six tables, one per procedure: CUSTOMER (kSubjectList),
// ASS_TABLE (kAssociates), REL_CASE_TAB (kRelatedCases), SUB_HIST_TAB (kHistory),
// ADD_TABLE (kAddresses) and PROCESS (kContacts).
#pragma once

#include "procedures/tables/browse.h"

namespace corvane::tables {

extern const TableDesc kSubjectList;
extern const TableDesc kAssociates;
extern const TableDesc kRelatedCases;
extern const TableDesc kHistory;
extern const TableDesc kAddresses;
extern const TableDesc kContacts;

inline constexpr const TableDesc* kAllTables[] = {&kSubjectList, &kAssociates, &kRelatedCases,
                                                  &kHistory,     &kAddresses,  &kContacts};

}  // namespace corvane::tables
