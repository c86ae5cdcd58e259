// The ACCEPT cycle and the field editors, driven by key scripts.
#include <gtest/gtest.h>

#include "base/dates.h"
#include "screen/layer_internal.h"
#include "base/keys.h"
#include "screen/screen.h"
#include "base/errors.h"
#include "tests/support/harness.h"

namespace corvane::screen {
namespace {

using testing::attr_at;
using testing::Harness;
using testing::row_text;

// A form: stop field, a name, a height, a required date, a date, a stop field.
constexpr Item kForm[] = {
    stop(1, 1),
    entry(2, 2, Picture::S(10), Var::Local(0), fopt::kUpper),
    entry(3, 2, Picture::P("#'##\""), Var::Local(1), fopt::kInsert),
    entry(4, 2, Picture::D1(), Var::Local(2), fopt::kRequired),
    entry(5, 2, Picture::D1(), Var::Local(3)),
    stop(6, 1),
};
constexpr ScreenDesc kFormDesc{opt::kStandard, 0x0F, 8, 30, 1, 1, {}, kForm};

struct FormTest : ::testing::Test {
  Harness h;
  Runtime& rt = *h.rt;
  ScreenLayer& sc = rt.screen;
  std::string name = std::string(10, ' ');
  int32_t height = 0;
  double date = 0, other_date = 0;

  ScreenLayer::Guard open() { return sc.open(kFormDesc, {&name, &height, &date, &other_date}); }
  void keys(std::initializer_list<uint16_t> k) { h.term.push(k); }
};

TEST_F(FormTest, StopFieldsCompleteAtOnceAndUpInTheFirstDataFieldReachesField1) {
  auto g = open();
  sc.ACCEPT();
  EXPECT_EQ(sc.FIELD(), 1);
  EXPECT_EQ(sc.KEYCODE(), 0);
  keys({key::kUp});
  sc.ACCEPT();
  EXPECT_EQ(sc.FIELD(), 1);
  EXPECT_EQ(sc.KEYCODE(), key::kUp);
  EXPECT_EQ(h.term.beeps(), 0);
}

TEST_F(FormTest, UpperCaseAndAnAlertKeyInAChangedField) {
  auto g = open();
  sc.SELECT(2);
  sc.ALERT();
  sc.ALERT(key::kCtrlEsc);
  h.term.type("ab");
  keys({key::kCtrlEsc});
  sc.ACCEPT();
  EXPECT_EQ(sc.FIELD(), 2);
  EXPECT_EQ(sc.KEYCODE(), key::kCtrlEsc);
  EXPECT_EQ(name, "AB        ");
  EXPECT_EQ(row_text(rt.cells, 2, 2, 10), "AB        ");
  EXPECT_EQ(attr_at(rt.cells, 2, 2), 0x0F);  // normal colour again once left
}

TEST_F(FormTest, EscRestoresAChangedValueThenGoesBack) {
  name = "JONES     ";
  auto g = open();
  sc.SELECT(2);
  h.term.type("X");
  keys({key::kEsc, key::kEsc});
  sc.ACCEPT();
  EXPECT_EQ(sc.FIELD(), 1);
  EXPECT_EQ(sc.KEYCODE(), key::kEsc);
  EXPECT_EQ(name, "JONES     ");
}

TEST_F(FormTest, CalculatorEntryOfAHeight) {
  auto g = open();
  sc.SELECT(3);
  h.term.type("5115");
  keys({key::kEnter});
  sc.ACCEPT();
  EXPECT_EQ(sc.FIELD(), 3);
  EXPECT_EQ(height, 511);
  EXPECT_EQ(h.term.beeps(), 1);  // the fourth digit
  EXPECT_EQ(row_text(rt.cells, 3, 2, 5), "5'11\"");
}

TEST_F(FormTest, OverwriteEntryOfADateWithLiteralsAndTwoDigitYears) {
  auto g = open();
  sc.SELECT(4);
  h.term.type("3#/5/91");  // month and day close early with their slashes; # is no literal
  keys({key::kEnter});
  sc.ACCEPT();
  EXPECT_EQ(h.term.beeps(), 1);
  EXPECT_EQ(date, dates::day_number(1991, 3, 5));
  EXPECT_EQ(row_text(rt.cells, 4, 2, 8), " 3/05/91");
  sc.SELECT(4);
  h.term.type("122226");  // this year: 2026, not 1926
  keys({key::kEnter});
  sc.ACCEPT();
  EXPECT_EQ(date, dates::day_number(2026, 12, 22));
  sc.SELECT(4);
  h.term.type("010129");  // three years ahead is the last year read as 20yy
  keys({key::kEnter});
  sc.ACCEPT();
  EXPECT_EQ(date, dates::day_number(2029, 1, 1));
  sc.SELECT(4);
  h.term.type("010130");
  keys({key::kEnter});
  sc.ACCEPT();
  EXPECT_EQ(date, dates::day_number(1930, 1, 1));
}

// A literal typed in overwrite mode closes the group being typed; the literal the cursor
// has just crossed by itself (after the group's last digit) is taken as already typed.
TEST(DigitEntry, LiteralsTypedWhereTheCursorHasCrossedThemAlready) {
  struct Case {
    Picture picture;
    std::string_view typed, shown;
    int beeps = 0;
  };
  const Case cases[] = {
      {Picture::D1(), "12/25/91", "12/25/91", 0},
      {Picture::D1(), "3/5/91", " 3/05/91", 0},
      {Picture::D1(), "12/5/91", "12/05/91", 0},
      {Picture::D1(), "3/25/91", " 3/25/91", 0},
      {Picture::D1(), "122591", "12/25/91", 0},
      {Picture::P("###-##-####"), "123-45-6789", "123-45-6789", 0},
      {Picture::P("###-##-####"), "123456789", "123-45-6789", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    Harness h;
    double v = 0;
    const Item items[] = {entry(1, 1, c.picture, Var::Local(0), fopt::kOverwrite)};
    const ScreenDesc d{opt::kStandard, 0x0F, 1, 20, 1, 1, {}, items};
    auto g = h.rt->screen.open(d, {&v});
    h.term.type(c.typed);
    h.term.push(key::kEnter);
    h.rt->screen.ACCEPT();
    EXPECT_EQ(row_text(h.rt->cells, 1, 1, int(c.shown.size())), c.shown);
    EXPECT_EQ(h.term.beeps(), c.beeps);
  }
}

TEST_F(FormTest, ARequiredDateLeftBlankIsRefusedWithSolidBlocks) {
  auto g = open();
  sc.SELECT(4);
  keys({key::kEnter});
  bool saw_blocks = false;
  h.term.on_key = [&](uint16_t) {
    if (!saw_blocks) saw_blocks = row_text(h.term.frame(), 4, 2, 8) == std::string(8, '\xDB');
  };
  h.term.type("010190");
  keys({key::kEnter});
  sc.ACCEPT();
  EXPECT_TRUE(saw_blocks);
  EXPECT_EQ(h.term.beeps(), 1);
  EXPECT_EQ(date, dates::day_number(1990, 1, 1));
}

TEST_F(FormTest, DigitsFormingNoDateAreRefusedUnlessAllBlank) {
  other_date = dates::day_number(1990, 1, 1);
  auto g = open();
  sc.SELECT(5);
  h.term.type("134590");
  keys({key::kEnter});  // refused: cursor back to the start
  h.term.type("0202");
  keys({key::kEnter});
  sc.ACCEPT();
  EXPECT_EQ(h.term.beeps(), 1);
  EXPECT_EQ(other_date, dates::day_number(1990, 2, 2));
  sc.SELECT(5);
  keys({key::kCtrlHome, key::kEnter});  // every position blank: no date
  sc.ACCEPT();
  EXPECT_EQ(other_date, 0);
  EXPECT_EQ(row_text(rt.cells, 5, 2, 8), "  /  /  ");
}

TEST_F(FormTest, TheLastFieldRunsAgainAndF1WithoutATopicBeeps) {
  auto g = open();
  sc.SELECT(6);
  sc.ACCEPT();
  EXPECT_EQ(sc.FIELD(), 6);
  sc.ACCEPT();
  EXPECT_EQ(sc.FIELD(), 6);
  sc.SELECT(2);
  keys({key::kF1, key::kEnter});
  sc.ACCEPT();
  EXPECT_EQ(h.term.beeps(), 1);
  EXPECT_EQ(sc.FIELD(), 2);
}

TEST_F(FormTest, CompleteModeTakesEveryValueWithoutReadingKeys) {
  name = "SMITH     ";
  height = 600;
  date = dates::day_number(1980, 6, 1);
  auto g = open();
  sc.SELECT(2);
  sc.SELECT();
  for (int f = 2; f <= 6; ++f) {
    sc.ACCEPT();
    EXPECT_EQ(sc.FIELD(), f);
    EXPECT_EQ(sc.KEYCODE(), 0);
  }
  EXPECT_EQ(h.term.keys_read(), 0u);
  EXPECT_EQ(height, 600);
}

TEST_F(FormTest, ARequiredFieldEndsCompleteMode) {
  auto g = open();
  sc.SELECT(4);
  sc.SELECT();
  h.term.type("0101");  // the key after the blocks is the field's first key
  keys({key::kEnter});
  sc.ACCEPT();
  EXPECT_EQ(sc.FIELD(), 4);
  EXPECT_EQ(date, dates::day_number(2000, 1, 1));
}

TEST(Accept, NoOpenScreenHalts) {
  Harness h;
  try {
    h.rt->screen.ACCEPT();
    FAIL();
  } catch (const FatalError& e) { EXPECT_EQ(e.code, err::kNoOpenScreen); }
  EXPECT_EQ(h.rt->screen.FIELD(), 0);
}

struct StringCase {
  std::string_view start;
  uint8_t fopts;
  std::vector<uint16_t> keys;
  std::string_view want;
  int beeps;
};

TEST(StringEntry, Keys) {
  constexpr uint16_t E = key::kEnter;
  const StringCase cases[] = {
      {"ABC ", fopt::kInsert, {'x', 'y', E}, "xABC", 1},  // full: the second is refused
      {"ABCD", fopt::kInsert, {'x', E}, "ABCD", 1},
      {"ABCD", fopt::kOverwrite, {'x', 'y', E}, "xyCD", 0},
      {"ABCD", fopt::kOverwrite, {key::kRight, key::kBackspace, E}, " BCD", 0},
      {"ABCD", fopt::kInsert, {key::kRight, key::kBackspace, E}, "BCD ", 0},
      {"ABCD", 0, {key::kDel, key::kDel, E}, "CD  ", 0},
      {"ABCD", 0, {key::kRight, key::kCtrlEnd, E}, "A   ", 0},
      {"ABCD", 0, {key::kCtrlHome, 'z', E}, "z   ", 0},
      {"  AB", fopt::kLeftJustify, {E}, "AB  ", 0},
      {"ab  ", 0, {key::kCtrlBackslash, key::kCtrlBackslash, E}, "AB  ", 0},
      {"AB  ", 0, {key::kEnd, 'C', E}, "ABC ", 0},
      {"ABCD", 0, {key::kLeft, E}, "ABCD", 1},
      {"AB  ", fopt::kInsert, {key::kPadStar, E}, " AB ", 0},
      {"    ", fopt::kAutoAdvance, {'a', 'b', 'c', 'd'}, "abcd", 0},
      {"ABCD",
       fopt::kAutoAdvance,
       {key::kEnd, key::kRight},
       "ABCD",
       0},  // Right at the end completes
      {"ABCD", 0, {key::kEnd, key::kRight, E}, "ABCD", 1},
      {"    ", 0, {key::kPadMinus, key::kShiftSpace, 'x', E}, "- x ", 0},
      {"    ", 0, {key::F(5), E}, "    ", 1},
      {"    ",
       fopt::kUpper,
       {0xA4, 0x82, 0x81, 0x85, E},
       "\xA5\x90\x9A"
       "A",
       0},  // n~ e' u: capitals; a` has none in the code page: its plain capital
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    Harness h;
    std::string v(c.start);
    const Item items[] = {entry(1, 1, Picture::S(4), Var::Local(0), c.fopts)};
    const ScreenDesc d{opt::kStandard, 0x0F, 1, 10, 1, 1, {}, items};
    auto g = h.rt->screen.open(d, {&v});
    for (uint16_t k : c.keys) h.term.push(k);
    h.rt->screen.ACCEPT();
    EXPECT_EQ(v, c.want);
    EXPECT_EQ(h.term.beeps(), c.beeps);
  }
}

TEST(StringEntry, NumericVariablesTakeOnlyNumberCharacters) {
  Harness h;
  double v = 0;
  const Item items[] = {entry(1, 1, Picture::S(6), Var::Local(0))};
  const ScreenDesc d{opt::kStandard, 0x0F, 1, 10, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&v});
  h.term.type("-1x2.5");
  h.term.push(key::kEnter);
  h.rt->screen.ACCEPT();
  EXPECT_EQ(v, -12.5);
  EXPECT_EQ(h.term.beeps(), 1);
}

TEST(StringEntry, InsOnAFieldWithoutItsOwnModeStaysInForce) {
  Harness h;
  std::string a = "AB  ", b = "CD  ";
  const Item items[] = {entry(1, 1, Picture::S(4), Var::Local(0)),
                        entry(2, 1, Picture::S(4), Var::Local(1))};
  const ScreenDesc d{opt::kStandard, 0x0F, 2, 10, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&a, &b});
  h.term.push({key::kIns, 'x', key::kEnter, 'y', key::kEnter});
  h.rt->screen.ACCEPT();
  h.rt->screen.ACCEPT();
  EXPECT_EQ(a, "xAB ");
  EXPECT_EQ(b, "yCD ");
  EXPECT_EQ(h.term.cursor_shape(), platform::CursorShape::Hidden);
}

// A menu of four choices laid out like the main menu, with wrap-around.
constexpr Item kMenu[] = {
    menu(1, 1, Picture{}, Var::Local(0), fopt::kRequired, 4),
    choice(2, 6, "Contact Processing"),
    choice(4, 7, "File Maintenance"),
    choice(6, 9, "Print Reports"),
    choice(8, 13, "Quit"),
};
constexpr ScreenDesc kMenuDesc{opt::kStandard, 0x0F, 10, 30, 1, 1, {}, kMenu};

struct MenuCase {
  std::vector<uint16_t> keys;
  int choice;
  int beeps;
};

TEST(MenuEntry, Keys) {
  constexpr uint16_t E = key::kEnter;
  const MenuCase cases[] = {
      {{E}, 1, 0},
      {{key::kDown, E}, 2, 0},
      {{key::kEnd, key::kDown, E}, 1, 0},  // wraps
      {{key::kShiftTab, E}, 4, 0},
      {{'p', E}, 3, 0},  // a letter moves but does not choose
      {{'z', E}, 1, 1},
      {{key::kLeft, E}, 4, 0},              // none to the left: wraps to the far right one
      {{key::kDown, key::kLeft, E}, 1, 0},  // nearest to the left: the first choice
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.keys.size());
    Harness h;
    std::string v(32, ' ');
    auto g = h.rt->screen.open(kMenuDesc, {&v});
    for (uint16_t k : c.keys) h.term.push(k);
    h.rt->screen.ACCEPT();
    EXPECT_EQ(h.rt->screen.CHOICE(), c.choice);
    EXPECT_EQ(h.term.beeps(), c.beeps);
  }
}

TEST(MenuEntry, TheBarShowsInTheReverseAndTheVariableGetsTheText) {
  Harness h;
  std::string v = "File Maintenance";
  v.resize(32, ' ');
  auto g = h.rt->screen.open(kMenuDesc, {&v});
  h.term.on_key = [&](uint16_t) {
    EXPECT_EQ(attr_at(h.term.frame(), 4, 7), reverse(0x0F));  // bar starts on the variable's choice
  };
  h.term.push({key::kEnter});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.CHOICE(), 2);
  EXPECT_EQ(v.substr(0, 17), "File Maintenance ");
  EXPECT_EQ(v.size(), 32u);
}

// A yes/no answer: a one-character menu field with its two choices to its right.
constexpr Item kYesNo[] = {
    stop(1, 1),        menu(2, 2, Picture::S(1), Var::Local(0), fopt::kAutoAdvance, 2),
    choice(2, 5, "N"), choice(2, 7, "Y"),
    stop(2, 10),
};
constexpr ScreenDesc kYesNoDesc{opt::kStandard, 0x0F, 3, 12, 1, 1, {}, kYesNo};

TEST(MenuEntry, AMenuFieldWithAPictureShowsItsValue) {
  Harness h;
  std::string v = "Y";
  auto g = h.rt->screen.open(kYesNoDesc, {&v});
  EXPECT_EQ(row_text(h.rt->cells, 2, 2, 1), " ");  // blank until displayed
  h.rt->screen.DISPLAY();
  EXPECT_EQ(row_text(h.rt->cells, 2, 2, 1), "Y");
  h.term.push({'n'});     // a letter chooses at once
  h.rt->screen.ACCEPT();  // stop field 1
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.FIELD(), 2);
  EXPECT_EQ(v, "N");
  EXPECT_EQ(row_text(h.rt->cells, 2, 2, 1), "N");
  EXPECT_EQ(attr_at(h.rt->cells, 2, 2), 0x0F);
}

TEST(MenuEntry, ABlankAnswerStartsOnTheFirstChoiceWhereverTheBarWasLeft) {
  Harness h;
  std::string v = "Y";
  auto g = h.rt->screen.open(kYesNoDesc, {&v});
  h.rt->screen.ACCEPT();  // stop field 1
  h.term.push({key::kEnter});
  h.rt->screen.ACCEPT();  // the bar starts on Y, the answer held
  EXPECT_EQ(v, "Y");
  v = " ";
  h.rt->screen.SELECT(2);
  h.term.push({key::kEnter});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.CHOICE(), 1);
  EXPECT_EQ(v, "N");
}

// A page of five rows; the point field's Esc target is the stop field before it.
constexpr Item kPage[] = {
    stop(1, 1),
    repeat(2, 1, 5, 1, Var::Local(0), 2, 2, 2),
    display(2, 1, 10).in(1).id(1),
    point(2, 1, 1, 10, Var::Local(0)).in(1),
};
constexpr ScreenDesc kPageDesc{opt::kStandard, 0x0F, 7, 12, 1, 1, {}, kPage};

TEST(PointEntry, DownOverBlankRowsCompletesOnTheLastCopy) {
  Harness h;
  int32_t row = 1;
  auto g = h.rt->screen.open(kPageDesc, {&row});
  h.rt->screen.assign(1, std::string_view("ONE"));
  row = 2;
  h.rt->screen.assign(1, std::string_view("TWO"));
  row = 1;
  h.rt->screen.SELECT(2);
  h.term.push({key::kDown, key::kDown});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.FIELD(), 2);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(h.rt->screen.CHOICE(), 5);
  row = 4;  // a blank row: the bar starts on the first filled copy
  h.term.push({key::kEnter});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(row, 1);
}

TEST(PointEntry, EscLeadsToTheStopFieldBefore) {
  Harness h;
  int32_t row = 1;
  auto g = h.rt->screen.open(kPageDesc, {&row});
  h.rt->screen.assign(1, std::string_view("ONE"));
  h.rt->screen.SELECT(2);
  h.term.on_key = [&](uint16_t) { EXPECT_EQ(attr_at(h.term.frame(), 2, 5), 0x78); };
  h.term.push({key::kEsc});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.FIELD(), 1);
  EXPECT_EQ(h.rt->screen.KEYCODE(), key::kEsc);
  EXPECT_EQ(attr_at(h.rt->cells, 2, 5), 0x0F);  // bar removed
}

TEST(PointEntry, AllBlankIsPassedOver) {
  Harness h;
  int32_t row = 1;
  auto g = h.rt->screen.open(kPageDesc, {&row});
  h.rt->screen.SELECT(2);
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.FIELD(), 2);
  EXPECT_EQ(h.term.keys_read(), 0u);
}

TEST(PauseEntry, ShowsItsPromptWhileWaiting) {
  Harness h;
  const Item items[] = {area(1, 1, 1, 5, 0x8F),
                        pause(1, 1, "PRESS").with(opt::kBlink | opt::kReverse | opt::kBright)};
  const ScreenDesc d{opt::kStandard, 0x0F, 1, 10, 1, 1, {}, items};
  auto g = h.rt->screen.open(d);
  h.term.on_key = [&](uint16_t) {
    EXPECT_EQ(row_text(h.term.frame(), 1, 1, 5), "PRESS");
    EXPECT_EQ(attr_at(h.term.frame(), 1, 1), 0xF8);
  };
  h.term.push({'a'});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.KEYCODE(), 'a');
  EXPECT_EQ(row_text(h.rt->cells, 1, 1, 5), "     ");
}

TEST(TextBoxEntry, WordsWrapAndEnterAtTheEndCompletes) {
  Harness h;
  std::string text(30, ' ');  // three lines of ten
  const Item items[] = {textbox(1, 1, 2, 10, Var::Local(0))};
  const ScreenDesc d{opt::kStandard, 0x0F, 3, 12, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&text});
  h.term.type("GANG MEMBERS");  // the word reaching the edge goes on to the next line
  h.term.push({key::kEnter, key::kEnter});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(text.substr(0, 10), "GANG      ");
  EXPECT_EQ(text.substr(10, 10), "MEMBERS   ");
  EXPECT_EQ(row_text(h.rt->cells, 2, 1, 10), "MEMBERS   ");
  EXPECT_EQ(h.term.keys_read(), 14u);
}

// A text whose last line is shorter than the box: moving onto it keeps the cursor inside.
TEST(TextBoxEntry, ACharacterPastTheEndIsRefusedAndChangesNothing) {
  for (const uint8_t mode : {fopt::kOverwrite, fopt::kInsert}) {
    SCOPED_TRACE(int(mode));
    Harness h;
    std::string text(20, ' ');  // two lines of ten
    const Item items[] = {textbox(1, 1, 2, 10, Var::Local(0), mode)};
    const ScreenDesc d{opt::kStandard, 0x0F, 3, 12, 1, 1, {}, items};
    auto g = h.rt->screen.open(d, {&text});
    h.term.type("ABCDEFGHIJKLMNOPQRST");
    h.term.type("XY");               // no room: refused
    h.term.push({key::kBackspace});  // rubs out the last character typed
    h.term.type("E");
    h.term.push({key::kCtrlPgUp, key::kDown, key::kDown});
    h.rt->screen.ACCEPT();
    EXPECT_EQ(text, "ABCDEFGHIJKLMNOPQRSE");
    EXPECT_EQ(h.term.beeps(), 2);
  }
}

TEST(TextBoxEntry, UpperCaseTurnsAccentedLettersToTheirCapitals) {
  Harness h;
  std::string text(10, ' ');
  const Item items[] = {textbox(1, 1, 1, 10, Var::Local(0), fopt::kUpper)};
  const ScreenDesc d{opt::kStandard, 0x0F, 3, 12, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&text});
  h.term.push({'m', 'u', 0xA4, 'o', 'z', key::kEnter});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(text, "MU\xA5OZ     ");
}

TEST(TextBoxEntry, AShortLastLineKeepsTheCursorInTheText) {
  Harness h;
  std::string text(25, ' ');  // lines of 10, 10 and 5
  const Item items[] = {textbox(1, 1, 2, 10, Var::Local(0))};
  const ScreenDesc d{opt::kStandard, 0x0F, 3, 12, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&text});
  for (int i = 0; i < 9; ++i) h.term.push(key::kRight);
  h.term.push({key::kPgDn, 'Z', key::kEnter});
  h.rt->screen.ACCEPT();
  ASSERT_EQ(text.size(), 25u);
  EXPECT_EQ(text[24], 'Z');
}

// An alert key completes the box from its first line, the text as typed.
TEST(TextBoxEntry, AnAlertKeyCompletesAtOnce) {
  Harness h;
  std::string text(30, ' ');
  const Item items[] = {textbox(1, 1, 3, 10, Var::Local(0))};
  const ScreenDesc d{opt::kStandard, 0x0F, 3, 12, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&text});
  h.rt->screen.ALERT(key::kCtrlEsc);
  h.term.push({'A', 'B', key::kCtrlEsc});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.FIELD(), 1);
  EXPECT_EQ(h.rt->screen.KEYCODE(), key::kCtrlEsc);
  EXPECT_EQ(text.substr(0, 3), "AB ");
  h.rt->screen.ALERT();
}

// A required box reached blank in complete mode ends complete mode like any required field:
// a beep and solid blocks over the box until the next key, which is typed into it.
TEST(TextBoxEntry, ARequiredBlankBoxIsRefusedInCompleteMode) {
  Harness h;
  std::string text(20, ' ');
  const Item items[] = {stop(1, 1), textbox(1, 2, 2, 10, Var::Local(0), fopt::kRequired)};
  const ScreenDesc d{opt::kStandard, 0x0F, 3, 12, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&text});
  h.rt->screen.ACCEPT();
  h.rt->screen.SELECT();
  bool blocks = false;
  h.term.on_key = [&](uint16_t) {
    if (!blocks) blocks = row_text(h.term.frame(), 2, 2, 10) == std::string(10, char(kSolidBlock));
  };
  h.term.push({'X', key::kEnter, key::kEnter});
  h.rt->screen.ACCEPT();
  EXPECT_TRUE(blocks);
  EXPECT_EQ(h.term.beeps(), 1);
  EXPECT_EQ(h.rt->screen.FIELD(), 2);
  EXPECT_EQ(text.substr(0, 2), "X ");
}

}  // namespace
}  // namespace corvane::screen

namespace corvane::screen {
namespace {

// A window opened from a menu is placed by the bar, the choice the user was on.
TEST(MenuEntry, TheBarIsTheLastOutputPosition) {
  Harness h;
  std::string v(32, ' ');
  auto g = h.rt->screen.open(kMenuDesc, {&v});
  h.term.push({key::kDown, key::kDown, key::kEnter});
  h.rt->screen.ACCEPT();
  static constexpr Item kNone[] = {stop(1, 1)};
  constexpr ScreenDesc kSmall{opt::kStandard, 0x0F, 3, 10, 0, 0, {}, kNone};
  auto inner = h.rt->screen.open(kSmall);
  EXPECT_EQ(h.rt->screen.ROW(1), 7);   // below "Print Reports" on row 6
  EXPECT_EQ(h.rt->screen.COL(1), 22);  // right of its 13 columns from column 9
}

}  // namespace
}  // namespace corvane::screen

namespace corvane::screen {
namespace {

using testing::trim;

double day(int y, int m, int d) { return dates::day_number(y, m, d); }

// A digit field that auto-advances, then a short string field: what the digit field does not
// take would run on into the string field.
struct WrittenCase {
  Picture picture;
  uint8_t mode;
  std::string_view typed;
  bool enter;  // Enter typed after the value (the field waits for it)
  double want;
};

TEST(DigitEntry, DatesAndNumbersTypedAsTheyAreWrittenInEitherMode) {
  const Picture kPhone = Picture::P("(###) ###-####"), kShortPhone = Picture::P("(###)###-####");
  const Picture kHeight = Picture::P("#'##\"");
  constexpr uint8_t O = fopt::kOverwrite, I = fopt::kInsert;
  const WrittenCase cases[] = {
      {Picture::D1(), O, "01/04/2027", false, day(2027, 1, 4)},
      {Picture::D1(), I, "01/04/2027", false, day(2027, 1, 4)},
      {Picture::D1(), O, "1/4/27", false, day(2027, 1, 4)},
      {Picture::D1(), I, "1/4/27", false, day(2027, 1, 4)},
      {Picture::D1(), I, "1/4/1927", false, day(1927, 1, 4)},
      {Picture::D1(), O, "12-5-1991", false, day(1991, 12, 5)},
      {Picture::D1(), O, "01/04/20", true, day(2020, 1, 4)},  // 20 may begin 2027: Enter ends it
      {Picture::D1(), I, "010427", false, day(2027, 1, 4)},
      {kPhone, O, "(714) 555-0199", false, 7145550199},
      {kPhone, I, "(714) 555-0199", false, 7145550199},
      {kPhone, O, "714-555-0199", false, 7145550199},
      {kPhone, I, "714 555 0199", false, 7145550199},
      {kPhone, I, "555-0199", true, 5550199},
      {kShortPhone, I, "714.555.0199", false, 7145550199},
      {kHeight, I, "5'11\"", false, 511},
      {kHeight, O, "5'11\"", false, 511},
  };
  for (const WrittenCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.mode == I ? " (insert)" : " (overwrite)"));
    Harness h;
    double v = 0;
    std::string next = "   ";
    const Item items[] = {entry(1, 1, c.picture, Var::Local(0), fopt::kAutoAdvance | c.mode),
                          entry(2, 1, Picture::S(3), Var::Local(1))};
    const ScreenDesc d{opt::kStandard, 0x0F, 2, 20, 1, 1, {}, items};
    auto g = h.rt->screen.open(d, {&v, &next});
    h.term.type(c.typed);
    if (c.enter) h.term.push(key::kEnter);
    h.term.type("Z");
    h.term.push(key::kEnter);
    h.rt->screen.ACCEPT();
    EXPECT_EQ(h.rt->screen.FIELD(), 1);
    EXPECT_EQ(v, c.want);
    h.rt->screen.ACCEPT();
    EXPECT_EQ(next, "Z  ");  // nothing ran on
    EXPECT_EQ(h.term.beeps(), 0);
  }
}

// A date written with slashes waits after /20 for the rest of a four-digit year; a letter
// typed then is the next field's, and the date ends with its two-digit year.
TEST(DigitEntry, ALetterAfterAWrittenYearThatMayGoOnIsTheNextFieldsKey) {
  Harness h;
  double v = 0;
  std::string next(3, ' ');
  const Item items[] = {entry(1, 1, Picture::D1(), Var::Local(0), fopt::kAutoAdvance),
                        entry(2, 1, Picture::S(3), Var::Local(1), fopt::kAutoAdvance)};
  const ScreenDesc d{opt::kStandard, 0x0F, 2, 20, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&v, &next});
  h.term.type("1/4/20JRK");
  h.rt->screen.ACCEPT();
  EXPECT_EQ(v, day(2020, 1, 4));
  EXPECT_EQ(h.rt->screen.KEYCODE(), 'J');
  h.rt->screen.ACCEPT();
  EXPECT_EQ(next, "JRK");
  EXPECT_EQ(h.term.beeps(), 0);
}

// Backspace in calculator entry with separators takes back the last digit or separator; with
// nothing typed yet it beeps.
TEST(DigitEntry, BackspaceInCalculatorEntryWithSeparators) {
  Harness h;
  double v = 0;
  const Item items[] = {entry(1, 1, Picture::P("(###) ###-####"), Var::Local(0), fopt::kInsert)};
  const ScreenDesc d{opt::kStandard, 0x0F, 1, 20, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&v});
  h.term.push({'(', key::kBackspace});
  h.term.type("714-");
  h.term.push(key::kBackspace);
  h.term.type("-555-01999");
  h.term.push(key::kEnter);
  h.rt->screen.ACCEPT();
  EXPECT_EQ(v, 7145550199);
  EXPECT_EQ(h.term.beeps(), 2);  // nothing to take back; a fifth digit in the last group
}

// A year written in three digits is refused with the bell and the field stays; a fifth digit
// has no room. A year written in full keeps its century without auto-advance too.
TEST(DigitEntry, AWrittenYearOfThreeOrFiveDigitsIsRefused) {
  struct Case {
    std::string_view typed, retyped;  // retyped after Enter when the first is refused
    double want;
  };
  const Case cases[] = {
      {"01/04/202", "010427", day(2027, 1, 4)},
      {"01/04/19271", "", day(1927, 1, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    Harness h;
    double v = 0;
    const Item items[] = {entry(1, 1, Picture::D1(), Var::Local(0), fopt::kOverwrite)};
    const ScreenDesc d{opt::kStandard, 0x0F, 1, 20, 1, 1, {}, items};
    auto g = h.rt->screen.open(d, {&v});
    h.term.type(c.typed);
    h.term.push(key::kEnter);
    if (!c.retyped.empty()) {
      h.term.type(c.retyped);
      h.term.push(key::kEnter);
    }
    h.rt->screen.ACCEPT();
    EXPECT_EQ(h.term.beeps(), 1);
    EXPECT_EQ(v, c.want);
    EXPECT_EQ(h.term.keys_left(), 0u);
  }
}

// A date of birth is never in the future: a two-digit year takes the latest century that puts
// it on or before today (22 December 2026); one written in full after today is refused.
TEST(DigitEntry, ADateOfBirthIsNeverInTheFuture) {
  struct Case {
    std::string_view typed;
    double want;  // 0: refused
  };
  const Case cases[] = {
      {"051525", day(2025, 5, 15)},
      {"051528", day(1928, 5, 15)},
      {"122226", day(2026, 12, 22)},
      {"122326", day(1926, 12, 23)},
      {"5/15/2028", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    Harness h;
    double v = 0;
    const Item items[] = {entry(1, 1, Picture::D1().birth_date(), Var::Local(0),
                                fopt::kOverwrite | fopt::kAutoAdvance)};
    const ScreenDesc d{opt::kStandard, 0x0F, 1, 20, 1, 1, {}, items};
    auto g = h.rt->screen.open(d, {&v});
    h.term.type(c.typed);
    if (c.want == 0) h.term.push({key::kCtrlHome, key::kEnter});  // refused; then left blank
    h.rt->screen.ACCEPT();
    EXPECT_EQ(v, c.want);
    EXPECT_EQ(h.term.beeps(), c.want == 0 ? 1 : 0);
  }
}

// A date whose year the field shows in two digits keeps its century when it is passed with
// Enter or taken from the screen (Ctrl-Enter): 1925 does not become 2025.
TEST(DigitEntry, AnUnchangedDateKeepsItsCentury) {
  Harness h;
  double v = day(1925, 5, 15);
  const Item items[] = {entry(1, 1, Picture::D1().birth_date(), Var::Local(0), fopt::kOverwrite),
                        entry(2, 1, Picture::D1(), Var::Local(1))};
  double other = day(1920, 3, 1);
  const ScreenDesc d{opt::kStandard, 0x0F, 2, 20, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&v, &other});
  h.rt->screen.UPDATE();
  EXPECT_EQ(other, day(1920, 3, 1));
  h.term.push(key::kEnter);
  h.rt->screen.ACCEPT();
  EXPECT_EQ(v, day(1925, 5, 15));
  h.rt->screen.SELECT();  // complete mode
  h.rt->screen.ACCEPT();
  EXPECT_EQ(other, day(1920, 3, 1));
}

// The name the program offers is replaced by the first character typed over it, in either
// mode; a cursor key first keeps it for editing.
TEST(StringEntry, TheFirstCharacterTypedReplacesAnOfferedValue) {
  const StringCase cases[] = {
      {"ABBOTT KEN",
       fopt::kInsert,
       {'M', 'O', 'R', 'A', 'L', 'E', 'S', key::kEnter},
       "MORALES   ",
       0},
      {"ABBOTT KEN", fopt::kOverwrite, {'L', 'E', 'E', key::kEnter}, "LEE       ", 0},
      {"ABBOTT KEN", fopt::kInsert, {key::kIns, 'L', 'E', 'E', key::kEnter}, "LEE       ", 0},
      {"ABBOTT KEN", fopt::kOverwrite, {key::kRight, 'X', key::kEnter}, "AXBOTT KEN", 0},
      {"ABBOTT KE ", fopt::kInsert, {key::kEnd, 'N', key::kEnter}, "ABBOTT KEN", 0},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    Harness h;
    std::string v(c.start);
    const Item items[] = {entry(1, 1, Picture::S(10), Var::Local(0), c.fopts).offered()};
    const ScreenDesc d{opt::kStandard, 0x0F, 1, 12, 1, 1, {}, items};
    auto g = h.rt->screen.open(d, {&v});
    for (uint16_t k : c.keys) h.term.push(k);
    h.rt->screen.ACCEPT();
    EXPECT_EQ(v, c.want);
    EXPECT_EQ(h.term.beeps(), c.beeps);
  }
}

// Pasted text in a one-line field: its line breaks are blanks between words and never Enter,
// it does not auto-advance, and what does not fit is refused with one bell. The field ends
// with the Enter typed after the paste.
TEST(Paste, AOneLineFieldTakesPastedTextAsText) {
  struct Case {
    uint8_t fopts;
    std::string_view pasted, want;
    int beeps;
  };
  const Case cases[] = {
      {fopt::kUpper, "nobody\n\n", "NOBODY              ", 0},
      {fopt::kUpper, "123 main st\r\nanytown\n", "123 MAIN ST ANYTOWN ", 0},
      {fopt::kAutoAdvance, "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    Harness h;
    std::string v(20, ' '), next(3, ' ');
    const Item items[] = {entry(1, 1, Picture::S(20), Var::Local(0), c.fopts),
                          entry(2, 1, Picture::S(3), Var::Local(1))};
    const ScreenDesc d{opt::kStandard, 0x0F, 2, 22, 1, 1, {}, items};
    auto g = h.rt->screen.open(d, {&v, &next});
    h.term.paste(c.pasted);
    h.term.push(key::kEnter);
    h.rt->screen.ACCEPT();
    EXPECT_EQ(h.rt->screen.FIELD(), 1);
    EXPECT_EQ(h.term.keys_left(), 0u);
    EXPECT_EQ(v, c.want);
    EXPECT_EQ(h.term.beeps(), c.beeps);
  }
}

// A pasted date stays in its field: no auto-advance, and the line break after it is no Enter.
TEST(Paste, APastedDateWaitsForEnter) {
  Harness h;
  double v = 0;
  std::string next(3, ' ');
  const Item items[] = {entry(1, 1, Picture::D1(), Var::Local(0), fopt::kAutoAdvance),
                        entry(2, 1, Picture::S(3), Var::Local(1))};
  const ScreenDesc d{opt::kStandard, 0x0F, 2, 22, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&v, &next});
  h.term.paste("01/04/2027\nJRK");
  h.term.push(key::kEnter);
  h.rt->screen.ACCEPT();
  EXPECT_EQ(v, day(2027, 1, 4));
  EXPECT_EQ(h.term.keys_left(), 0u);
  EXPECT_EQ(h.term.beeps(), 1);  // the letters have no place in a date
}

// A paste of paragraphs into a text box: each line break goes on to the next line, a blank
// line stays a blank line, and nothing completes the box; what does not fit rings once.
TEST(Paste, ANoteOfParagraphsKeepsItsLinesInTheTextBox) {
  Harness h;
  std::string text(60, ' ');  // five lines of twelve
  const Item items[] = {textbox(1, 1, 5, 12, Var::Local(0), fopt::kUpper)};
  const ScreenDesc d{opt::kStandard, 0x0F, 5, 14, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&text});
  h.term.paste("seen at 5th\n\nwith two\r\nof the crew\n");
  h.term.push({key::kEnter});  // at the end of the text, in column 1: the box completes
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.FIELD(), 1);
  EXPECT_EQ(text, "SEEN AT 5TH " + std::string(12, ' ') + "WITH TWO    OF THE CREW " +
                      std::string(12, ' '));
  EXPECT_EQ(h.term.beeps(), 0);

  text.assign(60, ' ');
  h.rt->screen.SELECT(1);
  h.term.paste("1\n2\n3\n4\n5\n6\n7 and more");  // two lines too many: one bell
  h.term.push({key::kCtrlPgUp, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(trim(text.substr(48)), "5");
  EXPECT_EQ(h.term.beeps(), 1);
}

// A paste chooses nothing in a menu and moves no bar: pasted text acts on no key.
TEST(Paste, AMenuTakesNoPastedText) {
  Harness h;
  std::string v(32, ' ');
  auto g = h.rt->screen.open(kMenuDesc, {&v});
  h.term.paste("p\n");
  h.term.push(key::kEnter);
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.CHOICE(), 1);
  EXPECT_EQ(h.term.beeps(), 1);
}

// Up on the first line of a text box goes back keeping what was typed; only Esc restores.
TEST(TextBoxEntry, UpOnTheFirstLineGoesBackKeepingTheText) {
  Harness h;
  std::string location = "PARK      ", text(30, ' ');
  const Item items[] = {stop(1, 1), entry(1, 2, Picture::S(10), Var::Local(0)),
                        textbox(2, 1, 3, 10, Var::Local(1))};
  const ScreenDesc d{opt::kStandard, 0x0F, 4, 12, 1, 1, {}, items};
  auto g = h.rt->screen.open(d, {&location, &text});
  h.rt->screen.SELECT(2);
  h.term.push(key::kEnter);
  h.rt->screen.ACCEPT();
  h.term.type("NEAR");
  h.term.push(key::kEnter);
  h.term.type("SCHOOL");
  h.term.push({key::kUp, key::kUp});  // to the first line, then back to the location
  h.term.push({key::kCtrlEnd});
  h.term.type("ELM");
  h.term.push(key::kEnter);
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.FIELD(), 2);
  EXPECT_EQ(location, "ELM       ");
  EXPECT_EQ(text, "NEAR      SCHOOL    " + std::string(10, ' '));
  EXPECT_EQ(h.term.beeps(), 0);
  // Esc restores the text as this visit found it.
  h.term.push({key::kEnd, 'S', key::kEsc, key::kDown, key::kDown, key::kDown});
  h.rt->screen.ACCEPT();
  EXPECT_EQ(h.rt->screen.FIELD(), 3);
  EXPECT_EQ(text, "NEAR      SCHOOL    " + std::string(10, ' '));
}

}  // namespace
}  // namespace corvane::screen
