// PROCESS: contact processing. The user names a subject; the subject's identity block is
// shown with today's date, the time and the age, and below it the subject's contacts in date
// order, twelve a page, under the bar. F10 prints the contacts, F9 opens the associates.
#include "procedures/forms/subject_records.h"
#include "procedures/procedures.h"
#include "procedures/tables/browse.h"
#include "procedures/tables/frames.h"
#include "procedures/tables/tables.h"
#include "runtime/age.h"
#include "runtime/runtime.h"
#include "base/keys.h"

namespace corvane {
namespace {

using namespace screen;
using namespace tables;
using storage::CON;
using storage::SUB;

constexpr storage::FieldId kRowFields[] = {CON.DATE, CON.OFFICER, CON.LOCATION, CON.NAME};
enum RowValueIndex { kDate, kOfficer, kLocation, kName };
constexpr storage::FieldId kKeyFields[] = {CON.NAME, CON.DATE};

enum Tag : uint8_t {
  kNameTag = 1,
  kAddressTag,
  kCityTag,
  kPhoneTag,
  kZipTag,
  kDobTag,
  kAgeTag,
  kTodayTag,
  kTimeTag,
  kContactDateTag,
  kOfficerTag,
  kLocationTag,
};
constexpr uint8_t kSubjectOptions = fopt::kUpper | fopt::kLeftJustify;

// ---- Screen: 25 x 80 ----
constexpr int16_t kSides = 7, kRows = 33;
// clang-format off
constexpr Item kItems[] = {
    area(2, 3, 1, 75, kLabelColour),
    area(4, 35, 1, 13, kLabelColour),
    area(6, 43, 2, 5, kLabelColour),
    area(10, 14, 1, 27, kLabelColour),
    area(24, 4, 1, 75, kLabelColour),
    area(11, 11, 12, 61, kChoicesColour),
    text(1, 1, kTop80),
    repeat(2, 1, 23, 1, Var{}, 0, 0, 1),
    text(2, 1, kSide80).in(kSides),
    text(3, 1, kTee80),
    text(9, 1, kSingle80),
    text(23, 1, kTee80),
    text(25, 1, kBottom80),
    text(2, 3, "Quillmark"),
    text(2, 45, "** Corvane **"),
    text(4, 35, "Subject Name:"),
    text(6, 43, "Date:"),
    text(7, 43, "Time:"),
    text(8, 16, "yrs"),
    text(10, 14, "Date   Officer   Location"),
    text(24, 4, "ENTER to Select  INS to Add  DEL to Delete  F10 to Print  F9 for Associates"),
    display(4, 3, kNameWidth).id(kNameTag),
    display(5, 3, 30).id(kAddressTag),
    display(6, 3, 30).id(kCityTag),
    display(7, 3, kPhonePicture).id(kPhoneTag),
    display(7, 23, kZipPicture).id(kZipTag),
    display(8, 3, Picture::D1()).id(kDobTag),
    display(8, 14, Picture::S(2)).id(kAgeTag),
    display(6, 49, Picture::D1()).id(kTodayTag),
    display(7, 49, Picture::T4()).id(kTimeTag),
    stop(8, 16),
    entry(4, 49, kNamePicture, CON.NAME, kSubjectOptions).offered(),
    stop(4, 79),
    repeat(11, 11, 12, 1, kRowIndex, 4, 4, 4),
    point(11, 11, 1, 61, kRowIndex).in(kRows),
    display(11, 12, Picture::D1()).in(kRows).id(kContactDateTag),
    display(11, 23, 3).in(kRows).id(kOfficerTag),
    display(11, 31, 40).in(kRows).id(kLocationTag),
};
// clang-format on
static_assert(kItems[kSides].kind == Kind::Repeat && kItems[kRows].kind == Kind::Repeat);
constexpr ScreenDesc kScreen{opt::kStandard, kWindowColour, 25, 80, 0, 0, "PROC_HLP", kItems};

void show_contact(Runtime& rt, const RowEntry& row, RowPlace) {
  rt.screen.assign(kContactDateTag, row.values[kDate].number);
  rt.screen.assign(kOfficerTag, row.values[kOfficer].text);
  rt.screen.assign(kLocationTag, row.values[kLocation].text);
}

// At every pass: the name field's value goes to CON:NAME, and the header shows the subject
// shown there (a cleared record when there is none), today's date, the time and the age.
// Several subjects may carry one name: while the name field holds the bound subject's name,
// the header shows the subject record confirmed (picked in the list or taken in Find), read
// by its record number; any other name shows the first subject found under it.
void refresh_header(Runtime& rt, int32_t subject_record) {
  rt.screen.UPDATE();
  bool found = false;
  if (subject_record != 0) {
    rt.db.GET(SUB.file, subject_record);
    found = rt.db.ERRORCODE() == 0 && forms::same_name(rt.db.str(SUB.NAME), rt.db.str(CON.NAME));
  }
  if (!found) {
    rt.db.set(SUB.NAME, rt.db.str(CON.NAME));
    rt.db.GET(SUB.file, SUB.SUB_KEY);
    if (rt.db.ERRORCODE() != 0) rt.db.CLEAR(SUB.file);
  }
  rt.screen.assign(kNameTag, rt.db.str(SUB.NAME));
  rt.screen.assign(kAddressTag, rt.db.str(SUB.ADDRESS));
  rt.screen.assign(kCityTag, rt.db.str(SUB.CITYSTATE));
  rt.screen.assign(kPhoneTag, rt.db.num(SUB.PHONE));
  rt.screen.assign(kZipTag, rt.db.num(SUB.ZIP));
  rt.screen.assign(kDobTag, rt.db.num(SUB.DOB));
  const int32_t today = rt.TODAY();
  rt.screen.assign(kTodayTag, static_cast<double>(today));
  rt.screen.assign(kTimeTag, static_cast<double>(rt.CLOCK()));
  rt.screen.assign(kAgeTag, age_years_slot(static_cast<int32_t>(rt.db.num(SUB.DOB)), today));
}

// F9: the associates of the subject the header shows. The associates table starts from the
// name in its own record buffer, which holds whatever subject it showed last.
void associates(Runtime& rt) {
  rt.db.set(storage::ASS.NAME, rt.db.str(SUB.NAME));
  ASS_TABLE(rt);
}

constexpr CallKey kCallKeys[] = {{key::F(10), INVOICE}, {key::F(9), associates}};

}  // namespace

namespace tables {

// clang-format off
constexpr TableDesc kContacts{
    .file = CON.file,
    .key = CON.CONTACT_KEY,
    .page_size = 12,
    .area_rows = 12,
    .area_cols = 61,
    .row_fields = kRowFields,
    .key_fields = kKeyFields,
    .form = ORDER_UPDATE,
    .screen = &kScreen,
    .show_row = show_contact,
    .binding = Binding::Contacts,
    .name_field = CON.NAME,
    .call_keys = kCallKeys,
    .each_pass = refresh_header,
};
// clang-format on

}  // namespace tables

void PROCESS(Runtime& rt) { tables::run_table(rt, tables::kContacts); }

}  // namespace corvane
