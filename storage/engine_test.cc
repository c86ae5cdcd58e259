#include "storage/engine.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "platform/files.h"
#include "storage/data_file.h"
#include "storage/engine_test_support.h"
#include "storage/memo_file.h"

namespace corvane::storage {
namespace {

using testing::EngineFixture;

// There is no bounds check: o + n must not pass the end of b, so a test whose file could be short
// should check its size first.
std::string text(const std::vector<uint8_t>& b, size_t o, size_t n) {
  return std::string(b.begin() + long(o), b.begin() + long(o + n));
}

// The ASSERT in each add helper ends only the helper. The test goes on with the failure recorded,
// so later mismatches may just be its consequences.
class EngineTest : public EngineFixture {
 protected:
  void add_subject(const std::string& name) {
    // CLEAR comes first so that values left from the record handled before do not get into the new
    // one.
    db().CLEAR(FileId::Subject);
    db().set(SUB.NAME, name);
    db().ADD(FileId::Subject);
    ASSERT_EQ(db().ERRORCODE(), 0);
  }
  // The new record stays current after the ADD, so a test may change its memo and PUT, or DELETE
  // it, without a GET in between.
  void add_contact(const std::string& name, double date, const std::string& note) {
    db().CLEAR(FileId::Contacts);
    db().set(CON.NAME, name);
    db().set(CON.DATE, date);
    // The memo has to be set before the ADD, which writes the record and its memo together.
    db().memo(CON.TEXT).set_text(note);
    db().ADD(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
  }
  // Reads forward from SET(key) and gives the record numbers met.
  std::vector<int> key_order(FileId f) {
    std::vector<int> out;
    db().SET(KeyId{f});
    // EOF_ turns true as soon as the last record has been read, not one read later, so testing it
    // before each NEXT gathers every record without running into error 33. An empty order gives an
    // empty list.
    while (!db().EOF_(f)) {
      db().NEXT(f);
      if (db().ERRORCODE() != 0) break;
      out.push_back(db().POINTER(f));
    }
    return out;
  }
};

// ---- Creating ----

TEST_F(EngineTest, NewSubjectFileBytes) {
  db().CREATE(FileId::Subject);
  ASSERT_EQ(db().ERRORCODE(), 0);
  auto b = bytes("SUBJECT.DAT");
  // An empty file is all header: 85 fixed bytes, 42 field descriptors of 27 bytes (1134) and a key
  // descriptor of 19 + 6 bytes give 1244, which is also the data offset stored at 21.
  ASSERT_EQ(b.size(), 1244u);
  EXPECT_EQ(b[0], 0x43);
  EXPECT_EQ(b[1], 0x33);
  EXPECT_EQ(b[2], 0xA0);
  EXPECT_EQ(b[3], 0x00);
  EXPECT_EQ(b[4], 1);            // keys
  EXPECT_EQ(u32(b, 5), 0u);      // slots
  EXPECT_EQ(u32(b, 9), 0u);      // deleted
  EXPECT_EQ(u16(b, 13), 42);     // fields
  EXPECT_EQ(u16(b, 15), 0);      // pictures
  EXPECT_EQ(u16(b, 17), 0);      // arrays
  EXPECT_EQ(u16(b, 19), 552);    // record length
  EXPECT_EQ(u32(b, 21), 1244u);  // data offset
  EXPECT_EQ(u32(b, 25), 0u);
  EXPECT_EQ(u32(b, 29), 0u);
  EXPECT_EQ(u32(b, 33), 0u);
  EXPECT_EQ(text(b, 37, 12), "RECORD      ");
  EXPECT_EQ(text(b, 49, 12), "            ");
  EXPECT_EQ(text(b, 61, 6), "SUB   ");
  EXPECT_EQ(u16(b, 67), 0);
  EXPECT_EQ(u32(b, 71), 0u);
  // A time number counts hundredths of a second from midnight and adds one, so 10:00:00.00 is
  // 3600001 and midnight itself is 1, not 0.
  EXPECT_EQ(u32(b, 75), 10u * 3600 * 100 + 1);  // 10:00:00.00 as a time number
  EXPECT_EQ(u32(b, 79), 69035u);                // 1 January 1990
  EXPECT_EQ(u16(b, 83), 0);
  // First field descriptor: type 3, name, offset 0, width 30.
  EXPECT_EQ(b[85], 3);
  EXPECT_EQ(text(b, 86, 16), "SUB:NAME        ");
  EXPECT_EQ(u16(b, 102), 0);
  EXPECT_EQ(u16(b, 104), 30);
  // Key descriptor after the 42 field descriptors.
  const size_t k = 85 + 27 * 42;
  // A key descriptor is 19 bytes (a count of components, a 16-byte name, flags and the key length)
  // followed by 6 bytes for each component. The component here starts with the field's type 3 and
  // ends with its width 30.
  EXPECT_EQ(b[k], 1);
  EXPECT_EQ(text(b, k + 1, 16), "SUB:SUB_KEY     ");
  EXPECT_EQ(b[k + 17], 0x30);
  EXPECT_EQ(b[k + 18], 30);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + k + 19, b.end()),
            (std::vector<uint8_t>{3, 1, 0, 0, 0, 30}));
  EXPECT_EQ(bytes("SUBJECT.K01").size(), 1024u);
  EXPECT_TRUE(bytes("SUBJECT.MEM").empty());
  EXPECT_TRUE(db().is_open(FileId::Subject));
}

TEST_F(EngineTest, NewFilesOfEveryDeclaration) {
  // Offsets follow from the field count and the number of key components. With 5 fields and two
  // components, CONTACTS.DAT gets 85 + 5 * 27 + 19 + 2 * 6 = 251. The attribute byte is 0xA8
  // instead of 0xA0 just where the memo length is not zero.
  struct {
    FileId f;
    uint16_t attributes;
    uint16_t fields;
    uint16_t length;
    uint32_t offset;
    uint16_t memo;
  } cases[] = {{FileId::Subject, 0xA0, 42, 552, 1244, 0}, {FileId::Contacts, 0xA8, 5, 85, 251, 300},
               {FileId::Associat, 0xA0, 2, 65, 170, 0},   {FileId::Relcase, 0xA0, 4, 64, 224, 0},
               {FileId::History, 0xA8, 2, 43, 170, 600},  {FileId::Address, 0xA0, 5, 97, 251, 0}};
  for (auto& c : cases) {
    db().CREATE(c.f);
    ASSERT_EQ(db().ERRORCODE(), 0);
    const FileDecl& d = decl_of(c.f);
    auto b = bytes(std::string(d.data_name));
    // No slot exists yet, so the file ends exactly where its data would begin.
    EXPECT_EQ(b.size(), c.offset) << d.data_name;
    EXPECT_EQ(u16(b, 2), c.attributes) << d.data_name;
    EXPECT_EQ(u16(b, 13), c.fields) << d.data_name;
    EXPECT_EQ(u16(b, 19), c.length) << d.data_name;
    EXPECT_EQ(u32(b, 21), c.offset) << d.data_name;
    EXPECT_EQ(u16(b, 67), c.memo) << d.data_name;
    EXPECT_EQ(text(b, 49, 12), c.f == FileId::Subject ? "            " : "TEXT        ")
        << d.data_name;
    // A fresh memo file is six bytes: the two signature bytes and a four-byte head of the free
    // chain, 0 while nothing has been freed.
    if (c.memo) {
      EXPECT_EQ(bytes(std::string(d.memo_name)), (std::vector<uint8_t>{0x4D, 0x33, 0, 0, 0, 0}));
    }
  }
  // The second component of CON:CONTACT_KEY and the decimal descriptor of CON:CONTACT.
  auto c = bytes("CONTACTS.DAT");
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 251 - 6, c.end()),
            (std::vector<uint8_t>{1, 2, 0, 0x1E, 0, 4}));
  // CON:CONTACT is the third field, so two descriptors of 27 bytes come before its own.
  const size_t contact = 85 + 27 * 2;
  EXPECT_EQ(c[contact], 8);
  EXPECT_EQ(c[contact + 21], 5);  // digits
  EXPECT_EQ(c[contact + 22], 0);  // places
}

// ---- Slots, free chain, status bits ----

TEST_F(EngineTest, SlotsAndFreeChain) {
  db().CREATE(FileId::Subject);
  for (const char* n : {"ADAMS", "BAKER", "CLARK"}) add_subject(n);
  auto b = bytes("SUBJECT.DAT");
  // Record n starts at 1244 + (n - 1) * 552. The 552 bytes include the status byte and the
  // four-byte pointer, so the fields begin 5 bytes into the slot.
  EXPECT_EQ(b.size(), 1244u + 3 * 552);
  EXPECT_EQ(u32(b, 5), 3u);
  EXPECT_EQ(u32(b, 25), 3u);
  EXPECT_EQ(u32(b, 29), 1u);
  // Slot 2: status 01, pointer 0, then the data.
  EXPECT_EQ(b[1244 + 552], 0x01);
  EXPECT_EQ(text(b, 1244 + 552 + 5, 5), "BAKER");

  db().GET(FileId::Subject, 2);
  db().DELETE(FileId::Subject);
  ASSERT_EQ(db().ERRORCODE(), 0);
  b = bytes("SUBJECT.DAT");
  // DELETE adds 0x10 to the status and keeps 0x01. The pointer is 0 because the free chain was
  // empty before, which makes this slot its last link.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1244 + 552, b.begin() + 1244 + 552 + 5),
            (std::vector<uint8_t>{0x11, 0, 0, 0, 0}));
  EXPECT_EQ(text(b, 1244 + 552 + 5, 5), "BAKER");  // the data stay
  EXPECT_EQ(u32(b, 33), 2u);
  EXPECT_EQ(u32(b, 9), 1u);

  db().GET(FileId::Subject, 3);
  db().DELETE(FileId::Subject);
  b = bytes("SUBJECT.DAT");
  // The chain is last in, first out: slot 3 becomes the head and its pointer names slot 2, the
  // former head.
  EXPECT_EQ(u32(b, 33), 3u);
  EXPECT_EQ(u32(b, 1244 + 2 * 552 + 1), 2u);
  EXPECT_EQ(u32(b, 25), 1u);  // highest live
  EXPECT_EQ(u32(b, 29), 1u);

  add_subject("DAVIS");
  // ADD takes the head of the free chain instead of lengthening the file. Slot 3 is used again,
  // the slot count stays 3, the deleted count drops from 2 to 1 and the head moves back to slot 2.
  EXPECT_EQ(db().POINTER(FileId::Subject), 3);
  b = bytes("SUBJECT.DAT");
  EXPECT_EQ(u32(b, 5), 3u);
  EXPECT_EQ(u32(b, 9), 1u);
  EXPECT_EQ(u32(b, 33), 2u);
  EXPECT_EQ(u32(b, 25), 3u);
  EXPECT_EQ(b[1244 + 2 * 552], 0x01);
  EXPECT_EQ(key_order(FileId::Subject), (std::vector<int>{1, 3}));
}

TEST_F(EngineTest, DeletingTheOnlyRecordEmptiesTheFile) {
  db().CREATE(FileId::Subject);
  add_subject("ONLY");
  db().DELETE(FileId::Subject);
  ASSERT_EQ(db().ERRORCODE(), 0);
  auto b = bytes("SUBJECT.DAT");
  // The slot still counts after its record is deleted; only the highest live number falls to 0. An
  // empty file is at EOF and BOF at once, and with no current record left PUT posts 33.
  EXPECT_EQ(u32(b, 5), 1u);
  EXPECT_EQ(u32(b, 9), 1u);
  EXPECT_EQ(u32(b, 25), 0u);
  EXPECT_EQ(u32(b, 29), 0u);
  EXPECT_TRUE(db().EOF_(FileId::Subject));
  EXPECT_TRUE(db().BOF(FileId::Subject));
  EXPECT_EQ(db().POINTER(FileId::Subject), 0);
  db().PUT(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 33);
}

TEST_F(EngineTest, StatusBitsAreSetNotSummed) {
  db().CREATE(FileId::Subject);
  add_subject("SMITH");
  for (int i = 0; i < 5; ++i) {
    db().set(SUB.MONIKER, "M" + std::to_string(i));
    db().PUT(FileId::Subject);
    ASSERT_EQ(db().ERRORCODE(), 0);
  }
  // The first PUT sets bit 0x04 beside 0x01, giving 0x05, and the four that follow leave it so.
  // Adding 4 each time would have given 0x15, the value that is right only after the DELETE below
  // sets 0x10.
  EXPECT_EQ(bytes("SUBJECT.DAT")[1244], 0x05);
  db().DELETE(FileId::Subject);
  EXPECT_EQ(bytes("SUBJECT.DAT")[1244], 0x15);
}

// ---- Memos ----

TEST_F(EngineTest, MemoBlocksAndReadBack) {
  db().CREATE(FileId::Contacts);
  // A memo block is 256 bytes: a four-byte number of the next block, then 252 bytes of text. With
  // 253 characters the last one, Z, falls alone into the second block, the smallest case that
  // needs a chain.
  std::string note(253, 'n');
  note[252] = 'Z';
  add_contact("DOE", 69035, note);
  auto m = bytes("CONTACTS.MEM");
  ASSERT_EQ(m.size(), 6u + 2 * 256);
  EXPECT_EQ(u32(m, 6), 2u);        // block 1 -> block 2
  EXPECT_EQ(u32(m, 6 + 256), 0u);  // last
  EXPECT_EQ(m[6 + 256 + 4], 'Z');
  // The unused rest of the last block is zero on disk, although the memo reads back padded with
  // blanks to its declared 300.
  for (size_t i = 6 + 256 + 5; i < m.size(); ++i) ASSERT_EQ(m[i], 0) << i;
  auto d = bytes("CONTACTS.DAT");
  EXPECT_EQ(u32(d, 251 + 1), 1u);  // the slot names block 1

  db().CLEAR(FileId::Contacts);
  db().GET(FileId::Contacts, 1);
  ASSERT_EQ(db().ERRORCODE(), 0);
  EXPECT_EQ(db().memo(CON.TEXT).text(), note + std::string(300 - 253, ' '));

  add_contact("ROE", 69036, std::string(300, ' '));  // blank memo: no block
  EXPECT_EQ(u32(bytes("CONTACTS.DAT"), 251 + 85 + 1), 0u);
  EXPECT_EQ(bytes("CONTACTS.MEM").size(), 6u + 2 * 256);
}

// A pass over the records, upward or downward, reads slots and note blocks in runs, a few
// reads for many records, and still sees every change made along the way: a PUT ahead of
// the pass, one undone by rollback, and a file cut short behind its back (reported as
// damage, not read as zeros).
TEST(EngineReadRuns, APassOverTheRecordsReadsInRunsAndSeesEveryChange) {
  testing::WatchedReads fs;
  platform::FixedClock clock({1990, 1, 1, 10, 0, 0, 0});
  EngineOptions o;
  o.clock = &clock;
  auto note_of = [](int i) { return std::string(size_t(100 + i % 150), char('a' + i % 26)); };
  {
    Engine db(fs, testing::kDir, nullptr, o);
    db.CREATE(FileId::Contacts);
    for (int i = 1; i <= 400; ++i) {
      db.CLEAR(FileId::Contacts);
      db.set(CON.NAME, "N" + std::to_string(i));
      db.set(CON.DATE, double(700000 + i));
      db.memo(CON.TEXT).set_text(note_of(i));
      db.ADD(FileId::Contacts);
    }
  }
  auto db = std::make_unique<Engine>(fs, testing::kDir, nullptr, o);
  db->OPEN(FileId::Contacts);
  auto pass = [&](int from, int to, const std::function<void(int)>& along) {
    for (int i = from; i <= to; ++i) {
      db->GET(FileId::Contacts, i);
      ASSERT_EQ(db->ERRORCODE(), 0) << i;
      along(i);
    }
  };
  // 400 slots and 400 one-block notes: 800 reads one by one.
  uint64_t before = fs.reads;
  pass(1, 400, [](int) {});
  EXPECT_LT(fs.reads - before, 60u);
  // Every third record from the last down (as Find reads its candidates, newest first):
  // 266 reads one by one.
  before = fs.reads;
  for (int i = 400; i >= 1; i -= 3) {
    db->GET(FileId::Contacts, i);
    ASSERT_EQ(db->ERRORCODE(), 0) << i;
    ASSERT_EQ(db->memo(CON.TEXT).text().substr(0, note_of(i).size()), note_of(i)) << i;
  }
  EXPECT_LT(fs.reads - before, 60u);
  pass(1, 400, [&](int i) {
    const bool changed = i >= 110 && i % 10 == 0;  // by the PUT below, ten records before
    std::string name = db->str(CON.NAME);
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(name, (changed ? "C" : "N") + std::to_string(i)) << i;
    EXPECT_EQ(db->memo(CON.TEXT).text().substr(0, note_of(i).size()),
              changed ? std::string(note_of(i).size(), 'z') : note_of(i))
        << i;
    if (i >= 100 && i % 10 == 0 && i + 10 <= 400) {
      const int32_t at = db->POINTER(FileId::Contacts);
      db->GET(FileId::Contacts, i + 10);
      db->set(CON.NAME, "C" + std::to_string(i + 10));
      db->memo(CON.TEXT).set_text(std::string(note_of(i + 10).size(), 'z'));
      db->PUT(FileId::Contacts);
      ASSERT_EQ(db->ERRORCODE(), 0);
      db->begin();
      db->GET(FileId::Contacts, i + 5);
      db->set(CON.NAME, "UNDONE");
      db->PUT(FileId::Contacts);
      for (int k = i + 1; k < i + 10; ++k) db->GET(FileId::Contacts, k);  // a run with it
      db->rollback();
      db->GET(FileId::Contacts, at);
    }
  });
  // Cut short from outside after the open, in the middle of the slots a run would cover.
  db = std::make_unique<Engine>(fs, testing::kDir, nullptr, o);
  db->OPEN(FileId::Contacts);
  const std::string dat = std::string(testing::kDir) + "/CONTACTS.DAT";
  std::vector<uint8_t> bytes = fs.inner.contents(dat);
  const DataHeader h = DataHeader::from_bytes(bytes.data());
  bytes.resize(h.data_offset() + size_t(h.record_length()) * 70 + 9);
  fs.inner.set_contents(dat, bytes);
  pass(1, 70, [](int) {});
  EXPECT_THROW(db->GET(FileId::Contacts, 71), FatalError);
}

TEST_F(EngineTest, MemoChangesReuseFreedBlocks) {
  db().CREATE(FileId::Contacts);
  add_contact("DOE", 1, std::string(300, 'a'));  // blocks 1, 2
  // Shrink to one block: block 2 is freed.
  db().memo(CON.TEXT).set_text("short");
  db().PUT(FileId::Contacts);
  ASSERT_EQ(db().ERRORCODE(), 0);
  auto m = bytes("CONTACTS.MEM");
  // The free head sits at offset 2, and block n starts at 6 + (n - 1) * 256. Block 1 now ends its
  // own chain, so its next number has to be 0.
  EXPECT_EQ(u32(m, 2), 2u);
  EXPECT_EQ(u32(m, 6), 0u);
  // A new memo takes block 2 from the free chain.
  add_contact("ROE", 2, "second");
  m = bytes("CONTACTS.MEM");
  // The chain held only block 2, so taking it leaves the head at 0, and the second record's slot
  // points to block 2.
  EXPECT_EQ(u32(m, 2), 0u);
  EXPECT_EQ(u32(bytes("CONTACTS.DAT"), 251 + 85 + 1), 2u);
  // Grow the first again: appended block 3.
  db().GET(FileId::Contacts, 1);
  // 260 characters need 8 bytes more than one block holds. The free chain is empty here, so
  // appending is the only choice.
  db().memo(CON.TEXT).set_text(std::string(260, 'b'));
  db().PUT(FileId::Contacts);
  m = bytes("CONTACTS.MEM");
  EXPECT_EQ(m.size(), 6u + 3 * 256);
  EXPECT_EQ(u32(m, 6), 3u);
  // Blank: both blocks freed, pointer 0.
  db().memo(CON.TEXT).clear();
  db().PUT(FileId::Contacts);
  m = bytes("CONTACTS.MEM");
  EXPECT_EQ(u32(bytes("CONTACTS.DAT"), 251 + 1), 0u);
  // Blocks go onto the free chain in the order of the memo, 1 and then 3, so 3 ends up as the head
  // and points to 1.
  EXPECT_EQ(u32(m, 2), 3u);
  EXPECT_EQ(u32(m, 6 + 2 * 256), 1u);
  // Deleting the second record frees its block.
  db().GET(FileId::Contacts, 2);
  EXPECT_EQ(db().memo(CON.TEXT).text().substr(0, 6), "second");
  db().DELETE(FileId::Contacts);
  EXPECT_EQ(u32(bytes("CONTACTS.MEM"), 2), 2u);
  // Reopened, the memos read back as written.
  reopen_engine();
  db().GET(FileId::Contacts, 1);
  EXPECT_EQ(db().memo(CON.TEXT).text(), std::string(300, ' '));
}

// A memo that grows on PUT appends its extra blocks at the end of the file even when the
// free chain holds blocks; only a new memo takes them from the chain.
TEST_F(EngineTest, GrowingMemoAppendsPastFreedBlocks) {
  db().CREATE(FileId::Contacts);
  add_contact("DOE", 1, "a");  // block 1
  add_contact("ROE", 2, "x");  // block 2
  db().DELETE(FileId::Contacts);
  ASSERT_EQ(u32(bytes("CONTACTS.MEM"), 2), 2u);  // block 2 freed
  db().GET(FileId::Contacts, 1);
  db().memo(CON.TEXT).set_text(std::string(253, 'd'));  // grows to two blocks
  db().PUT(FileId::Contacts);
  ASSERT_EQ(db().ERRORCODE(), 0);
  auto m = bytes("CONTACTS.MEM");
  EXPECT_EQ(m.size(), 6u + 3 * 256);
  EXPECT_EQ(u32(m, 6), 3u);  // block 1 -> the appended block 3
  EXPECT_EQ(u32(m, 2), 2u);  // the free chain is as it was
  EXPECT_EQ(m[6 + 2 * 256 + 4], 'd');
  db().CLEAR(FileId::Contacts);
  db().GET(FileId::Contacts, 1);
  EXPECT_EQ(db().memo(CON.TEXT).text(), std::string(253, 'd') + std::string(47, ' '));
}

TEST_F(EngineTest, UnchangedMemoIsNotRewritten) {
  db().CREATE(FileId::Contacts);
  add_contact("DOE", 1, "note");
  // Counting writes from here leaves out those of CREATE and ADD. A rewritten memo block or key
  // page would push the difference above 2.
  uint64_t writes = fs_.writes();
  db().set(CON.OFFICER, "ABC");
  db().PUT(FileId::Contacts);
  EXPECT_EQ(fs_.writes() - writes, 2u);  // the log record and the slot: key and memo unchanged
}

TEST(Crc16Arc, KnownValue) { EXPECT_EQ(crc16_arc("123456789", 9), 0xBB3D); }

// The checksum stored with every note: the table-driven form must give the values of the
// plain bit-at-a-time definition for every length (whole eight-byte steps and the tail)
// and every start in memory.
TEST(Crc16Arc, SameAsTheBitwiseDefinition) {
  // The plain definition starts at zero, takes the low bit first and uses the reflected polynomial
  // 0xA001. It shares no code or table with the function under test, so an error there cannot hide
  // in both.
  auto bitwise = [](const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
  };
  // A fixed seed gives the same bytes in each run, so a failure can be repeated from the start and
  // length it prints.
  std::mt19937 rng(16);
  std::vector<uint8_t> buf(700);
  for (int round = 0; round < 20; ++round) {
    for (uint8_t& b : buf) b = uint8_t(rng());
    // The eight starts cover each alignment within an eight-byte step. Lengths go up one by one to
    // 16, then in growing strides (18, 20 and so on), which keeps the run short while still mixing
    // whole steps with different tails.
    for (size_t start = 0; start < 8; ++start)
      for (size_t n = 0; start + n <= buf.size(); n += 1 + n / 16)
        ASSERT_EQ(crc16_arc(buf.data() + start, n), bitwise(buf.data() + start, n))
            << "start " << start << " length " << n;
  }
  EXPECT_EQ(crc16_arc("", 0), 0);
  const std::string blanks(500, ' ');
  EXPECT_EQ(crc16_arc(blanks.data(), blanks.size()),
            bitwise(reinterpret_cast<const uint8_t*>(blanks.data()), blanks.size()));
}

// ---- Change stamp ----

TEST_F(EngineTest, ChangeStamp) {
  db().CREATE(FileId::Subject);
  auto b = bytes("SUBJECT.DAT");
  const uint32_t t0 = u32(b, 75);
  // The clock stands still, so taking the time as it is would repeat the stored stamp. Moving it
  // on by one keeps two successive stamps different, which is what lets a reader see that
  // something changed.
  add_subject("A");  // same clock: the time moves on by one
  b = bytes("SUBJECT.DAT");
  EXPECT_EQ(u32(b, 75), t0 + 1);
  EXPECT_EQ(u32(b, 79), 69035u);
  add_subject("B");  // differs from the stored stamp again: taken as it is
  EXPECT_EQ(u32(bytes("SUBJECT.DAT"), 75), t0);
  // A PUT that keeps the key leaves the header alone; one that changes it stamps it.
  db().set(SUB.MONIKER, "X");
  db().PUT(FileId::Subject);
  EXPECT_EQ(u32(bytes("SUBJECT.DAT"), 75), t0);
  // Five hundredths after midnight gives the time number 6, and the next day turns 69035 into
  // 69036.
  clock_.set({1990, 1, 2, 0, 0, 0, 5});
  db().set(SUB.NAME, "C");
  db().PUT(FileId::Subject);
  b = bytes("SUBJECT.DAT");
  EXPECT_EQ(u32(b, 75), 6u);
  EXPECT_EQ(u32(b, 79), 69036u);
}

// ---- Opening ----

TEST_F(EngineTest, OpenOutcomes) {
  db().OPEN(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 2);
  EXPECT_EQ(db().ERROR(), "FILE NOT FOUND");
  db().CREATE(FileId::Subject);
  // CREATE leaves the file open, so this OPEN finds it already open and posts 51.
  db().OPEN(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 51);
  db().close_all();
  fs_.remove(std::string(testing::kDir) + "/SUBJECT.K01");
  db().OPEN(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 46);
  EXPECT_FALSE(db().is_open(FileId::Subject));
  // BUILD works on the closed file: it makes the missing key file again and leaves the data file
  // open.
  db().BUILD(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 0);
  EXPECT_TRUE(db().is_open(FileId::Subject));
}

TEST_F(EngineTest, SecondOpenerIsRefusedAndTouchesNothing) {
  db().CREATE(FileId::Contacts);
  add_contact("DOE", 1, "x");
  auto before = bytes("CONTACTS.DAT");
  EngineOptions o;
  o.clock = &clock_;
  Engine other(fs_, testing::kDir, &errors_, o);
  other.OPEN(FileId::Contacts);
  EXPECT_EQ(other.ERRORCODE(), 5);
  EXPECT_EQ(other.ERROR(), "ACCESS DENIED");
  EXPECT_FALSE(other.is_open(FileId::Contacts));
  // OPEN can itself rewrite header bytes, as a later test shows, so the comparison proves that the
  // refusal comes before any such write.
  EXPECT_EQ(bytes("CONTACTS.DAT"), before);
  db().close_all();
  other.OPEN(FileId::Contacts);
  EXPECT_EQ(other.ERRORCODE(), 0);
}

// The same with real files: a second engine in this process and another process.
TEST(EngineSharing, RealFilesRefuseASecondOpener) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/corvane-share-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  platform::PosixFileSystem fs;
  {
    Engine a(fs, dir, nullptr);
    a.CREATE(FileId::History);
    ASSERT_EQ(a.ERRORCODE(), 0);
    Engine b(fs, dir, nullptr);
    b.OPEN(FileId::History);
    EXPECT_EQ(b.ERRORCODE(), 5);
    // Pending output is flushed before the fork, so the child does not start with a copy of it.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child tries with a file system object and an engine of its own and reports only
      // through its exit status. It leaves by _exit, which skips the destructors and exit handlers
      // copied from the test process.
      platform::PosixFileSystem child_fs;
      Engine c(child_fs, dir, nullptr);
      c.OPEN(FileId::History);
      ::_exit(c.ERRORCODE() == 5 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Engine a was destroyed at the end of the block above, without close_all, and that alone must
  // have released the file.
  Engine d(fs, dir, nullptr);
  d.OPEN(FileId::History);
  EXPECT_EQ(d.ERRORCODE(), 0);
  d.close_all();
  std::filesystem::remove_all(dir);
}

// A key file that cannot be put in place at CREATE (here a folder stands where it goes)
// halts with 45 INVALID FILENAME naming it; a data file that cannot be is posted with its
// DOS code. Either way none of the set's temporary files stays behind.
TEST(EngineCreate, AFileThatCannotBePutInPlaceLeavesNoTemporaryFiles) {
  struct Case {
    FileId file;
    const char* in_the_way;
    int code;
    bool fatal;
  } cases[] = {
      {FileId::Subject, "SUBJECT.K01", err::kInvalidFilename, true},
      {FileId::History, "HISTORY.K01", err::kInvalidFilename, true},
      {FileId::Relcase, "RELCASE.DAT", 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_the_way);
    char tmpl[] = "/tmp/corvane-create-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::create_directory(dir + "/" + c.in_the_way);
    std::filesystem::create_directory(dir + "/" + c.in_the_way + "/inside");  // not empty
    platform::PosixFileSystem fs;
    Engine e(fs, dir, nullptr);
    int code = 0;
    std::string file;
    try {
      e.CREATE(c.file);
      code = e.ERRORCODE();
    } catch (const FatalError& f) {
      EXPECT_TRUE(c.fatal);
      code = f.code;
      file = f.file;
    }
    EXPECT_EQ(code, c.code);
    if (c.fatal) { EXPECT_NE(file.find(c.in_the_way), std::string::npos) << file; }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      EXPECT_FALSE(ext == ".T00" || ext == ".T01" || ext == ".T02") << entry.path();
    }
    e.close_all();
    std::filesystem::remove_all(dir);
  }
}

TEST_F(EngineTest, ReadOnlyFileOpensWith67) {
  db().CREATE(FileId::Subject);
  add_subject("A");
  db().close_all();
  fs_.set_read_only(std::string(testing::kDir) + "/SUBJECT.DAT", true);
  db().OPEN(FileId::Subject);
  // Unlike the other codes OPEN posts in these tests, 67 comes with an open file: reading works,
  // while the attempt to add throws.
  EXPECT_EQ(db().ERRORCODE(), 67);
  EXPECT_TRUE(db().is_open(FileId::Subject));
  EXPECT_TRUE(db().read_only(FileId::Subject));
  db().GET(FileId::Subject, 1);
  EXPECT_EQ(db().ERRORCODE(), 0);
  EXPECT_THROW(db().ADD(FileId::Subject), FatalError);
}

// Each case damages a fresh SUBJECT.DAT (or CONTACTS.DAT) and names what OPEN must do.
TEST_F(EngineTest, OpenChecksInOrder) {
  struct Case {
    const char* what;
    FileId file;
    std::function<void(std::vector<uint8_t>&)> damage;
    int posted;  // -1 when fatal
    int fatal;
  };
  // Writes a 16-bit header value in place; o + 1 must lie inside b.
  auto set16 = [](std::vector<uint8_t>& b, size_t o, uint16_t v) { put16(&b[o], v); };
  // Most cases change one thing, so the code shows which check fired; the case with two changes
  // fixes the order of the checks. The field counts are chosen by size: 43 descriptors would end
  // at 85 + 27 * 43 = 1246, past the 1244 bytes there are, while 41 still fit and make the engine
  // read the last field descriptor as the key descriptor.
  const Case cases[] = {
      {"short header", FileId::Subject, [](auto& b) { b.resize(84); }, -1, 36},
      {"signature", FileId::Subject, [](auto& b) { b[0] = 0x42; }, -1, 36},
      {"enciphered", FileId::Subject, [](auto& b) { b[2] |= 0x04; }, -1, 47},
      {"refused bit", FileId::Subject, [](auto& b) { b[2] |= 0x10; }, 27, 0},
      {"refused bit beats record length", FileId::Subject,
       [&](auto& b) {
         b[2] |= 0x10;
         set16(b, 19, 100);
       },
       27, 0},
      {"record length", FileId::Subject, [&](auto& b) { set16(b, 19, 553); }, -1, 47},
      {"key count", FileId::Subject, [](auto& b) { b[4] = 2; }, -1, 47},
      {"reuse bit", FileId::Subject, [](auto& b) { b[2] &= uint8_t(~0x20); }, -1, 47},
      {"memo bit", FileId::Subject, [](auto& b) { b[2] |= 0x08; }, -1, 47},
      {"field descriptors cut", FileId::Subject, [](auto& b) { b.resize(85 + 27 * 41); }, -1, 47},
      {"memo length", FileId::Contacts, [&](auto& b) { set16(b, 67, 299); }, -1, 47},
      {"key descriptor cut", FileId::Subject, [](auto& b) { b.resize(85 + 27 * 42 + 10); }, -1, 38},
      {"key flags", FileId::Subject, [](auto& b) { b[85 + 27 * 42 + 17] = 0x20; }, -1, 42},
      {"key length", FileId::Subject, [](auto& b) { b[85 + 27 * 42 + 18] = 31; }, -1, 42},
      {"more fields than the file holds", FileId::Subject, [&](auto& b) { set16(b, 13, 43); }, -1,
       47},
      {"fewer fields: key descriptor read from a field", FileId::Subject,
       [&](auto& b) { set16(b, 13, 41); }, -1, 42},
      {"descriptor content is not compared", FileId::Subject, [](auto& b) { b[86] = 'X'; }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new engine for each case keeps the state left by a fatal error out of the next one, and
    // CREATE replaces the file damaged before.
    reopen_engine();
    db().CREATE(c.file);
    db().close_all();
    const std::string name(decl_of(c.file).data_name);
    auto b = bytes(name);
    c.damage(b);
    put_bytes(name, b);
    if (c.posted >= 0) {
      db().OPEN(c.file);
      EXPECT_EQ(db().ERRORCODE(), c.posted);
      // The codes posted in this table are 0 and 27, and only 0 leaves the file open.
      EXPECT_EQ(db().is_open(c.file), c.posted == 0);
    } else {
      try {
        db().OPEN(c.file);
        // ADD_FAILURE records the failure without returning, so the remaining cases still run.
        ADD_FAILURE() << "no fatal error";
      } catch (const FatalError& e) { EXPECT_EQ(e.code, c.fatal); }
    }
  }
}

TEST_F(EngineTest, OpenMemoFileProblemsArePosted) {
  db().CREATE(FileId::Contacts);
  db().close_all();
  const std::string mem = std::string(testing::kDir) + "/CONTACTS.MEM";
  // Three bytes are fewer than the six of a memo header; the second attempt has the full length
  // but a wrong signature byte. Both post 60, whereas a missing memo file posts 2.
  fs_.set_contents(mem, {0x4D, 0x33, 0});
  db().OPEN(FileId::Contacts);
  EXPECT_EQ(db().ERRORCODE(), 60);
  EXPECT_FALSE(db().is_open(FileId::Contacts));
  fs_.set_contents(mem, {0x4D, 0x34, 0, 0, 0, 0});
  db().OPEN(FileId::Contacts);
  EXPECT_EQ(db().ERRORCODE(), 60);
  fs_.remove(mem);
  db().OPEN(FileId::Contacts);
  EXPECT_EQ(db().ERRORCODE(), 2);
}

TEST_F(EngineTest, OpenClearsTransactionMarkAndRestoresCreateBit) {
  db().CREATE(FileId::Subject);
  add_subject("A");
  db().close_all();
  auto b = bytes("SUBJECT.DAT");
  const std::vector<uint8_t> stamp(b.begin() + 75, b.begin() + 83);
  // Sets the lowest attribute bit and a number at offset 71. OPEN has to clear both and must not
  // count that as a change, so the eight stamp bytes at 75 to 82 stay as they were.
  b[2] = 0xA1;
  b[71] = 7;
  put_bytes("SUBJECT.DAT", b);
  db().OPEN(FileId::Subject);
  ASSERT_EQ(db().ERRORCODE(), 0);
  b = bytes("SUBJECT.DAT");
  EXPECT_EQ(b[2], 0xA0);
  EXPECT_EQ(u32(b, 71), 0u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 75, b.begin() + 83), stamp);  // stamp kept
  db().close_all();
  b[2] = 0x20;  // create bit cleared
  put_bytes("SUBJECT.DAT", b);
  db().OPEN(FileId::Subject);
  ASSERT_EQ(db().ERRORCODE(), 0);
  EXPECT_EQ(bytes("SUBJECT.DAT")[2], 0xA0);
}

// ---- Positioning and reading ----

// ---- Device errors ----

TEST_F(EngineTest, FailedWriteAnsweredWithRetryLosesNothing) {
  db().CREATE(FileId::Contacts);
  // The second write fails three times in a row. The handler is asked once for each failure, and
  // its retry answer repeats the write until the fourth attempt succeeds.
  fs_.fail_write(2, ENOSPC, 3);
  add_contact("DOE", 5, "note");
  EXPECT_EQ(errors_.calls, 3);
  // A failing sync goes to the same handler as a failing write, which brings the calls from 3 to
  // 4.
  fs_.fail_sync(1, EIO);
  add_contact("ROE", 6, "note 2");
  EXPECT_EQ(errors_.calls, 4);
  // Reading through a new engine shows that both records and their keys reached the files and were
  // not just held in memory.
  reopen_engine();
  EXPECT_EQ(key_order(FileId::Contacts), (std::vector<int>{1, 2}));
  db().GET(FileId::Contacts, 2);
  EXPECT_EQ(db().memo(CON.TEXT).text().substr(0, 6), "note 2");
}

TEST_F(EngineTest, FailedWriteAnsweredWithAbortIsFatal) {
  db().CREATE(FileId::Subject);
  // The answer must be set before the write fails, because the handler is asked during the ADD.
  errors_.answer = platform::DeviceAnswer::Abort;
  fs_.fail_write(1, ENOSPC);
  db().CLEAR(FileId::Subject);
  db().set(SUB.NAME, "X");
  try {
    db().ADD(FileId::Subject);
    FAIL() << "no fatal error";
  } catch (const FatalError& e) { EXPECT_EQ(e.code, err::kCriticalErrorAbort); }
}

TEST_F(EngineTest, WithoutHandlerAFailedWriteIsFatalAtOnce) {
  db().CREATE(FileId::Subject);
  EngineOptions o;
  o.clock = &clock_;
  // The fixture's engine has to let go of the file first, or the second engine would be refused
  // with 5.
  db().close_all();
  Engine bare(fs_, testing::kDir, nullptr, o);
  bare.OPEN(FileId::Subject);
  fs_.fail_write(1, EIO);
  bare.set(SUB.NAME, "X");
  EXPECT_THROW(bare.ADD(FileId::Subject), FatalError);
}

}  // namespace
}  // namespace corvane::storage
