// The log at the next open: it is replayed only into the files it was written for, a log
// damaged in the middle is told apart from a torn tail, a long log is read in pieces, a
// reader never touches it, and a log that is a link or a folder is refused by name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "platform/files.h"
#include "storage/engine.h"
#include "storage/engine_test_support.h"

namespace corvane::storage {
namespace {

using testing::EngineFixture;
using Crash = platform::MemoryFileSystem::Crash;
using Files = std::map<std::string, std::vector<uint8_t>>;

const std::string kLog = std::string(testing::kDir) + "/CORVANE.LOG";
const std::string kKept = std::string(testing::kDir) + "/CORVANE.L00";

class LogTest : public EngineFixture {
 protected:
  void add_contacts(int from, int n) {
    for (int i = from; i < from + n; ++i) {
      db().CLEAR(FileId::Contacts);
      db().set(CON.NAME, "NAME " + std::to_string(i));
      db().set(CON.DATE, 69000 + i);
      db().memo(CON.TEXT).set_text("NOTE " + std::to_string(i));
      db().ADD(FileId::Contacts);
      ASSERT_EQ(db().ERRORCODE(), 0);
    }
  }
  // Two contacts in the files, then n more acknowledged ones in the log only: the folder
  // after a power cut.
  void pending(int n) {
    db().CREATE(FileId::Contacts);
    add_contacts(0, 2);
    db().checkpoint();
    add_contacts(2, n);
    fs_.crash(Crash::Drop);
  }
  Files files() const {
    Files out;
    for (const std::string& p : fs_.paths()) out[p] = fs_.contents(p);
    return out;
  }
  // The files of the contact set only.
  Files set_files() const {
    Files out;
    for (const char* n : {"CONTACTS.DAT", "CONTACTS.MEM", "CONTACTS.K01"}) {
      const std::string p = std::string(testing::kDir) + "/" + n;
      out[p] = fs_.contents(p);
    }
    return out;
  }
  void restore(const Files& f) {
    for (const auto& [p, b] : f) fs_.set_contents(p, b);
  }
  // A new run that opens the contact set; returns the number of contacts in key order.
  int start() {
    reopen_engine();
    db().OPEN(FileId::Contacts);
    EXPECT_EQ(db().ERRORCODE(), 0) << describe(db().log_notice());
    int n = 0;
    db().SET(CON.CONTACT_KEY);
    while (!db().EOF_(FileId::Contacts)) {
      db().NEXT(FileId::Contacts);
      if (db().ERRORCODE() == 0) ++n;
    }
    return n;
  }
  // The offsets of the whole records of a log.
  static std::vector<size_t> records(const std::vector<uint8_t>& log) {
    std::vector<size_t> at;
    for (size_t p = kLogHeaderSize; p + 20 <= log.size() && get32(log.data() + p) == 0x5243574C;
         p += 20 + get32(log.data() + p + 12))
      at.push_back(p);
    return at;
  }
};

// A log meets files it was not written for: a backup put back after the crash, or another
// folder's log copied in. It is never replayed and never deleted, but kept aside under the
// first free name; the files stay as they are, and the next run finds no log.
TEST_F(LogTest, ALogThatDoesNotFitTheFilesIsKeptAsideUnreplayed) {
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "a backup put back over a pending log" : "another folder's log");
    fs_ = {};
    reopen_engine();
    db().CREATE(FileId::Contacts);
    add_contacts(0, 3);
    db().close_all();
    const Files last_night = set_files();
    if (backup) {
      reopen_engine();
      add_contacts(3, 2);
      db().checkpoint();
      add_contacts(5, 3);  // in the log
      fs_.crash(Crash::Keep);
      restore(last_night);
    } else {
      platform::MemoryFileSystem other;
      {
        Engine e(other, testing::kDir, nullptr);
        e.CREATE(FileId::Contacts);
        for (int i = 0; i < 4; ++i) {
          e.CLEAR(FileId::Contacts);
          e.set(CON.NAME, "OTHER " + std::to_string(i));
          e.ADD(FileId::Contacts);
        }
        other.crash(Crash::Drop);
      }
      fs_.set_contents(kLog, other.contents(kLog));
      fs_.set_contents(kKept, {'k', 'e', 'p', 't'});  // a name taken already is not reused
    }
    const std::vector<uint8_t> log = fs_.contents(kLog);
    ASSERT_FALSE(records(log).empty());
    EXPECT_EQ(start(), 3);
    const LogNotice n = db().log_notice();
    EXPECT_EQ(n.kind, LogNotice::Kind::Unfit);
    const std::string kept = backup ? "CORVANE.L00" : "CORVANE.L01";
    EXPECT_EQ(n.kept, kept);
    EXPECT_NE(n.why.find("CONTACTS."), std::string::npos) << n.why;
    EXPECT_EQ(fs_.contents(std::string(testing::kDir) + "/" + kept), log);
    EXPECT_FALSE(fs_.exists(kLog));
    EXPECT_EQ(set_files(), last_night);
    EXPECT_EQ(start(), 3);
    EXPECT_EQ(db().log_notice().kind, LogNotice::Kind::None);
  }
}

// One bit flipped in a record that whole, correctly sequenced records follow is damage, not
// a torn tail: nothing from the damage on is replayed, the log is kept aside and the count
// of transactions after the damage is told; so is a damaged header. A tail cut short is an
// ordinary crash, and so is a log cut off at its creation (all zeros): every whole record
// before the cut is replayed and the log removed.
TEST_F(LogTest, DamageInTheMiddleIsToldApartFromATornTail) {
  enum class Damage { Flip, Tear, Header, Zeros };
  struct Case {
    const char* what;
    Damage damage;
    int record;  // the record damaged (from 0)
    int contacts;
    LogNotice::Kind kind;
    uint32_t after_damage;
  };
  const Case cases[] = {
      {"first record flipped", Damage::Flip, 0, 2, LogNotice::Kind::Damaged, 4},
      {"third record flipped", Damage::Flip, 2, 4, LogNotice::Kind::Damaged, 2},
      {"last record torn", Damage::Tear, 4, 6, LogNotice::Kind::Replayed, 0},
      {"header flipped", Damage::Header, 0, 2, LogNotice::Kind::Damaged, 0},
      {"cut off at its creation", Damage::Zeros, 0, 2, LogNotice::Kind::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs_ = {};
    reopen_engine();
    pending(5);
    std::vector<uint8_t> log = fs_.contents(kLog);
    const std::vector<size_t> at = records(log);
    ASSERT_EQ(at.size(), 5u);
    const size_t r = at[size_t(c.record)];
    switch (c.damage) {
      case Damage::Flip: log[r + 40] ^= 0x08; break;
      case Damage::Tear: std::fill(log.begin() + ptrdiff_t(r + 30), log.end(), 0); break;
      case Damage::Header: log[9] ^= 0x01; break;
      case Damage::Zeros: std::fill(log.begin(), log.end(), 0); break;
    }
    fs_.set_contents(kLog, log);
    {
      // Read in pieces of any size, the log says the same: the search past the damage
      // finds records across the pieces' bounds.
      std::unique_ptr<platform::File> f;
      ASSERT_EQ(fs_.open(kLog, platform::Access::ReadOnly, false, &f), 0);
      LogScan whole, small;
      ASSERT_EQ(scan_log(*f, log.size(), &whole), 0);
      ASSERT_EQ(scan_log(*f, log.size(), &small, 1024), 0);
      EXPECT_EQ(small.records, whole.records);
      EXPECT_EQ(small.after_damage, whole.after_damage);
      EXPECT_EQ(whole.after_damage, c.after_damage);
    }
    EXPECT_EQ(start(), c.contacts);
    const LogNotice n = db().log_notice();
    EXPECT_EQ(n.kind, c.kind);
    EXPECT_EQ(n.after_damage, c.after_damage);
    EXPECT_EQ(n.replayed, uint32_t(c.contacts - 2));
    EXPECT_FALSE(fs_.exists(kLog));
    const bool kept = c.kind == LogNotice::Kind::Damaged;
    EXPECT_EQ(fs_.exists(kKept), kept);
    if (kept) { EXPECT_EQ(fs_.contents(kKept), log); }
  }
}

// A log of the earlier layout was written by an earlier build on these same files: it is
// replayed as it was then.
TEST_F(LogTest, ALogOfTheEarlierLayoutIsReplayed) {
  db().CREATE(FileId::Contacts);
  add_contacts(0, 1);
  db().close_all();
  const std::string mem = std::string(testing::kDir) + "/CONTACTS.MEM";
  const size_t note_at = 6 + 4;  // the first letter of record 1's note
  ASSERT_EQ(fs_.contents(mem)[note_at], 'N');
  std::vector<uint8_t> log(kLogHeaderSize, 0);
  std::memcpy(log.data(), "CORVLOG1", 8);
  put32(log.data() + 8, 77);
  put32(log.data() + 12, crc32(log.data(), 12));
  std::vector<uint8_t> rec(16, 0);
  put32(rec.data(), 0x5243574C);
  put32(rec.data() + 4, 77);
  put32(rec.data() + 8, 1);
  const std::string name = "CONTACTS.MEM";
  rec.push_back(uint8_t(name.size()));
  rec.insert(rec.end(), name.begin(), name.end());
  uint8_t b[12];
  put64(b, note_at);
  put32(b + 8, 1);
  rec.insert(rec.end(), b, b + 12);
  rec.push_back('Z');
  put32(rec.data() + 12, uint32_t(rec.size() - 16));
  uint8_t crc[4];
  put32(crc, crc32(rec.data(), rec.size()));
  rec.insert(rec.end(), crc, crc + 4);
  log.insert(log.end(), rec.begin(), rec.end());
  fs_.set_contents(kLog, log);
  EXPECT_EQ(start(), 1);
  EXPECT_EQ(db().log_notice().kind, LogNotice::Kind::Replayed);
  EXPECT_EQ(fs_.contents(mem)[note_at], 'Z');
  EXPECT_FALSE(fs_.exists(kLog));
}

// Recovery reads the log in pieces: a transaction several times longer than a piece is
// replayed whole while no read of the log asks for more than one piece.
TEST_F(LogTest, ALongLogIsReadInPieces) {
  class Largest : public platform::FileSystem {
   public:
    explicit Largest(platform::MemoryFileSystem& fs) : fs_(fs) {}
    size_t largest = 0;
    int open(const std::string& p, platform::Access a, bool d,
             std::unique_ptr<platform::File>* out) override {
      int e = fs_.open(p, a, d, out);
      if (e == 0 && p == kLog) *out = std::make_unique<Watched>(std::move(*out), largest);
      return e;
    }
    int create(const std::string& p, bool d, std::unique_ptr<platform::File>* out) override {
      return fs_.create(p, d, out);
    }
    bool exists(const std::string& p) override { return fs_.exists(p); }
    bool read_only(const std::string& p) override { return fs_.read_only(p); }
    int remove(const std::string& p) override { return fs_.remove(p); }
    int rename(const std::string& a, const std::string& b) override { return fs_.rename(a, b); }
    int sync_dir(const std::string& p) override { return fs_.sync_dir(p); }

   private:
    class Watched : public platform::File {
     public:
      Watched(std::unique_ptr<platform::File> f, size_t& largest)
          : f_(std::move(f)), largest_(largest) {}
      int read_at(uint64_t o, void* b, size_t n, size_t* got) override {
        largest_ = std::max(largest_, n);
        return f_->read_at(o, b, n, got);
      }
      int write_at(uint64_t o, const void* b, size_t n) override { return f_->write_at(o, b, n); }
      int size(uint64_t* s) override { return f_->size(s); }
      int truncate(uint64_t s) override { return f_->truncate(s); }
      int sync() override { return f_->sync(); }

     private:
      std::unique_ptr<platform::File> f_;
      size_t& largest_;
    };
    platform::MemoryFileSystem& fs_;
  };
  db().CREATE(FileId::Contacts);
  db().checkpoint();
  db().begin();
  const int n = 6000;
  for (int i = 0; i < n; ++i) {
    db().CLEAR(FileId::Contacts);
    db().set(CON.NAME, "NAME " + std::to_string(i));
    db().memo(CON.TEXT).set_text(std::string(2000, char('a' + i % 26)));
    db().ADD(FileId::Contacts);
  }
  db().commit();
  fs_.crash(Crash::Drop);
  ASSERT_GT(fs_.contents(kLog).size(), 3 * kLogReadPiece);
  Largest watched(fs_);
  engine_ = std::make_unique<Engine>(watched, testing::kDir, nullptr);
  db().OPEN(FileId::Contacts);
  ASSERT_EQ(db().ERRORCODE(), 0);
  EXPECT_EQ(db().log_notice().replayed, 1u);
  EXPECT_LE(watched.largest, kLogReadPiece);
  db().GET(FileId::Contacts, n);
  EXPECT_EQ(db().ERRORCODE(), 0);
}

// A reader (the tools) beside a pending log: it opens the files read-only, tells what the
// log holds and changes nothing, so the next run of the program still recovers it all.
TEST_F(LogTest, AReaderLeavesAPendingLogAndTheFilesAsTheyAre) {
  pending(3);
  const Files before = files();
  {
    EngineOptions o;
    o.reader = true;
    Engine reader(fs_, testing::kDir, nullptr, o);
    for (int i = 0; i < kFileCount; ++i) reader.OPEN(FileId(i));
    reader.OPEN(FileId::Contacts);
    EXPECT_EQ(reader.log_notice().kind, LogNotice::Kind::Pending);
    EXPECT_EQ(reader.log_notice().replayed, 3u);
    reader.CREATE(FileId::Subject);
    EXPECT_EQ(reader.ERRORCODE(), err::kAccessDenied);
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(start(), 5);
  EXPECT_EQ(db().log_notice().kind, LogNotice::Kind::Replayed);
}

// A log that is a link (followed, it would write the log and its notes into another
// folder) or a folder is refused by name; nothing is created where a link points.
TEST(LogOnDisk, ALogThatIsALinkOrAFolderIsRefusedByName) {
  char tmpl[] = "/tmp/corvane-log-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, log = dir + "/CORVANE.LOG", elsewhere = dir + "/elsewhere";
  struct Case {
    const char* what;
    int error;
  };
  for (const Case c : {Case{"a dangling link", ELOOP}, Case{"a folder", EISDIR}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(log);
    if (c.error == ELOOP) ASSERT_EQ(::symlink(elsewhere.c_str(), log.c_str()), 0);
    else ASSERT_EQ(::mkdir(log.c_str(), 0700), 0);
    platform::PosixFileSystem fs;
    Engine db(fs, dir, nullptr);
    db.OPEN(FileId::Subject);
    EXPECT_NE(db.ERRORCODE(), 0);
    EXPECT_EQ(db.fault_file(), "CORVANE.LOG");
    EXPECT_EQ(db.log_notice().kind, LogNotice::Kind::Unopenable);
    EXPECT_EQ(db.log_notice().error, c.error);
    EXPECT_NE(describe(db.log_notice()).find("CORVANE.LOG"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::storage
