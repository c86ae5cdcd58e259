/*
 * Sets fields through the typed accessors and then looks at the raw bytes, so that the stored
 * layout is pinned as well as the round trip. Offsets are literals while fields come from the
 * declarations, so a moved or resized field shows up here. Memo padding and the error text table
 * are checked by exact comparison too.
 */
#include "storage/record.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/errors.h"

namespace corvane::storage {
namespace {

TEST(RecordBuffer, ClearedBufferIsBlanksAndZeros) {
  RecordBuffer r(decl_of(FileId::Contacts));
  ASSERT_EQ(r.size(), 80u);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(r.data()[i], ' ');
  // Zero is all zero bytes in both encodings, because the sign nibble of a positive decimal is 0.
  for (size_t i = 30; i < 37; ++i) EXPECT_EQ(r.data()[i], 0) << i;  // DATE, CONTACT
  for (size_t i = 37; i < 80; ++i) EXPECT_EQ(r.data()[i], ' ');
}

TEST(RecordBuffer, FieldsAreStoredLittleEndian) {
  RecordBuffer c(decl_of(FileId::Contacts));
  // 69035 is 0x00010DAB, so the low byte AB comes first.
  c.set_number(CON.DATE.index, 69035);
  EXPECT_EQ(c.data()[30], 0xAB);
  EXPECT_EQ(c.data()[31], 0x0D);
  EXPECT_EQ(c.data()[32], 0x01);
  EXPECT_EQ(c.data()[33], 0x00);
  RecordBuffer h(decl_of(FileId::History));
  h.set_number(HIS.DATE.index, 1.0);  // 3F F0 00 .. stored low byte first
  EXPECT_EQ(h.data()[37], 0x3F);
  EXPECT_EQ(h.data()[36], 0xF0);
  EXPECT_EQ(h.get_number(HIS.DATE.index), 1.0);
}

TEST(RecordBuffer, StringsAreCutOrPadded) {
  RecordBuffer s(decl_of(FileId::Subject));
  s.set_string(SUB.SEX.index, "MALE");
  EXPECT_EQ(s.get_string(SUB.SEX.index), "M");
  s.set_string(SUB.NAME.index, "Doe");
  EXPECT_EQ(s.get_string(SUB.NAME.index), "Doe" + std::string(27, ' '));
}

TEST(RecordBuffer, LongsTruncateAndSaturate) {
  RecordBuffer s(decl_of(FileId::Subject));
  struct {
    double in;
    double out;
  } cases[] = {{5.9, 5},           {-5.9, -5},
               {1e12, 2147483647}, {-1e12, -2147483648.0},
               {std::nan(""), 0},  {std::numeric_limits<double>::infinity(), 2147483647}};
  for (auto& c : cases) {
    s.set_number(SUB.HGT.index, c.in);
    // A double holds every 32-bit integer exactly, so no tolerance is needed.
    EXPECT_EQ(s.get_number(SUB.HGT.index), c.out) << c.in;
  }
}

// Three bytes hold a sign nibble and five digits: -42 becomes nibbles 8 0 0 0 4 2, or 80 00 42.
// Too large a value stops at 99999 with its sign kept, and 7.6 rounds to 8 where a long would give
// 7.
TEST(RecordBuffer, PackedDecimal) {
  RecordBuffer c(decl_of(FileId::Contacts));
  struct {
    double in;
    uint8_t b0, b1, b2;
    double out;
  } cases[] = {{0, 0x00, 0x00, 0x00, 0},         {12345, 0x01, 0x23, 0x45, 12345},
               {-42, 0x80, 0x00, 0x42, -42},     {1e9, 0x09, 0x99, 0x99, 99999},
               {-1e9, 0x89, 0x99, 0x99, -99999}, {7.6, 0x00, 0x00, 0x08, 8}};
  for (auto& k : cases) {
    c.set_number(CON.CONTACT.index, k.in);
    EXPECT_EQ(c.data()[34], k.b0) << k.in;
    EXPECT_EQ(c.data()[35], k.b1) << k.in;
    EXPECT_EQ(c.data()[36], k.b2) << k.in;
    EXPECT_EQ(c.get_number(CON.CONTACT.index), k.out) << k.in;
  }
}

TEST(RecordBuffer, ClearTowardLowestAndHighest) {
  RecordBuffer h(decl_of(FileId::History));
  h.clear(-1);
  EXPECT_EQ(h.data()[0], 0x00);
  // lowest() is the most negative double, whereas min() would be a tiny positive one.
  EXPECT_EQ(h.get_number(HIS.DATE.index), std::numeric_limits<double>::lowest());
  h.clear(1);
  EXPECT_EQ(h.data()[29], 0xFF);
  EXPECT_EQ(h.get_number(HIS.DATE.index), std::numeric_limits<double>::max());
}

TEST(MemoBuffer, SetTextCutsAndPads) {
  MemoBuffer m(300);
  m.set_text("note");
  EXPECT_EQ(m.text(), "note" + std::string(296, ' '));
  // The new text replaces the earlier note and its padding, and the length stays 300.
  m.set_text(std::string(400, 'x'));
  EXPECT_EQ(m.text(), std::string(300, 'x'));
}

// Codes 0 and 28 have an empty text, while codes outside the table on either side give the unknown
// one.
TEST(ErrorText, TableEdges) {
  struct {
    int code;
    const char* text;
  } cases[] = {{0, ""},
               {1, "INVALID FUNCTION NUMBER"},
               {2, "FILE NOT FOUND"},
               {5, "ACCESS DENIED"},
               {16, "CAN'T DELETE CURRENT DIRECTORY"},
               {28, ""},
               {33, "RECORD NOT AVAILABLE"},
               {46, "KEY FILE MUST BE REBUILT"},
               {52, " HAS COMPILE ERRORS"},
               {62, "ASK/ACCEPT IN IDLE PROCEDURE"},
               {67, "FILE OPENED READ-ONLY"},
               {72, "RUN TIME HALT"},
               {73, "UNKNOWN ERROR"},
               {-1, "UNKNOWN ERROR"},
               {1000, "UNKNOWN ERROR"}};
  for (auto& c : cases) EXPECT_EQ(error_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace corvane::storage
