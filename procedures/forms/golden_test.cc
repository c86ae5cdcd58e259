// One golden screen per form: what the user sees while editing the first data field of a
// change (text, then colours: '.' outside, 'w' 0F, 'y' 0E labels, 'r' 78 the field edited).
#include <gtest/gtest.h>

#include "procedures/forms/form.h"
#include "procedures/forms/form_test_support.h"

namespace corvane::forms::testing {
namespace {

using namespace storage;
namespace k = corvane::key;

// Holds what one run needs and what it must leave on the screen. `fill` sets fields in the freshly
// cleared buffer of `file`, `procedure` then runs on the record stored from it, and `top` and
// `height` pick the rows compared, from column 1 across the full screen width. `fill` is a plain
// function pointer, so its lambda can capture nothing and reaches the data through the Store it is
// given. `text` and `attrs` start with the newline after the raw string's opening delimiter, which
// the test strips; after that each needs `height` lines, every one ended by a newline.
struct GoldenCase {
  const char* form;
  void (*procedure)(Runtime&);
  FileId file;
  void (*fill)(Store&);
  int top, height;  // the window's screen rows
  const char* text;
  const char* attrs;
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.form; }

// Small windows have `top` 2 because run() notes output at row 1 before it calls the procedure;
// the CUS_UPDATE window covers rows 1 to 25. golden_attrs cuts trailing '.' cells, so a row of
// colours is as long as its window is wide, 71 letters for HIST_UPD, and a window that moved right
// would show as leading dots. No golden holds a '?', so a cell in a colour without a letter fails
// the comparison. The text is UTF-8, to match what golden_text makes of the code page 437 cells.
const GoldenCase kGoldens[] = {
    {"CUS_UPDATE", CUS_UPDATE, FileId::Subject,
     [](Store& db) {
       // Adds a fourth subject beside the three from SetUp. The name is the field being edited, so
       // its cells are the only 'r' ones, and they cover the whole width of the field, not just
       // the characters filled in.
       db.set(SUB.NAME, "DOE, JOHN");
       db.set(SUB.SEX, "M");
       // Of the three fields followed by N Y only this one gets a value, so Y stands at GMADMIT
       // while GMASSOC and SEARCH CLAUSE? stay empty. The N Y is drawn in either case.
       db.set(SUB.GMADMIT, "Y");
       // Dates are stored as day numbers: 69000 comes out as 11/27/89. The contact, history and
       // address cases use the same number, so each golden has to change with its own value.
       db.set(SUB.DOB, 69000);
       // The height is digits to be split, not a count of inches: the last two digits are the
       // inches and the rest the feet, so 511 shows as 5'11".
       db.set(SUB.HGT, 511);
       db.set(SUB.WGT, 180);
       // Ten digits in one number, shown as (213) 555-1234. The phone fields left unset, such as
       // WORKPHONE, hold zero after CLEAR and show as (000) 000-0000 rather than blank.
       db.set(SUB.PHONE, 2135551234);
       // Nine digits, split before the last four: 900121234 shows as 90012-1234. WORKZIP is left
       // at zero and shows that leading zeros are kept, as 00000-0000.
       db.set(SUB.ZIP, 900121234);
       // Shown in groups of three, two and four digits, 123-45-6789, ending right against the
       // frame, so a field one cell wider would overwrite the border.
       db.set(SUB.SSN, 123456789);
       db.set(SUB.YEAR, 87);
       db.set(SUB.MAKE, "FORD");
       // Stands on row 24, the last one inside the frame. The row below is the border, which
       // carries the hard copy hint in the label colour.
       db.set(SUB.HANGOUTS, "THE PARK");
     },
     1, 25, R"golden(
╔══════════════════════════════════════════════════════════════════════════════╗
║                           Main Subject File Update             VEHICLE       ║
║                            Record will be Changed           ───────────────  ║
║ NAME    :DOE, JOHN                                           YEAR:87         ║
║ MONIKER :                                                    MAKE:FORD       ║
║ GMADMIT :Y  N Y   SEARCH CLAUSE?:   N Y                     MODEL:           ║
║ GMASSOC :   N Y                                             COLOR:           ║
║ GANGNAME:                                                 LICENSE:           ║
║ DOB     :11/27/89     PROB OFFICER:                         STATE:           ║
║ SEX     :M            PROB OFC PH:(000) 000-0000                             ║
║ RACE    :             ON PROB FOR:                                           ║
║ HGT     :5'11"        PAROLE OFFICER:                                        ║
║ WGT     :180          PAROLE OFC PH:(000) 000-0000                           ║
║ HAIR    :             ON PAROLE FOR:                                         ║
║ EYES    :                     SCARS:                                         ║
║ ADDRESS:                                                                     ║
║ CITYSTATE:                                                                   ║
║ PHONE :(213) 555-1234                                        DL#:            ║
║ ZIP   :90012-1234                                       DL STATE:            ║
║ WORKADDRESS :                                               FBI#:            ║
║ WORKCITYSTAT:                                             STATE#:            ║
║ WORKPHONE   :(000) 000-0000                               DEPT #:            ║
║ WORKZIP     :00000-0000                                   JAIL #:            ║
║ HANGOUTS:THE PARK                                            SSN:123-45-6789 ║
╚═════════════ Use Shift-PrtSC to get hard copy of this page ══════════════════╝
)golden",
     R"golden(
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwyyyyyyywwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyyyyyyyyyyywww
wwyyyyyyyyyrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwwwwwwwwwwwwwwwwwwwwwwyyyyywwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyywwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyywwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyywwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyyyywwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwyyyyyywwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyywwwwwwwwwwwww
wwyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyyyyywwwwwwwwwwwww
wwyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyywwwwwwwwwwwww
wwyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyyywwwwwwwwwwwww
wwyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyyywwwwwwwwwwwww
wwyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyyywwwwwwwwwwwww
wwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwyyyywwwwwwwwwwwww
wwwwwwwwwwwwwwwyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwww
)golden"},
    {"ORDER_UPDATE", ORDER_UPDATE, FileId::Contacts,
     [](Store& db) {
       // Differs on purpose from CURRENT_SUBJECT, which SetUp sets to JONES: a change has to show
       // the name in the record, not the current subject.
       db.set(CON.NAME, "SMITH");
       db.set(CON.DATE, 69000);
       db.set(CON.OFFICER, "ABC");
       db.set(CON.LOCATION, "MAIN ST");
       // Memo text goes through memo() instead of set(), and it has to be in place before the
       // test's ADD so that the GET afterwards can bring it back with the record.
       db.memo(CON.TEXT).set_text("SEEN AT THE PARK");
     },
     2, 14, R"golden(
╔═══════════════════════════════════════════════════════════════╗
║                         Contact Update                        ║
║                     Record will be Changed                    ║
║  NAME    :SMITH                                               ║
║  DATE    :11/27/89                                            ║
║  OFFICER :ABC                                                 ║
║  LOCATION:MAIN ST                                             ║
║  TEXT    :SEEN AT THE PARK                                    ║
║                                                               ║
║                                                               ║
║                                                               ║
║                                                               ║
║                                                               ║
╚═══════════════════════════════════════════════════════════════╝
)golden",
     R"golden(
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwyyyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
)golden"},
    {"CUS_UPD_2", CUS_UPD_2, FileId::Associat,
     [](Store& db) {
       // This name appears nowhere in the golden: the form shows only the associate. A swap of the
       // two names would therefore put SMITH on the screen and fail the text comparison.
       db.set(ASS.NAME, "SMITH");
       // The associate is the first data field here, so the 'r' cells start at column 14, right
       // after its label.
       db.set(ASS.ASSOCIATE, "JONES");
     },
     2, 8, R"golden(
╔════════════════════════════════════════════╗
║           Associate Update Screen          ║
╠════════════════════════════════════════════╣
║           Record will be Changed           ║
║                                            ║
║  ASSOCIATE:JONES                           ║
║                                            ║
╚════════════════════════════════════════════╝
)golden",
     R"golden(
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwyyyyyyyyyyyyyyyyyyyyyyywwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyyrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
)golden"},
    {"REL_CASE_UPD", REL_CASE_UPD, FileId::Relcase,
     [](Store& db) {
       db.set(REL.NAME, "SMITH");
       db.set(REL.CASE_NUMBER, "C-1");
       // WIT occurs twice in the golden row. The first is the stored code; the second belongs to
       // the list from SUSP to R/P, which is drawn whatever the code is.
       db.set(REL.CODE, "WIT");
       // Set as a string, so it is shown as given, without the digit grouping of the numeric
       // fields. The CODE SECTION? to its right comes from the screen, not from the record.
       db.set(REL.TYPE, "187");
     },
     2, 9, R"golden(
╔══════════════════════════════════════════════════════╗
║                                                      ║
║                Record will be Changed                ║
║  NAME       :SMITH                                   ║
║  CASE NUMBER:C-1                                     ║
║  CODE       :WIT   SUSP SUBJ CONT MENT WIT VICT R/P  ║
║  TYPE       :187              CODE SECTION?          ║
║                                                      ║
╚══════════════════════════════════════════════════════╝
)golden",
     R"golden(
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyyyyrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwwwwwwwwwww
wwwyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
)golden"},
    {"HIST_UPD", HIST_UPD, FileId::History,
     [](Store& db) {
       db.set(HIS.NAME, "SMITH");
       db.set(HIS.DATE, 69000);
       // The 21 characters fit on the first row of the text box, so its other nine rows stay blank
       // in the golden down to the bottom border.
       db.memo(HIS.TEXT).set_text("ARRESTED FOR BURGLARY");
     },
     2, 16, R"golden(
╔═════════════════════════════════════════════════════════════════════╗
║                                                                     ║
║                        Record will be Changed                       ║
║  NAME:SMITH                                                         ║
║  DATE:11/27/89                                                      ║
║  TEXT:ARRESTED FOR BURGLARY                                         ║
║                                                                     ║
║                                                                     ║
║                                                                     ║
║                                                                     ║
║                                                                     ║
║                                                                     ║
║                                                                     ║
║                                                                     ║
║                                                                     ║
╚═════════════════════════════════════════════════════════════════════╝
)golden",
     R"golden(
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
)golden"},
    {"ADD_UPD", ADD_UPD, FileId::Address,
     [](Store& db) {
       db.set(ADD.NAME, "SMITH");
       db.set(ADD.ADDRESS, "1 ELM");
       db.set(ADD.DATE, 69000);
       db.set(ADD.CITY_STATE, "LA CA");
       // The same number as in the CUS_UPDATE case but a different layout: here it shows as
       // (213)555-1234, with no space after the area code.
       db.set(ADD.PHONE, 2135551234);
     },
     2, 10, R"golden(
╔═════════════════════════════════════════════╗
║                                             ║
║            Record will be Changed           ║
║  NAME      :SMITH                           ║
║  ADDRESS   :1 ELM                           ║
║  DATE      :11/27/89                        ║
║  CITY STATE:LA CA                           ║
║  PHONE     :(213)555-1234                   ║
║                                             ║
╚═════════════════════════════════════════════╝
)golden",
     R"golden(
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyyyrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrwww
wwwyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwyyyyyyyyyyywwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww
)golden"},
};

// FormTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base. Each case gets its own
// fixture object, and so a new store, a new terminal and an empty `frames`.
class Golden : public FormTest, public ::testing::WithParamInterface<GoldenCase> {};

// The form's name becomes the last part of the test name, as in Forms/Golden.Screen/HIST_UPD.
// GoogleTest accepts only letters, digits and underscores there and needs each name to be
// different, so a second case for the same form would need its own `form` string.
INSTANTIATE_TEST_SUITE_P(Forms, Golden, ::testing::ValuesIn(kGoldens),
                         [](const auto& info) { return std::string(info.param.form); });

// CLEAR comes first because SetUp leaves its last subject in the buffer, and fields that `fill`
// skips must come out blank or zero. GET by record number then makes the stored record the current
// one, as a change expects. The single Ctrl-Esc is enough: run() saves the screen when a key is
// read, before the form acts on it, so frames[0] is the form as opened. The size check is an
// ASSERT because the lines below index that frame. substr(1) drops the newline that opens each raw
// string.
TEST_P(Golden, Screen) {
  const GoldenCase& c = GetParam();
  db().CLEAR(c.file);
  c.fill(db());
  db().ADD(c.file);
  db().GET(c.file, db().POINTER(c.file));
  term().push(k::kCtrlEsc);
  run(c.procedure, action::kChange);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(golden_text(frames[0], c.top, c.height), std::string(c.text).substr(1));
  EXPECT_EQ(golden_attrs(frames[0], c.top, c.height), std::string(c.attrs).substr(1));
}

}  // namespace
}  // namespace corvane::forms::testing
