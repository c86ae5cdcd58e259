// One screen per table, text and colours, as the user first sees it with a record on it.
// Colours: W 0F window, Y 0E yellow, R 70 rows, B 07 the bar over the rows, w 78 the bar
// over the window colour. The contact processing screen is in process_test.cc.
#include "procedures/tables/table_test_support.h"

namespace corvane::tables::testing {
namespace {

// Each test here follows one pattern: store records, queue any keys, run the table until the keys
// are used up, then compare the screen left behind with two pictures. The first picture holds the
// characters and the second one colour letter per cell, so a change of layout usually needs both
// edited. The comparisons are EXPECT checks, so a wrong text picture does not hide a wrong colour
// picture in the same run.
class ScreenTest : public TableTest {
 protected:
  // Queues the keys that answer the name field of a table kept for one subject: the letters first,
  // then Enter. It has to be called before run, which reads the queued keys; called afterwards,
  // the table would have met an empty name field with no input. It checks nothing by itself.
  void confirm(std::string_view name) {
    type(name);
    keys({key::kEnter});
  }
};

// The only test here that does not call confirm, since this list shows all subjects and not the
// records of one. Letters queued here would go to the list itself. The two records were chosen for
// their ages and for one filled and one empty last column.
TEST_F(ScreenTest, SubjectList) {
  // The age column is worked out against the test clock, which the contact processing screen shows
  // as 12/22/26. A birth date of 6/15/70 gives 2026 - 1970 = 56, with the birthday already past in
  // that year. A clock set before June 15 would make it 55 and break the picture.
  add_subject("ADAMS", day(1970, 6, 15), "SLIM");
  // Born in the year of the test clock, so the age is 2026 - 2026 = 0. The picture expects a drawn
  // 0 and not a blank. No third argument is given, which leaves the column that holds SLIM in the
  // row above empty here.
  add_subject("JONES", day(2026, 4, 22));
  // A false result means that the keys ran out while the table was still open; leaving a table
  // with Esc gives true. That matters for the pictures that follow, because they must show the
  // open window. No key is queued in this test, so this is the list exactly as it opens, with the
  // bar on the first record.
  EXPECT_FALSE(run(CUSTOMER));
  // The arguments are the first screen row and the number of rows, not the last row: 2 and 22
  // cover rows 2 to 23, and line n of the picture is screen row n + 1. Each line ends with a line
  // break, the last one too. The frame and arrow characters take several bytes each in UTF-8, so
  // the columns of a line can't be checked by its string length; count characters instead.
  EXPECT_EQ(golden_text(2, 22),
            "╔══════════════════════════════════════════════════════════════════════════════╗\n"
            "║                              Master Subject List                             ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║ ADAMS                          WM  6/15/70  56     SLIM                      ║\n"
            "║ JONES                          WM  4/22/26  0                                ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║                     Use ↑ ↓ to Point and ENTER to Select                     ║\n"
            "║                    INS to Add  DEL to Delete  ESC to Exit  CTRL-F/F2 to Find ║\n"
            "╚══════════════════════════════════════════════════════════════════════════════╝\n");
  // Reads cell by cell against the text above. The fourth line is the bar, on ADAMS; the R lines
  // below it include rows without a record, because the list area is coloured over its full height
  // of 15 rows. The bar replaces the row colour only on its own row, so moving the start position
  // would swap a B line with an R line and leave the text picture unchanged.
  EXPECT_EQ(golden_colours(2, 22),
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWYYYYYYYYYYYYYYYYYWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n");
}

// Covers a window narrower than the screen and a list with more than one record. It shows the
// records of one subject, so the name stored with each associate has to equal the name confirmed
// below.
TEST_F(ScreenTest, Associates) {
  add_subject("SMITH");
  // JONES is added before ADAMS on purpose of order: the picture lists ADAMS first, which shows
  // that the rows come sorted by name and not in the order they were added. Adding them
  // alphabetically would let a list in order of entry pass as well.
  add_associate("SMITH", "JONES");
  add_associate("SMITH", "ADAMS");
  // Answers the name field with the subject stored above. The name then stays visible in the
  // heading, which is why the picture has SMITH directly after the label.
  confirm("SMITH");
  EXPECT_FALSE(run(ASS_TABLE));
  // The window is 50 columns wide in a screen of 80, which leaves (80 - 50) / 2 = 15 columns on
  // either side. Those blanks are part of the comparison, so each line must keep them, in front
  // and behind. One blank row separates the heading from the first associate.
  EXPECT_EQ(golden_text(2, 21),
            "               ╔════════════════════════════════════════════════╗               \n"
            "               ║                 Associate List                 ║               \n"
            "               ╠════════════════════════════════════════════════╣               \n"
            "               ║   Subject Name:SMITH                           ║               \n"
            "               ║                                                ║               \n"
            "               ║         ADAMS                                  ║               \n"
            "               ║         JONES                                  ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ╠════════════════════════════════════════════════╣               \n"
            "               ║      INS to add DEL to delete F3=hard copy     ║               \n"
            "               ╚════════════════════════════════════════════════╝               \n");
  // B has two roles here: the 15 columns on either side are the screen around the window, which
  // has the same attribute 07 as the bar, while the B run between the window's W cells is the bar
  // itself. The row-coloured area starts one line above the bar, so the blank line over ADAMS is R
  // in the middle and not W. The list is narrower than the window and keeps W cells on both sides
  // inside the frame.
  EXPECT_EQ(golden_colours(2, 21),
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n");
}

// Checks the screen described in rel_case_tab.cc, so changes to the coordinates there show up in
// these two pictures. One record is enough to place the three columns.
TEST_F(ScreenTest, RelatedCases) {
  add_subject("SMITH");
  // The record is built by hand in the file's buffer. The order matters: CLEAR first, so that
  // nothing from an earlier record remains in fields that are not set here, then the values, then
  // add, which stores what the buffer holds at that moment. NAME must be the name confirmed later,
  // or the record belongs to another subject.
  db().CLEAR(FileId::Relcase);
  db().set(storage::REL.NAME, "SMITH");
  // The sample values fit the display widths of the screen: 9 characters in a field of 10 here, 4
  // of 4 for the code and 8 of 15 for the type. The code thus fills its column completely, so a
  // column one cell too narrow would cut it and fail the test.
  db().set(storage::REL.CASE_NUMBER, "91-000123");
  db().set(storage::REL.CODE, "SUSP");
  db().set(storage::REL.TYPE, "BURGLARY");
  add(FileId::Relcase);
  confirm("SMITH");
  EXPECT_FALSE(run(REL_CASE_TAB));
  // Window columns become screen columns by adding the 15 blanks on the left. The case number at
  // window column 3 starts at 18, the code at 23 starts at 38 and the type at 34 starts at 49. The
  // 21 rows asked for are the full height of the window.
  EXPECT_EQ(golden_text(2, 21),
            "               ╔════════════════════════════════════════════════╗               \n"
            "               ║        RELATED CASE NUMBERS FOR SUBJECT        ║               \n"
            "               ╠════════════════════════════════════════════════╣               \n"
            "               ║     Subject:SMITH                              ║               \n"
            "               ║                                                ║               \n"
            "               ║ Case Number         Code       Type Report     ║               \n"
            "               ╟────────────────────────────────────────────────╢               \n"
            "               ║ 91-000123           SUSP       BURGLARY        ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ║                                                ║               \n"
            "               ╠════════════════════════════════════════════════╣               \n"
            "               ║INS FOR NEW ENTRY/DEL TO DELETE/SELECT TO CHANGE║               \n"
            "               ╚════════════════════════════════════════════════╝               \n");
  // The bar spans 48 cells, the whole inside of the frame, so only one W on either side parts it
  // from the B cells around the window. Below it come ten R lines, which makes the 11 rows of a
  // page. The column headings are one yellow strip of 42 cells, with the gaps between the words
  // included, while the name after the yellow label keeps the window colour.
  EXPECT_EQ(golden_colours(2, 21),
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWBBBBBBBBBBBBBBB\n"
            "BBBBBBBBBBBBBBBWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWBBBBBBBBBBBBBBB\n");
}

// Covers a list whose records take several lines each, unlike the other tables here. The record
// text is long enough to continue on a second line, and the bar has to cover the record as a
// block.
TEST_F(ScreenTest, History) {
  add_subject("SMITH");
  // The spaces place the second sentence at the start of a display line. ARRESTED FOR BURGLARY has
  // 21 characters, and 21 + 39 = 60, which is the width of one line of text on this screen;
  // RELEASED is therefore character 61 and opens line two. With one space fewer the R would end up
  // at the end of line one. Changing the first sentence means changing the 39 as well.
  add_history("SMITH", day(1991, 3, 5),
              std::string("ARRESTED FOR BURGLARY").append(39, ' ') + "RELEASED ON BAIL");
  confirm("SMITH");
  EXPECT_FALSE(run(SUB_HIST_TAB));
  // The date stands only on the first line of the record, with a blank in place of the leading
  // zero of the month but not of the day: 3/05/91. Both lines of text begin in column 17, which
  // proves the wrap at 60 characters.
  EXPECT_EQ(golden_text(2, 23),
            "╔══════════════════════════════════════════════════════════════════════════════╗\n"
            "║                               SUBJECT'S HISTORY                              ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║                    Subject:SMITH                                             ║\n"
            "║                                                                              ║\n"
            "║    3/05/91    ARRESTED FOR BURGLARY                                          ║\n"
            "║               RELEASED ON BAIL                                               ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║ USE ↑ ↓  TO SCROLL THROUGH RECORDS--ENTER TO CHANGE/DEL TO DELETE/INS FOR NEW║\n"
            "╚══════════════════════════════════════════════════════════════════════════════╝\n");
  // This list has no rows in colour R, so the bar lies on the window colour and is w, not B. It is
  // taller than the two lines of text, because it covers the full block of the record including
  // its blank lines. Three W cells stay free on either side of it.
  EXPECT_EQ(golden_colours(2, 23),
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n");
}

// Covers a list with a formatted date and telephone number and with the bar on the window colour.
// The record is filled in the buffer and stored with add, as for the related cases.
TEST_F(ScreenTest, Addresses) {
  add_subject("SMITH");
  db().CLEAR(FileId::Address);
  db().set(storage::ADD.NAME, "SMITH");
  // The date is stored as a day number made by day() and only becomes 11/02/89 on the screen.
  // Month and day both differ from each other here, so a swapped order would show in the picture.
  db().set(storage::ADD.DATE, day(1989, 11, 2));
  db().set(storage::ADD.ADDRESS, "4 ELM ST");
  db().set(storage::ADD.CITY_STATE, "DANVILLE, IL");
  // The telephone number is stored as a number, not as text. It is written as a double because
  // 2175550199 is above 2147483647, the largest 32-bit signed int, while a double holds each whole
  // number of this size exactly. The brackets and the dash in (217)555-0199 are added when it is
  // shown.
  db().set(storage::ADD.PHONE, 2175550199.0);
  add(FileId::Address);
  confirm("SMITH");
  EXPECT_FALSE(run(ADD_TABLE));
  // The picture takes in the whole window of 21 rows. The footer is one line with two parts, the
  // general hint and F2=FIND at the right edge, and two blanks between them that the colour
  // picture also keeps apart.
  EXPECT_EQ(golden_text(2, 21),
            "╔══════════════════════════════════════════════════════════════════════════════╗\n"
            "║                        PREVIOUS ADDRESSES FOR SUBJECT                        ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║                Subject:SMITH                                                 ║\n"
            "║                                                                              ║\n"
            "║ Date      Address                    City, State               Telephone     ║\n"
            "╟──────────────────────────────────────────────────────────────────────────────╢\n"
            "║ 11/02/89  4 ELM ST                   DANVILLE, IL              (217)555-0199 ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║           USE ↑ ↓ TO SCROLL RECORDS/DEL TO DELETE/INS FOR NEW ENTRY  F2=FIND ║\n"
            "╚══════════════════════════════════════════════════════════════════════════════╝\n");
  // The bar is a single line of w between the two frame cells, since an address takes one row. The
  // rows without a record stay W, in contrast to the subject list, where empty rows are R. In the
  // footer line the two yellow runs are split by W cells, so the hint and F2=FIND are coloured
  // separately; a single run across the gap would fail here although the text is the same.
  EXPECT_EQ(golden_colours(2, 21),
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWYYYYYYYWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n");
}

}  // namespace
}  // namespace corvane::tables::testing
