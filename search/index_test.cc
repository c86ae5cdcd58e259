// Find over a small set of files with known matches: every kind of query, read through the
// index and by reading every record (the two must agree), and the index kept current or
// rebuilt whatever happens to the files behind it.
#include "search/index.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory_files.h"
#include "tests/support/harness.h"

namespace corvane::search {
namespace {

using storage::ADD;
using storage::ASS;
using storage::CON;
using storage::FileId;
using storage::HIS;
using storage::REL;
using storage::SUB;

// Passes every call on, or (with drop_changes) loses the index update of each change, as
// a crash between the data write and the index update would.
class Relay : public storage::ChangeObserver {
 public:
  explicit Relay(Index& i) : index(i) {}
  void will_change(FileId f) override { index.will_change(f); }
  void changed(FileId f, uint32_t n, const storage::RecordBuffer& r,
               const storage::MemoBuffer* m) override {
    if (!drop_changes) index.changed(f, n, r, m);
  }
  void deleted(FileId f, uint32_t n) override {
    if (!drop_changes) index.deleted(f, n);
  }
  void reset(FileId f) override { index.reset(f); }
  void keys_rebuilt(FileId f) override { index.keys_rebuilt(f); }
  void committed() override { index.committed(); }
  Index& index;
  bool drop_changes = false;
};

class FindTest : public ::testing::Test {
 public:
  // With in_memory, the data files live in the in-memory file system; only the index's own
  // SQLite file is on the disk, in the same folder.
  explicit FindTest(bool in_memory = false)
      : fs(in_memory ? static_cast<platform::FileSystem&>(memory) : disk) {
    start();
  }

  // A new run over the same folder: a fresh engine and index, every file opened (created
  // when missing).
  void start(bool on_disk = true) {
    relay.reset();
    index.reset();
    db.reset();
    storage::EngineOptions o;
    o.durable = durable;
    db = std::make_unique<storage::Engine>(fs, dir.path(), nullptr, o);
    index = std::make_unique<Index>(*db, on_disk);
    relay = std::make_unique<Relay>(*index);
    db->set_observer(relay.get());
    for (int i = 0; i < storage::kFileCount; ++i) {
      db->OPEN(FileId(i));
      if (db->ERRORCODE() == 2) db->CREATE(FileId(i));
    }
  }
  // The end of a run: clean (checkpoint) or not (a crash).
  void end(bool clean) {
    if (clean) index->checkpoint();
    db->set_observer(nullptr);
    db->close_all();
  }

  void subject(const std::string& name, const std::string& moniker, const std::string& gang = "",
               double phone = 0, double ssn = 0, const std::string& plate = "") {
    db->CLEAR(FileId::Subject);
    db->set(SUB.NAME, name);
    db->set(SUB.MONIKER, moniker);
    db->set(SUB.GANGNAME, gang);
    db->set(SUB.PHONE, phone);
    db->set(SUB.SSN, ssn);
    db->set(SUB.LICENSENUM, plate);
    db->ADD(FileId::Subject);
  }
  void contact(const std::string& name, int32_t day, const std::string& location,
               const std::string& note) {
    db->CLEAR(FileId::Contacts);
    db->set(CON.NAME, name);
    db->set(CON.DATE, double(day));
    db->set(CON.LOCATION, location);
    db->memo(CON.TEXT).set_text(note);
    db->ADD(FileId::Contacts);
  }
  void fixture() {
    subject("JOS\x90 GARCIA", "SPOOKY", "EASTSIDE LOCOS", 7145550199, 123456789, "4ABC123");
    subject("MARIA LOPEZ", "LA FLACA");
    subject("JOHN RED", "");
    contact("MARIA LOPEZ", 82000, "5TH AND MAIN", "DRIVING A RED HONDA CIVIC, SEEN WITH JOSE");
    db->CLEAR(FileId::History);
    db->set(HIS.NAME, "JOS\x90 GARCIA");
    db->set(HIS.DATE, 81000.0);
    db->memo(HIS.TEXT).set_text("ARRESTED FOR 459 PC");
    db->ADD(FileId::History);
    db->CLEAR(FileId::Associat);
    db->set(ASS.NAME, "MARIA LOPEZ");
    db->set(ASS.ASSOCIATE, "JOSE GARCIA");
    db->ADD(FileId::Associat);
    db->CLEAR(FileId::Relcase);
    db->set(REL.NAME, "JOS\x90 GARCIA");
    db->set(REL.CASE_NUMBER, "93-12345");
    db->set(REL.CODE, "SUSP");
    db->ADD(FileId::Relcase);
  }

  // Every match of a query as "subject / where".
  std::vector<std::string> find(const std::string& q) {
    std::vector<std::string> out;
    auto r = index->search(q);
    for (size_t i = 0; const Match* m = r->at(i); ++i) out.push_back(m->subject + " / " + m->label);
    return out;
  }

  bool durable = false;  // the program's engine: every change logged and flushed
  testing::TempDir dir;
  platform::PosixFileSystem disk;
  platform::MemoryFileSystem memory;
  platform::FileSystem& fs;
  std::unique_ptr<storage::Engine> db;
  std::unique_ptr<Index> index;
  std::unique_ptr<Relay> relay;
};

const std::string kJose = "JOS\x90 GARCIA";

TEST_F(FindTest, EachKindOfQueryFindsItsMatchesBestFirstFromTheIndexAndByReadingEveryRecord) {
  fixture();
  ASSERT_TRUE(index->bring_up_to_date());
  const struct {
    std::string query;
    std::vector<std::string> expected;
  } cases[] = {
      // A name match ranks over an associate's name and a note.
      {"jose", {kJose + " / NAME", "MARIA LOPEZ / associate", "MARIA LOPEZ / contact 07/01/25"}},
      {"JOS\x82", {kJose + " / NAME", "MARIA LOPEZ / associate", "MARIA LOPEZ / contact 07/01/25"}},
      {"gar jo", {kJose + " / NAME", "MARIA LOPEZ / associate"}},
      {"red", {"JOHN RED / NAME", "MARIA LOPEZ / contact 07/01/25"}},
      {"honda red", {"MARIA LOPEZ / contact 07/01/25"}},
      {"\"red honda\"", {"MARIA LOPEZ / contact 07/01/25"}},
      {"\"honda red\"", {}},
      {"\"red hon", {"MARIA LOPEZ / contact 07/01/25"}},
      {"locos", {kJose + " / GANGNAME"}},
      {"spooky garcia", {kJose + " / NAME"}},
      {"555-0199", {kJose + " / PHONE"}},
      {"714555", {kJose + " / PHONE"}},
      {"0199", {kJose + " / PHONE"}},
      {"5550199", {kJose + " / PHONE"}},
      {"55501", {kJose + " / PHONE"}},
      {"456789", {kJose + " / SSN"}},
      {"4567", {kJose + " / SSN"}},
      {"1455", {}},
      {"(714) 555-0199", {kJose + " / PHONE"}},
      {"714", {kJose + " / PHONE"}},
      {"123456789", {kJose + " / SSN"}},
      {"123-45-6789", {kJose + " / SSN"}},
      {"12345", {kJose + " / SSN", kJose + " / case"}},
      {"93-12345", {kJose + " / case"}},
      {"4abc", {kJose + " / LICENSE"}},
      {"459", {kJose + " / history 10/05/22"}},
      {"nobody", {}},
      {"", {}},
      {" -- ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find(c.query), c.expected) << "query: " << c.query;
  end(true);
  start(/*on_disk=*/false);
  for (const auto& c : cases)
    EXPECT_EQ(find(c.query), c.expected) << "reading every record: " << c.query;
}

TEST_F(FindTest, TheMatchedWordsAreMarkedInTheTextShown) {
  fixture();
  auto r = index->search("red hond");
  const Match* m = r->at(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, "DRIVING A RED HONDA CIVIC, SEEN WITH JOSE");
  ASSERT_EQ(m->spans.size(), 2u);
  EXPECT_EQ(m->text.substr(m->spans[0].begin, m->spans[0].end - m->spans[0].begin), "RED");
  EXPECT_EQ(m->text.substr(m->spans[1].begin, m->spans[1].end - m->spans[1].begin), "HONDA");
}

// A note's box lines are kept without separators: a full line and the next one are two
// words where they meet, in the index, the test of each record and the text shown.
TEST_F(FindTest, FullNoteLinesAreJoinedAsTheWordsAre) {
  const std::string full = "SEEN WITH TWO MEN IN A GREY CAR; SHE SAID THAT WAS";  // 50
  ASSERT_EQ(full.size(), 50u);
  subject("ROSA GARCIA", "");
  contact("ROSA GARCIA", 82000, "", full + "WAITING" + std::string(43, ' ') + "FOR A FRIEND");
  ASSERT_TRUE(index->bring_up_to_date());
  for (bool on_disk : {true, false}) {
    SCOPED_TRACE(on_disk ? "index" : "reading every record");
    EXPECT_EQ(find("waiting"), std::vector<std::string>{"ROSA GARCIA / contact 07/01/25"});
    EXPECT_EQ(find("\"was waiting\""), std::vector<std::string>{"ROSA GARCIA / contact 07/01/25"});
    EXPECT_EQ(find("waswaiting"), std::vector<std::string>{});
    auto r = index->search("waiting");
    ASSERT_NE(r->at(0), nullptr);
    EXPECT_EQ(r->at(0)->text, full + " WAITING" + std::string(43, ' ') + "FOR A FRIEND");
    end(true);
    start(/*on_disk=*/false);
  }
}

// Of a query of many words the index is asked for the longest few: a shorter word that no
// record holds still leaves nothing found, as reading every record finds.
TEST_F(FindTest, AQueryOfManyWordsFindsWhatReadingEveryRecordFinds) {
  fixture();
  ASSERT_TRUE(index->bring_up_to_date());
  const std::string words = "driving honda civic seen with jose main red 5th and";
  const std::vector<std::string> contact = {"MARIA LOPEZ / contact 07/01/25"};
  for (bool on_disk : {true, false}) {
    SCOPED_TRACE(on_disk ? "index" : "reading every record");
    EXPECT_EQ(find(words), contact);
    EXPECT_EQ(find(words + " " + words), contact);
    EXPECT_EQ(find(words + " zz"), std::vector<std::string>{});
    EXPECT_EQ(find("zz " + words), std::vector<std::string>{});
    // A match found keeps the room of its own spans only, not of every term's.
    std::string many;
    for (int i = 0; i < 4000; ++i) many += " honda";
    auto r = index->search(many);
    ASSERT_NE(r->at(0), nullptr);
    EXPECT_EQ(r->at(0)->spans.size(), 1u);
    EXPECT_LT(r->at(0)->spans.capacity(), 16u);
    end(true);
    start(/*on_disk=*/false);
  }
}

// Rebuilding a key file changes no record: the index stays current through it, and after
// the clean end that follows, the next run (corvane-find) uses it without a rebuild.
TEST_F(FindTest, AKeyFileRebuildLeavesTheIndexCurrent) {
  durable = true;
  start();
  fixture();
  ASSERT_TRUE(index->bring_up_to_date());
  end(true);
  ASSERT_EQ(::unlink(dir.file("CONTACTS.K01").c_str()), 0);
  start();  // the program's start: the open finds no key file, and BUILD makes it anew
  db->BUILD(FileId::Contacts);
  ASSERT_EQ(db->ERRORCODE(), 0);
  EXPECT_TRUE(index->current());
  subject("PEDRO SANCHEZ", "SLEEPY");
  end(true);
  start();
  EXPECT_TRUE(index->current()) << "the index was left stale";
  EXPECT_EQ(find("sleepy"), std::vector<std::string>{"PEDRO SANCHEZ / MONIKER"});
}

TEST_F(FindTest, AddsChangesAndDeletesShowAtOnceWithoutARebuild) {
  durable = true;
  start();
  fixture();
  ASSERT_TRUE(index->bring_up_to_date());
  subject("PEDRO SANCHEZ", "SLEEPY");
  EXPECT_EQ(find("sleepy"), std::vector<std::string>{"PEDRO SANCHEZ / MONIKER"});
  db->set(SUB.MONIKER, "DOPEY");
  db->PUT(FileId::Subject);
  EXPECT_EQ(find("sleepy"), std::vector<std::string>{});
  EXPECT_EQ(find("dopey"), std::vector<std::string>{"PEDRO SANCHEZ / MONIKER"});
  db->DELETE(FileId::Subject);
  EXPECT_EQ(find("dopey"), std::vector<std::string>{});
  EXPECT_TRUE(index->current());
  end(true);
  start();
  EXPECT_TRUE(index->current()) << "a clean end leaves an index that needs no rebuild";
  EXPECT_EQ(find("dopey"), std::vector<std::string>{});
  EXPECT_EQ(find("locos"), std::vector<std::string>{kJose + " / GANGNAME"});
}

// What happens to the files or the index between two runs, and the answer in the next run.
TEST_F(FindTest, AnIndexBehindItsFilesIsNeverTrusted) {
  const struct {
    const char* what;
    std::function<void(FindTest&)> between;
  } cases[] = {
      {"a file changed behind the index (same size and record count)",
       [](FindTest& t) {
         storage::EngineOptions o;
         o.durable = false;
         storage::Engine other(t.fs, t.dir.path(), nullptr, o);
         other.set(SUB.NAME, "MARIA LOPEZ");
         other.GET(FileId::Subject, SUB.SUB_KEY);
         other.set(SUB.MONIKER, "LA GATA");
         other.PUT(FileId::Subject);
       }},
      {"the index file deleted",
       [](FindTest& t) { std::remove(t.dir.file("CORVANE.FND").c_str()); }},
      {"the index file damaged",
       [](FindTest& t) {
         std::ofstream(t.dir.file("CORVANE.FND"), std::ios::binary | std::ios::trunc)
             << "not an index";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    db->set(SUB.NAME, "MARIA LOPEZ");
    db->GET(FileId::Subject, SUB.SUB_KEY);
    if (db->ERRORCODE() != 0) subject("MARIA LOPEZ", "LA FLACA");
    ASSERT_TRUE(index->bring_up_to_date());
    end(true);
    start();
    ASSERT_TRUE(index->current());
    end(true);
    c.between(*this);
    start();
    EXPECT_FALSE(index->current());
    EXPECT_TRUE(index->bring_up_to_date());
    const bool changed = std::string(c.what).find("changed") != std::string::npos;
    EXPECT_EQ(find("gata").size(), changed ? 1u : 0u);
    EXPECT_EQ(find("maria").size(), 1u);
    // Put the moniker back for the next case.
    db->set(SUB.NAME, "MARIA LOPEZ");
    db->GET(FileId::Subject, SUB.SUB_KEY);
    db->set(SUB.MONIKER, "LA FLACA");
    db->PUT(FileId::Subject);
    end(true);
  }
}

class FindOnTheDoubleTest : public FindTest {
 public:
  FindOnTheDoubleTest() : FindTest(true) {}
};

// The freshness check asks the file system seam what it knows of each file, so that the
// in-memory double keeps an index current across runs, and one changed behind it is not
// trusted.
TEST_F(FindOnTheDoubleTest, TheIndexIsTrustedOnlyWhileTheFilesAreAsItLeftThem) {
  fixture();
  ASSERT_TRUE(index->bring_up_to_date());
  end(true);
  EXPECT_FALSE(disk.exists(dir.file("SUBJECT.DAT")));  // the records are in the double
  start();
  EXPECT_TRUE(index->current());
  EXPECT_EQ(find("spooky"), std::vector<std::string>{kJose + " / MONIKER"});
  end(true);

  {  // the same bytes' length, written by another engine
    storage::Engine other(fs, dir.path(), nullptr, {});
    other.set(SUB.NAME, "MARIA LOPEZ");
    other.GET(FileId::Subject, SUB.SUB_KEY);
    other.set(SUB.MONIKER, "LA GATA");
    other.PUT(FileId::Subject);
  }
  start();
  EXPECT_FALSE(index->current());
  ASSERT_TRUE(index->bring_up_to_date());
  EXPECT_EQ(find("gata"), std::vector<std::string>{"MARIA LOPEZ / MONIKER"});
  end(true);
  start();
  EXPECT_TRUE(index->current());
}

TEST_F(FindTest, ACrashBetweenADataWriteAndTheIndexUpdateStillGivesTheRightAnswer) {
  fixture();
  ASSERT_TRUE(index->bring_up_to_date());
  end(true);
  start();
  ASSERT_TRUE(index->current());
  relay->drop_changes = true;
  subject("PEDRO SANCHEZ", "SLEEPY");
  end(/*clean=*/false);
  start();
  EXPECT_FALSE(index->current());
  ASSERT_TRUE(index->bring_up_to_date());
  EXPECT_EQ(find("sleepy"), std::vector<std::string>{"PEDRO SANCHEZ / MONIKER"});
}

TEST_F(FindTest, ARecordThatNoLongerMatchesIsDropped) {
  fixture();
  ASSERT_TRUE(index->bring_up_to_date());
  // Changes the index is not told of: its rows for the record are left behind.
  db->set_observer(nullptr);
  db->set(SUB.NAME, "JOHN RED");
  db->GET(FileId::Subject, SUB.SUB_KEY);
  db->set(SUB.NAME, "JOHN BLUE");
  db->PUT(FileId::Subject);
  EXPECT_EQ(find("red"), std::vector<std::string>{"MARIA LOPEZ / contact 07/01/25"});
}

// Typing a query key by key: each line finds what a search of all the records finds, in the
// same order, whatever the earlier lines left behind: the names they found, a long word
// beginning asked for by its first letters (with more than 300 records that do not match
// before the ones that do, among the names and among the notes). A change to the files is
// seen at the next line.
TEST_F(FindTest, EachLineTypedFindsWhatReadingEveryRecordFinds) {
  fixture();
  subject("JOHN KOMAR", "");
  for (int n = 0; n < 350; ++n) subject("LUIS KOMA " + std::to_string(n), n % 7 ? "" : "RED");
  for (int n = 0; n < 3; ++n) contact("MARIA LOPEZ", 82000 + n, "PARK", "KOMATSU RED TRUCK");
  for (int n = 0; n < 20; ++n) contact("JOHN RED", 83000, "PARK", "KOMBU KOMODO RED");
  // Notes that begin as the word asked for does, newer than the ones that hold it.
  for (int n = 0; n < 3; ++n) contact("JOHN RED", 84000, "PARK", "ZUMBATSU");
  for (int n = 0; n < 320; ++n) contact("JOHN RED", 84000, "PARK", "ZUMBO");
  ASSERT_TRUE(index->bring_up_to_date());
  // The first `most` matches of a query, as "subject / where #record".
  auto first = [](Index& i, const std::string& q, size_t most = 100000) {
    std::vector<std::string> out;
    auto r = i.search(q);
    for (size_t k = 0; k < most; ++k) {
      const Match* m = r->at(k);
      if (!m) break;
      out.push_back(m->subject + " / " + m->label + " #" + std::to_string(m->recno));
    }
    return out;
  };
  // Key by key, the page each line shows is that of a search with nothing left behind.
  for (const std::string typed :
       {"komatsu", "red kom", "jose garcia", "\"red hon\" civic", "5550199"}) {
    for (size_t k = 1; k <= typed.size(); ++k) {
      const std::string line = typed.substr(0, k);
      Index fresh(*db, true);
      EXPECT_EQ(first(*index, line, 15), first(fresh, line, 15)) << "line: " << line;
    }
  }
  Index every_record(*db, false);
  for (const char* line : {"zumbat", "koma", "komat"})
    EXPECT_EQ(first(*index, line), first(every_record, line)) << line;
  subject("PEDRO KOMATSU", "");
  const std::vector<std::string> found = first(*index, "komatsu");
  EXPECT_EQ(found, first(every_record, "komatsu"));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().substr(0, 20), "PEDRO KOMATSU / NAME");
}

// A whole answer (each(), as corvane-find prints it) reads the candidates of each file in
// record order, a slice at a time from the newest down: it gives exactly what at() gives,
// match for match and in the same order, from the index and by reading every record, over
// more candidates than one slice holds, deleted records, a record the index still lists
// though it no longer matches, subjects found by name and by their other fields, and a
// query narrowed from one whose names were all found.
TEST_F(FindTest, AWholeAnswerGivesWhatMatchByMatchGivesInTheSameOrder) {
  fixture();
  for (int n = 0; n < 7000; ++n)
    subject(n % 3 ? "ANA " + std::to_string(n) : "LUIS RED " + std::to_string(n),
            n % 25 ? "" : "RED", n % 3 == 1 ? "RED CAR" : "", 0, 0, "");
  for (int n = 0; n < 60; ++n) contact("JOHN RED", 83000 + n, "RED ST", "A RED CAR SEEN");
  for (int n = 0; n < 30; ++n) {
    db->CLEAR(FileId::Associat);
    db->set(ASS.NAME, "ANA " + std::to_string(n));
    db->set(ASS.ASSOCIATE, n % 2 ? "RED" : "BLUE");
    db->ADD(FileId::Associat);
  }
  ASSERT_TRUE(index->bring_up_to_date());
  for (int n : {7, 8, 4000}) {  // deleted ones
    db->set(SUB.NAME, "LUIS RED " + std::to_string(n));
    db->GET(FileId::Subject, SUB.SUB_KEY);
    if (db->ERRORCODE() == 0) db->DELETE(FileId::Subject);
  }
  relay->drop_changes = true;  // the index keeps listing it
  db->set(SUB.NAME, "LUIS RED 10");
  db->GET(FileId::Subject, SUB.SUB_KEY);
  db->set(SUB.NAME, "LUIS BLUE 10");
  db->PUT(FileId::Subject);
  relay->drop_changes = false;
  auto line = [](const Match& m) {
    std::string spans;
    for (const Span& s : m.spans)
      spans += " " + std::to_string(s.begin) + "-" + std::to_string(s.end);
    return std::to_string(int(m.file)) + " #" + std::to_string(m.recno) + " " + m.subject + " / " +
           m.label + " / " + m.text + spans + " " + std::to_string(m.date);
  };
  Index every_record(*db, false);
  for (Index* i : {index.get(), &every_record}) {
    SCOPED_TRACE(i == index.get() ? "index" : "reading every record");
    for (const char* q : {"red", "red car", "ana", "5550199", "blue", "zz", "r", "red ca"}) {
      std::vector<std::string> one_by_one, whole;
      auto a = i->search(q);
      for (size_t k = 0; const Match* m = a->at(k); ++k) one_by_one.push_back(line(*m));
      i->search(q)->each([&](const Match& m) { whole.push_back(line(m)); });
      EXPECT_EQ(whole, one_by_one) << q;
      if (std::string(q) == "red") { EXPECT_GT(whole.size(), 4096u); }
    }
  }
}

// A search asked to pause before every other record it looks at goes on where it paused and
// finds the same matches in the same order.
TEST_F(FindTest, ASearchThatPausesGoesOnWhereItStopped) {
  fixture();
  for (int n = 0; n < 40; ++n) contact("JOHN RED", 83000 + n, "PARK", "RED CAR SEEN");
  ASSERT_TRUE(index->bring_up_to_date());
  auto whole = index->search("red");
  auto paused = index->search("red");
  int asked = 0, pauses = 0;
  while (!paused->find(1000, [&] { return ++asked % 2 == 0; })) ++pauses;
  EXPECT_GT(pauses, 40);
  EXPECT_TRUE(paused->complete());
  for (size_t k = 0; k < 50; ++k) {
    const Match* a = whole->at(k);
    const Match* b = k < paused->found() ? paused->at(k) : nullptr;
    ASSERT_EQ(a == nullptr, b == nullptr) << k;
    if (!a) break;
    EXPECT_EQ(std::make_pair(a->file, a->recno), std::make_pair(b->file, b->recno)) << k;
  }
}

// The records are read on a thread of their own while the index is written, and handed over
// in batches of 4096: every record of a file longer than one batch is found, and the
// progress goes up in order to the end of each file. The names are then read in windows of
// 4096 subjects and more: every one is found, in order, across them.
TEST_F(FindTest, ARebuildOverSeveralBatchesFindsEveryRecordAndReportsItsProgressInOrder) {
  constexpr int kSubjects = 4100;
  for (int n = 1; n <= kSubjects; ++n)
    subject("SUBJECT " + std::to_string(n), n == 1           ? "FIRSTONE"
                                            : n == 4096      ? "EDGEONE"
                                            : n == kSubjects ? "LASTONE"
                                                             : "");
  end(true);
  std::remove((dir.path() + "/" + std::string(kIndexName)).c_str());
  start();
  std::vector<uint64_t> seen;
  ASSERT_TRUE(index->bring_up_to_date([&](FileId f, uint64_t done, uint64_t total) {
    if (f == FileId::Subject) {
      EXPECT_EQ(total, uint64_t(kSubjects));
      seen.push_back(done);
    }
  }));
  EXPECT_EQ(seen, (std::vector<uint64_t>{0, 4096, kSubjects}));
  EXPECT_EQ(find("firstone"), std::vector<std::string>{"SUBJECT 1 / MONIKER"});
  EXPECT_EQ(find("edgeone"), std::vector<std::string>{"SUBJECT 4096 / MONIKER"});
  EXPECT_EQ(find("lastone"), std::vector<std::string>{"SUBJECT 4100 / MONIKER"});
  // Found by name, newest first, across the windows the names are read in and the word
  // tables that each hold a third of the records.
  std::vector<std::string> newest_first;
  for (int n = kSubjects; n >= 1; --n)
    newest_first.push_back("SUBJECT " + std::to_string(n) + " / NAME");
  EXPECT_EQ(find("subject"), newest_first);
  // Nothing is left beside the index but the index.
  for (const char* other : {"-fts1", "-fts2", "-journal"})
    EXPECT_FALSE(fs.exists(index->path() + other)) << other;
}

// A word table that cannot be built on its thread (here its file's place is taken by a
// folder) makes the rebuild fail, with nothing left waiting on it, and Find reads every
// record; once the place is free, the next run builds the index.
TEST_F(FindTest, AWordTableThatCannotBeBuiltLeavesFindReadingEveryRecord) {
  fixture();
  end(true);
  const std::string blocked = dir.path() + "/" + std::string(kIndexName) + "-fts2";
  ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
  start();
  EXPECT_FALSE(index->bring_up_to_date());
  EXPECT_EQ(find("honda red"), std::vector<std::string>{"MARIA LOPEZ / contact 07/01/25"});
  end(true);
  ASSERT_EQ(::rmdir(blocked.c_str()), 0);
  start();
  EXPECT_TRUE(index->bring_up_to_date());
  EXPECT_TRUE(index->current());
  EXPECT_EQ(find("honda red"), std::vector<std::string>{"MARIA LOPEZ / contact 07/01/25"});
}

// A damaged record met while the index is built is fatal, as for every read: the engine's
// error reaches the caller from the thread that reads the records.
TEST_F(FindTest, ADamagedRecordMetWhileBuildingIsTheEnginesFatalError) {
  fixture();
  end(true);
  std::remove((dir.path() + "/" + std::string(kIndexName)).c_str());
  ASSERT_EQ(::truncate((dir.path() + "/CONTACTS.MEM").c_str(), 6), 0);
  start();
  EXPECT_THROW(index->bring_up_to_date(), FatalError);
}

}  // namespace
}  // namespace corvane::search
