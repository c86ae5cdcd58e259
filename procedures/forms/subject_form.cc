// CUS_UPDATE: the full-screen form of SUBJECT.DAT with all 42 fields of a subject record,
// visited row by row, left column then right column.
//
// A subject's records in the other five files are linked to it by its name alone, so the
// form keeps them with the subject: a change of name refiles them under the new name and a
// delete deletes them, in the same transaction as the subject's own write. The entries of
// other subjects' associate lists that name the subject follow likewise: renamed with it,
// counted in the delete confirmation and deleted with it. Records under a name that another
// subject also carries belong to both and stay where they are. Before a
// second subject of a name on file is written, the user confirms a warning.
#include "procedures/forms/form.h"
#include "procedures/forms/subject_records.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "screen/frame.h"

namespace corvane {

namespace {

using namespace screen;
using namespace screen::fopt;
using forms::label;
using storage::SUB;

constexpr Picture kPhone = kPhonePicture, kZip = kZipPicture;
constexpr Frame kFrame = frame(80);
// The bottom line has a gap for the hint that stands in it (columns 15 to 61).
constexpr CodedLine kBottomStart = coded_start(kDoubleLines.bottom_left, kDoubleLines.rule, 13);
constexpr CodedLine kBottomEnd = coded_end(kDoubleLines.rule, 18, kDoubleLines.bottom_right);
constexpr CodedLine kVehicleRule = coded_run(kDoubleLines.thin_rule, 15);  // under VEHICLE

// clang-format off
constexpr Item kSubjectItems[] = {
    text(1, 1, kFrame.top.view()),
    repeat(2, 1, 23, 1, {}, 0, 0, 1),
    text(2, 1, kFrame.side.view()).in(1),
    text(25, 1, kBottomStart.view()),
    text(25, 62, kBottomEnd.view()),
    label(2, 29, "Main Subject File Update"),
    label(2, 66, "VEHICLE"),
    label(3, 63, kVehicleRule.view()),
    label(25, 16, "Use Shift-PrtSC to get hard copy of this page"),
    forms::message_line(3, 26),
    stop(3, 56),                                                                      // 1
    label(4, 3, "NAME    :"),        entry(4, 12, kNamePicture, SUB.NAME, kRequired | kUpper | kLeftJustify),
    label(4, 64, "YEAR:"),           entry(4, 69, Picture::P("##"), SUB.YEAR, kAutoAdvance | kOverwrite),
    label(5, 3, "MONIKER :"),        entry(5, 12, Picture::S(25), SUB.MONIKER, kUpper | kLeftJustify),
    label(5, 64, "MAKE:"),           entry(5, 69, Picture::S(4), SUB.MAKE, kUpper | kLeftJustify | kAutoAdvance | kOverwrite),
    label(6, 3, "GMADMIT :"),        menu(6, 12, Picture::S(1), SUB.GMADMIT, kAutoAdvance, 2),
                                     choice(6, 15, "N"), choice(6, 17, "Y"),
    label(6, 21, "SEARCH CLAUSE?:"), menu(6, 36, Picture::S(1), SUB.SEARCH, kAutoAdvance, 2),
                                     choice(6, 39, "N"), choice(6, 41, "Y"),
    label(6, 63, "MODEL:"),          entry(6, 69, Picture::S(8), SUB.MODEL, kUpper | kLeftJustify | kAutoAdvance | kOverwrite),
    label(7, 3, "GMASSOC :"),        menu(7, 12, Picture::S(1), SUB.GMASSOC, kAutoAdvance, 2),
                                     choice(7, 15, "N"), choice(7, 17, "Y"),
    label(7, 63, "COLOR:"),          entry(7, 69, Picture::S(3), SUB.COLOR, kUpper | kLeftJustify | kAutoAdvance | kOverwrite),
    label(8, 3, "GANGNAME:"),        entry(8, 12, Picture::S(25), SUB.GANGNAME, kUpper | kLeftJustify),
    label(8, 61, "LICENSE:"),        entry(8, 69, Picture::S(10), SUB.LICENSENUM, kUpper | kLeftJustify | kAutoAdvance | kOverwrite),
    label(9, 3, "DOB     :"),        entry(9, 12, Picture::D1().birth_date(), SUB.DOB, kAutoAdvance | kOverwrite),
    label(9, 25, "PROB OFFICER:"),   entry(9, 38, Picture::S(20), SUB.PROBATIONOFC, kUpper | kLeftJustify),
    label(9, 63, "STATE:"),          entry(9, 69, Picture::S(2), SUB.LICSTATE, kUpper | kLeftJustify | kAutoAdvance | kOverwrite),
    label(10, 3, "SEX     :"),       entry(10, 12, Picture::S(1), SUB.SEX, kRequired | kUpper | kLeftJustify | kAutoAdvance),
    label(10, 25, "PROB OFC PH:"),   entry(10, 37, kPhone, SUB.PROPHONE, kAutoAdvance | kOverwrite),
    label(11, 3, "RACE    :"),       entry(11, 12, Picture::S(1), SUB.RACE, kUpper | kLeftJustify | kAutoAdvance),
    label(11, 25, "ON PROB FOR:"),   entry(11, 37, Picture::S(30), SUB.PROBATION, kUpper | kLeftJustify),
    label(12, 3, "HGT     :"),       entry(12, 12, Picture::P("#'##\""), SUB.HGT, kAutoAdvance | kInsert),
    label(12, 25, "PAROLE OFFICER:"), entry(12, 40, Picture::S(20), SUB.PAROLEOFC, kUpper | kLeftJustify),
    label(13, 3, "WGT     :"),       entry(13, 12, Picture::P("###"), SUB.WGT, kAutoAdvance | kInsert),
    label(13, 25, "PAROLE OFC PH:"), entry(13, 39, kPhone, SUB.PAOPHONE, kAutoAdvance | kOverwrite),
    label(14, 3, "HAIR    :"),       entry(14, 12, Picture::S(3), SUB.HAIR, kUpper | kLeftJustify | kAutoAdvance),
    label(14, 25, "ON PAROLE FOR:"), entry(14, 39, Picture::S(30), SUB.PAROLE, kUpper | kLeftJustify),
    label(15, 3, "EYES    :"),       entry(15, 12, Picture::S(3), SUB.EYES, kUpper | kLeftJustify | kAutoAdvance),
    label(15, 33, "SCARS:"),         entry(15, 39, Picture::S(40), SUB.SCARS, kUpper | kLeftJustify),
    label(16, 3, "ADDRESS:"),        entry(16, 12, Picture::S(30), SUB.ADDRESS, kUpper | kLeftJustify),
    label(17, 3, "CITYSTATE:"),      entry(17, 13, Picture::S(30), SUB.CITYSTATE, kUpper | kLeftJustify),
    label(18, 3, "PHONE :"),         entry(18, 10, kPhone, SUB.PHONE, kAutoAdvance | kOverwrite),
    label(18, 64, "DL#:"),           entry(18, 68, Picture::S(10), SUB.DLNUMBER, kUpper | kLeftJustify | kOverwrite),
    label(19, 3, "ZIP   :"),         entry(19, 10, kZip, SUB.ZIP, kAutoAdvance | kOverwrite),
    label(19, 59, "DL STATE:"),      entry(19, 68, Picture::S(2), SUB.DLSTATE, kUpper | kLeftJustify | kAutoAdvance | kOverwrite),
    label(20, 3, "WORKADDRESS :"),   entry(20, 16, Picture::S(30), SUB.WORKADDRESS, kUpper | kLeftJustify),
    label(20, 63, "FBI#:"),          entry(20, 68, Picture::S(10), SUB.FBINUMBER, kUpper | kLeftJustify | kOverwrite),
    label(21, 3, "WORKCITYSTAT:"),   entry(21, 16, Picture::S(30), SUB.WORKCITYSTAT, kUpper | kLeftJustify),
    label(21, 61, "STATE#:"),        entry(21, 68, Picture::S(10), SUB.STATENUMBER, kUpper | kLeftJustify | kOverwrite),
    label(22, 3, "WORKPHONE   :"),   entry(22, 16, kPhone, SUB.WORKPHONE, kAutoAdvance | kOverwrite),
    label(22, 61, "DEPT #:"),        entry(22, 68, Picture::S(10), SUB.DEPTNUMBER, kUpper | kLeftJustify | kOverwrite),
    label(23, 3, "WORKZIP     :"),   entry(23, 16, kZip, SUB.WORKZIP, kAutoAdvance | kOverwrite),
    label(23, 61, "JAIL #:"),        entry(23, 68, Picture::S(10), SUB.JAILNUMBER, kUpper | kLeftJustify | kOverwrite),
    label(24, 3, "HANGOUTS:"),       entry(24, 12, Picture::S(45), SUB.HANGOUTS, kUpper | kLeftJustify),
    label(24, 64, "SSN:"),           entry(24, 68, kSsnPicture, SUB.SSN, kAutoAdvance | kOverwrite),
    stop(24, 79),                                                                     // 44
    pause(24, 79, ""),                                                                // 45
};
// clang-format on

constexpr ScreenDesc kSubjectScreen{
    .colour = kWindowColour, .height = 25, .width = 80, .help = "SUB_UPD", .items = kSubjectItems};

constexpr int kLastField = 44;

constexpr std::string_view kNameOnFileAdd = "Name on file! Enter to add";
constexpr std::string_view kNameOnFileChange = "Name on file! Enter to change";
constexpr std::string_view kRecordsStay = "Records stay: Enter to change";
constexpr std::string_view kSharedRecordsStay = "Delete; shared records stay";
// Each is shown whole on the message line.
static_assert(kNameOnFileAdd.size() <= kMessageWidth && kNameOnFileChange.size() <= kMessageWidth &&
              kRecordsStay.size() <= kMessageWidth && kSharedRecordsStay.size() <= kMessageWidth);

constexpr storage::FileId kSubjectFile = storage::FileId::Subject;

// The name of the current subject record as stored (the buffer may hold an edited one).
std::string stored_name(storage::Store& db) {
  const int32_t current = db.POINTER(kSubjectFile);
  if (current == 0) return db.str(SUB.NAME);
  const storage::RecordBuffer held = db.record(kSubjectFile);
  db.GET(kSubjectFile, current);
  std::string name = db.ERRORCODE() == 0 ? db.str(SUB.NAME) : held.get_string(SUB.NAME.index);
  db.record(kSubjectFile) = held;
  return name;
}

std::string delete_prompt(Runtime& rt) {
  auto& db = rt.db;
  const std::string name = stored_name(db);
  forms::Dependents records = forms::count_dependents(db, name);
  records.mentions = forms::associate_entries(db, name);
  if (records.total() == 0) return {};
  if (forms::subjects_named(db, name, db.POINTER(kSubjectFile)) > 0)
    return std::string(kSharedRecordsStay);
  return forms::delete_prompt(records);
}

std::string write_warning(Runtime& rt) {
  auto& db = rt.db;
  const bool change = rt.ACTION == action::kChange;
  const int32_t self = change ? db.POINTER(kSubjectFile) : 0;
  const std::string name = db.str(SUB.NAME);
  const std::string old = change ? stored_name(db) : std::string();
  // A new name shared with a subject on file: both would show the same records.
  if ((!change || !forms::same_name(old, name)) && forms::subjects_named(db, name, self) > 0)
    return std::string(change ? kNameOnFileChange : kNameOnFileAdd);
  // A rename whose records another subject of the old name keeps. A change of letter case
  // only is no rename: the records are found under the name as before.
  if (change && !forms::same_name(old, name) && forms::subjects_named(db, old, self) > 0 &&
      forms::count_dependents(db, old).total() > 0)
    return std::string(kRecordsStay);
  return {};
}

// The subject's own write and its records', as one transaction: all of it reaches the
// files or none.
void write_subject(Runtime& rt) {
  auto& db = rt.db;
  const int32_t self = db.POINTER(kSubjectFile);
  db.begin();
  bool ok = true;
  switch (rt.ACTION) {
    case action::kAdd:
      db.ADD(kSubjectFile);
      ok = db.ERRORCODE() == 0;
      break;
    case action::kChange: {
      const std::string old = stored_name(db);
      const std::string name = db.str(SUB.NAME);
      const bool carry = old != name && forms::subjects_named(db, old, self) == 0;
      db.PUT(kSubjectFile);
      ok = db.ERRORCODE() == 0 && (!carry || (forms::refile_dependents(db, old, name) &&
                                              forms::rename_in_associates(db, old, name)));
      break;
    }
    case action::kDelete: {
      const std::string name = stored_name(db);
      const bool carry = forms::subjects_named(db, name, self) == 0;
      db.DELETE(kSubjectFile);
      ok = db.ERRORCODE() == 0 && (!carry || (forms::delete_dependents(db, name) &&
                                              forms::delete_from_associates(db, name)));
      break;
    }
    default: break;
  }
  if (ok) {
    db.commit();
  } else {
    const int error = db.ERRORCODE();
    db.rollback();
    db.post(error);
  }
}

constexpr forms::WriteRules kSubjectRules{delete_prompt, write_warning, write_subject};

constexpr forms::FormDesc kSubjectForm{
    &kSubjectScreen,           kSubjectFile, kLastField,
    /*rewrite_subject=*/false, {},           0,          {}, &kSubjectRules};

}  // namespace

void CUS_UPDATE(Runtime& rt) { forms::run_form(rt, kSubjectForm); }

const screen::ScreenDesc& forms::subject_form_screen() { return kSubjectScreen; }

}  // namespace corvane
