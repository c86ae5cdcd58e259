// The six files of the program: their fields, keys and memos, as constant data.
//
// The same declarations are written into each data file's header when it is created and
// are compared with the header when it is opened. Procedures name fields as SUB.NAME,
// CON.DATE and so on: each file has one constant of its own type whose members are the
// field, key and memo identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::storage {

enum class FieldType : uint8_t { Long = 1, Real = 2, String = 3, Decimal = 8 };

// Files in the fixed order in which start-up opens them.
enum class FileId : uint8_t { Subject = 0, Contacts, Associat, Relcase, History, Address };
inline constexpr int kFileCount = 6;

struct FieldId {
  FileId file;
  uint8_t index;  // 0-based position in the file's field list
  constexpr bool operator==(const FieldId&) const = default;
};
struct KeyId {
  FileId file;  // every file has exactly one key
  constexpr bool operator==(const KeyId&) const = default;
};
struct MemoId {
  FileId file;  // CONTACTS and HISTORY only
  constexpr bool operator==(const MemoId&) const = default;
};

struct FieldDecl {
  std::string_view name;  // "SUB:NAME", at most 16 characters
  FieldType type;
  uint16_t offset;  // from the first byte of the record's data
  uint16_t width;   // bytes
  uint8_t digits;   // decimal fields: digits before the point
  uint8_t places;   // decimal fields: decimal places (always 0 here)
};

inline constexpr uint8_t kKeyFlags = 0x30;  // duplicates allowed, case-insensitive

struct KeyDecl {
  std::string_view name;              // "SUB:SUB_KEY"
  std::array<uint8_t, 2> components;  // field indexes, in order
  uint8_t component_count;
  uint16_t length;  // key value length in bytes
  uint8_t flags;    // kKeyFlags
};

struct FileDecl {
  std::string_view data_name;  // "SUBJECT.DAT"
  std::string_view key_name;   // "SUBJECT.K01"
  std::string_view memo_name;  // "CONTACTS.MEM", or empty
  std::string_view label;      // "SUBJECT": start-up messages and write-failure texts
  std::string_view prefix;     // "SUB"
  std::span<const FieldDecl> fields;
  KeyDecl key;
  uint16_t data_length;         // record data bytes (record length in the header is +5)
  uint16_t memo_length;         // 0 when the file has no memo
  std::string_view memo_field;  // "TEXT" or blank, as stored in the header
};

inline constexpr uint16_t kSlotPrefix = 5;

namespace decl {
using enum FieldType;
// clang-format off
inline constexpr FieldDecl kSubjectFields[] = {
    {"SUB:NAME", String, 0, 30, 0, 0},          {"SUB:MONIKER", String, 30, 25, 0, 0},
    {"SUB:GMADMIT", String, 55, 1, 0, 0},       {"SUB:GMASSOC", String, 56, 1, 0, 0},
    {"SUB:GANGNAME", String, 57, 25, 0, 0},     {"SUB:DOB", Long, 82, 4, 0, 0},
    {"SUB:SEX", String, 86, 1, 0, 0},           {"SUB:RACE", String, 87, 1, 0, 0},
    {"SUB:HGT", Long, 88, 4, 0, 0},             {"SUB:WGT", Long, 92, 4, 0, 0},
    {"SUB:HAIR", String, 96, 3, 0, 0},          {"SUB:EYES", String, 99, 3, 0, 0},
    {"SUB:ADDRESS", String, 102, 30, 0, 0},     {"SUB:CITYSTATE", String, 132, 30, 0, 0},
    {"SUB:PHONE", Real, 162, 8, 0, 0},          {"SUB:ZIP", Real, 170, 8, 0, 0},
    {"SUB:WORKADDRESS", String, 178, 30, 0, 0}, {"SUB:WORKCITYSTAT", String, 208, 30, 0, 0},
    {"SUB:WORKPHONE", Real, 238, 8, 0, 0},      {"SUB:WORKZIP", Real, 246, 8, 0, 0},
    {"SUB:DLNUMBER", String, 254, 10, 0, 0},    {"SUB:DLSTATE", String, 264, 2, 0, 0},
    {"SUB:FBINUMBER", String, 266, 10, 0, 0},   {"SUB:STATENUMBER", String, 276, 10, 0, 0},
    {"SUB:DEPTNUMBER", String, 286, 10, 0, 0},  {"SUB:JAILNUMBER", String, 296, 10, 0, 0},
    {"SUB:SCARS", String, 306, 40, 0, 0},       {"SUB:HANGOUTS", String, 346, 45, 0, 0},
    {"SUB:SSN", Real, 391, 8, 0, 0},            {"SUB:YEAR", Long, 399, 4, 0, 0},
    {"SUB:MAKE", String, 403, 4, 0, 0},         {"SUB:MODEL", String, 407, 8, 0, 0},
    {"SUB:COLOR", String, 415, 3, 0, 0},        {"SUB:LICENSENUM", String, 418, 10, 0, 0},
    {"SUB:LICSTATE", String, 428, 2, 0, 0},     {"SUB:PAROLEOFC", String, 430, 20, 0, 0},
    {"SUB:PAOPHONE", Real, 450, 8, 0, 0},       {"SUB:PAROLE", String, 458, 30, 0, 0},
    {"SUB:PROBATIONOFC", String, 488, 20, 0, 0},{"SUB:PROPHONE", Real, 508, 8, 0, 0},
    {"SUB:PROBATION", String, 516, 30, 0, 0},   {"SUB:SEARCH", String, 546, 1, 0, 0},
};
inline constexpr FieldDecl kContactFields[] = {
    {"CON:NAME", String, 0, 30, 0, 0},     {"CON:DATE", Long, 30, 4, 0, 0},
    {"CON:CONTACT", Decimal, 34, 3, 5, 0}, {"CON:OFFICER", String, 37, 3, 0, 0},
    {"CON:LOCATION", String, 40, 40, 0, 0},
};
inline constexpr FieldDecl kAssociateFields[] = {
    {"ASS:NAME", String, 0, 30, 0, 0}, {"ASS:ASSOCIATE", String, 30, 30, 0, 0},
};
inline constexpr FieldDecl kRelcaseFields[] = {
    {"REL:NAME", String, 0, 30, 0, 0}, {"REL:CASE_NUMBER", String, 30, 10, 0, 0},
    {"REL:CODE", String, 40, 4, 0, 0}, {"REL:TYPE", String, 44, 15, 0, 0},
};
inline constexpr FieldDecl kHistoryFields[] = {
    {"HIS:NAME", String, 0, 30, 0, 0}, {"HIS:DATE", Real, 30, 8, 0, 0},
};
inline constexpr FieldDecl kAddressFields[] = {
    {"ADD:NAME", String, 0, 30, 0, 0},       {"ADD:ADDRESS", String, 30, 25, 0, 0},
    {"ADD:DATE", Long, 55, 4, 0, 0},         {"ADD:CITY_STATE", String, 59, 25, 0, 0},
    {"ADD:PHONE", Real, 84, 8, 0, 0},
};
// clang-format on
}  // namespace decl

// clang-format off
inline constexpr FileDecl kFiles[kFileCount] = {
    {"SUBJECT.DAT", "SUBJECT.K01", "", "SUBJECT", "SUB", decl::kSubjectFields,
     {"SUB:SUB_KEY", {0, 0}, 1, 30, kKeyFlags}, 547, 0, ""},
    {"CONTACTS.DAT", "CONTACTS.K01", "CONTACTS.MEM", "CONTACTS", "CON", decl::kContactFields,
     {"CON:CONTACT_KEY", {0, 1}, 2, 34, kKeyFlags}, 80, 300, "TEXT"},
    {"ASSOCIAT.DAT", "ASSOCIAT.K01", "", "ASSOCIAT", "ASS", decl::kAssociateFields,
     {"ASS:ASSO_KEY", {0, 1}, 2, 60, kKeyFlags}, 60, 0, "TEXT"},
    {"RELCASE.DAT", "RELCASE.K01", "", "RELCASE", "REL", decl::kRelcaseFields,
     {"REL:RELCASE_KEY", {0, 1}, 2, 40, kKeyFlags}, 59, 0, "TEXT"},
    {"HISTORY.DAT", "HISTORY.K01", "HISTORY.MEM", "HISTORY", "HIS", decl::kHistoryFields,
     {"HIS:HIST_KEY", {0, 1}, 2, 38, kKeyFlags}, 38, 600, "TEXT"},
    {"ADDRESS.DAT", "ADDRESS.K01", "", "ADDRESS", "ADD", decl::kAddressFields,
     {"ADD:ADD_KEY", {0, 2}, 2, 34, kKeyFlags}, 92, 0, "TEXT"},
};
// clang-format on

constexpr const FileDecl& decl_of(FileId f) { return kFiles[static_cast<int>(f)]; }
constexpr const FieldDecl& decl_of(FieldId f) { return decl_of(f.file).fields[f.index]; }

// ---- The names procedures use: SUB.NAME, CON.CONTACT_KEY, HIS.TEXT ... ----
// clang-format off

inline constexpr struct SubjectNames {
  FileId file = FileId::Subject;
  KeyId SUB_KEY{FileId::Subject};
#define CORVANE_F(n, i) FieldId n{FileId::Subject, i};
  CORVANE_F(NAME, 0) CORVANE_F(MONIKER, 1) CORVANE_F(GMADMIT, 2) CORVANE_F(GMASSOC, 3)
  CORVANE_F(GANGNAME, 4) CORVANE_F(DOB, 5) CORVANE_F(SEX, 6) CORVANE_F(RACE, 7)
  CORVANE_F(HGT, 8) CORVANE_F(WGT, 9) CORVANE_F(HAIR, 10) CORVANE_F(EYES, 11)
  CORVANE_F(ADDRESS, 12) CORVANE_F(CITYSTATE, 13) CORVANE_F(PHONE, 14) CORVANE_F(ZIP, 15)
  CORVANE_F(WORKADDRESS, 16) CORVANE_F(WORKCITYSTAT, 17) CORVANE_F(WORKPHONE, 18)
  CORVANE_F(WORKZIP, 19) CORVANE_F(DLNUMBER, 20) CORVANE_F(DLSTATE, 21) CORVANE_F(FBINUMBER, 22)
  CORVANE_F(STATENUMBER, 23) CORVANE_F(DEPTNUMBER, 24) CORVANE_F(JAILNUMBER, 25)
  CORVANE_F(SCARS, 26) CORVANE_F(HANGOUTS, 27) CORVANE_F(SSN, 28) CORVANE_F(YEAR, 29)
  CORVANE_F(MAKE, 30) CORVANE_F(MODEL, 31) CORVANE_F(COLOR, 32) CORVANE_F(LICENSENUM, 33)
  CORVANE_F(LICSTATE, 34) CORVANE_F(PAROLEOFC, 35) CORVANE_F(PAOPHONE, 36) CORVANE_F(PAROLE, 37)
  CORVANE_F(PROBATIONOFC, 38) CORVANE_F(PROPHONE, 39) CORVANE_F(PROBATION, 40)
  CORVANE_F(SEARCH, 41)
#undef CORVANE_F
} SUB;

inline constexpr struct ContactNames {
  FileId file = FileId::Contacts;
  KeyId CONTACT_KEY{FileId::Contacts};
  MemoId TEXT{FileId::Contacts};
  FieldId NAME{FileId::Contacts, 0}, DATE{FileId::Contacts, 1}, CONTACT{FileId::Contacts, 2},
      OFFICER{FileId::Contacts, 3}, LOCATION{FileId::Contacts, 4};
} CON;

inline constexpr struct AssociateNames {
  FileId file = FileId::Associat;
  KeyId ASSO_KEY{FileId::Associat};
  FieldId NAME{FileId::Associat, 0}, ASSOCIATE{FileId::Associat, 1};
} ASS;

inline constexpr struct RelcaseNames {
  FileId file = FileId::Relcase;
  KeyId RELCASE_KEY{FileId::Relcase};
  FieldId NAME{FileId::Relcase, 0}, CASE_NUMBER{FileId::Relcase, 1}, CODE{FileId::Relcase, 2},
      TYPE{FileId::Relcase, 3};
} REL;

inline constexpr struct HistoryNames {
  FileId file = FileId::History;
  KeyId HIST_KEY{FileId::History};
  MemoId TEXT{FileId::History};
  FieldId NAME{FileId::History, 0}, DATE{FileId::History, 1};
} HIS;

inline constexpr struct AddressNames {
  FileId file = FileId::Address;
  KeyId ADD_KEY{FileId::Address};
  FieldId NAME{FileId::Address, 0}, ADDRESS{FileId::Address, 1}, DATE{FileId::Address, 2},
      CITY_STATE{FileId::Address, 3}, PHONE{FileId::Address, 4};
} ADD;
// clang-format on

// ---- Facts of the declarations that several layers use ----

// The name field: each file's first field, 30 characters (CURRENT_SUBJECT holds one too).
inline constexpr int kNameWidth = 30;
// The lines of the notes as their text boxes show them: a contact's 300 characters as 6
// lines of 50, a history entry's 600 as 10 lines of 60.
inline constexpr int kContactNoteWidth = 50, kContactNoteLines = 6;
inline constexpr int kHistoryNoteWidth = 60, kHistoryNoteLines = 10;
static_assert(decl_of(SUB.NAME).width == kNameWidth && decl_of(CON.NAME).width == kNameWidth &&
              decl_of(ASS.NAME).width == kNameWidth && decl_of(REL.NAME).width == kNameWidth &&
              decl_of(HIS.NAME).width == kNameWidth && decl_of(ADD.NAME).width == kNameWidth);
static_assert(decl_of(FileId::Contacts).memo_length == kContactNoteWidth * kContactNoteLines);
static_assert(decl_of(FileId::History).memo_length == kHistoryNoteWidth * kHistoryNoteLines);

// The fields that hold a day number (a date): the date of birth and the dates of the
// contacts, history entries and previous addresses.
inline constexpr FieldId kDateFields[] = {SUB.DOB, CON.DATE, HIS.DATE, ADD.DATE};
constexpr bool is_date(FieldId f) {
  for (FieldId d : kDateFields)
    if (d == f) return true;
  return false;
}

}  // namespace corvane::storage
