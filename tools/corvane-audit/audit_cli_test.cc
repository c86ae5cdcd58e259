// corvane-audit: the listing's filters and formats, and --verify against every way the file
// can be tampered with.
#include "tools/corvane-audit/audit_cli.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_files.h"
#include "storage/audit.h"
#include "storage/engine.h"

namespace corvane::audit_cli {
namespace {

constexpr const char* kDir = "/data";
const std::string kPath = std::string(kDir) + "/CORVANE.AUD";

// The trail is made by the real engine in memory. In order it holds ADD GARCIA ROSA and ADD LOPEZ
// ANA by jrk, then ADD REYES JUAN, PUT GARCIA ROSA and DELETE LOPEZ ANA by dlm; the expectations
// of the tests rest on this order. lines_ keeps the sound lines, and tests change copies of them.
class AuditCli : public ::testing::Test {
 protected:
  // Five entries: three adds on two days by two officers, a change, a delete.
  AuditCli() {
    platform::FixedClock clock({2026, 3, 1, 9, 0, 0, 0});
    // Each officer gets a trail and an engine of their own over the same files, so the second pass
    // must carry on the chain that the first one left.
    for (const char* officer : {"jrk", "dlm"}) {
      storage::AuditTrail trail(officer, &clock);
      storage::EngineOptions o;
      o.clock = &clock;
      // Declared after trail and so destroyed before it, as the engine is given a pointer to the
      // trail.
      storage::Engine db(fs_, kDir, nullptr, o);
      EXPECT_TRUE(trail.open(fs_, kDir).whole);
      db.set_audit(&trail);
      if (std::string(officer) == "jrk") {
        // Creating the file set leaves no entry in the trail: the tests count five lines, all from
        // ADD, PUT and DELETE.
        db.CREATE(storage::FileId::Subject);
        for (const char* name : {"GARCIA ROSA", "LOPEZ ANA"}) {
          db.CLEAR(storage::FileId::Subject);
          db.set(storage::SUB.NAME, name);
          db.ADD(storage::FileId::Subject);
        }
      } else {
        // Moved on before the first operation of dlm, so that the date filters part entries 1 and
        // 2 from entries 3 to 5.
        clock.set({2026, 3, 2, 9, 0, 0, 0});
        db.OPEN(storage::FileId::Subject);
        db.CLEAR(storage::FileId::Subject);
        db.set(storage::SUB.NAME, "REYES JUAN");
        db.ADD(storage::FileId::Subject);
        // Record 1 is GARCIA ROSA, the first one added. Only the gang name is changed after the
        // GET, which is why the CSV check expects that single field in the details.
        db.GET(storage::FileId::Subject, 1);
        db.set(storage::SUB.GANGNAME, "EAST SIDE");
        db.PUT(storage::FileId::Subject);
        // Record 2 is LOPEZ ANA, the subject expected in the DELETE entry.
        db.GET(storage::FileId::Subject, 2);
        db.DELETE(storage::FileId::Subject);
      }
      db.close_all();
    }
    lines_ = split(fs_.contents(kPath));
  }

  // Each line keeps its newline, so that put can join the lines into the same bytes again. A tail
  // without a newline is dropped.
  static std::vector<std::string> split(const std::vector<uint8_t>& b) {
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t c : b) {
      cur += char(c);
      // A moved-from string has no specified content, so it is cleared before the next line is
      // gathered.
      if (c == '\n') out.push_back(std::move(cur)), cur.clear();
    }
    return out;
  }
  void put(const std::vector<std::string>& lines) {
    std::vector<uint8_t> b;
    for (const auto& l : lines) b.insert(b.end(), l.begin(), l.end());
    fs_.set_contents(kPath, b);
  }
  // Empties both streams first, so that a test sees the output of its last run only, and puts the
  // folder in front of the options.
  int run_with(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin(), kDir);
    return run(args, fs_, out_, err_);
  }
  // The output is the number, a blank, the hash and a newline; the fixed length leaves the newline
  // out.
  std::string head() {
    EXPECT_EQ(run_with({"--head"}), kExitOk);
    std::string h = out_.str();
    return h.substr(h.find(' ') + 1, storage::kAuditHashHex);
  }

  platform::MemoryFileSystem fs_;
  std::vector<std::string> lines_;
  std::ostringstream out_, err_;
};

TEST_F(AuditCli, ListsWithFiltersAndFormats) {
  ASSERT_EQ(lines_.size(), 5u);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> events;  // of the lines listed, in order
  };
  // The lower-case values show that subject and event ignore case. In the last case the dates drop
  // the ADD of LOPEZ ANA from 1 March and the subject drops entries 3 and 4, which leaves the
  // DELETE.
  const Case cases[] = {
      {{}, {"ADD", "ADD", "ADD", "PUT", "DELETE"}},
      {{"--subject", "garcia rosa"}, {"ADD", "PUT"}},
      {{"--officer", "dlm"}, {"ADD", "PUT", "DELETE"}},
      {{"--event", "add"}, {"ADD", "ADD", "ADD"}},
      {{"--since", "2026-03-02"}, {"ADD", "PUT", "DELETE"}},
      {{"--until", "2026-03-01"}, {"ADD", "ADD"}},
      {{"--since", "2026-03-02", "--until", "2026-03-02", "--subject", "LOPEZ ANA"}, {"DELETE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ASSERT_EQ(run_with(c.args), kExitOk) << err_.str();
    std::vector<std::string> got;
    const std::string text = out_.str();
    for (const std::string& l : split({text.begin(), text.end()})) {
      // The three nested searches find the third TAB, and the event is the field after it, behind
      // seq, time and officer.
      const size_t a = l.find('\t', l.find('\t', l.find('\t') + 1) + 1) + 1;
      got.push_back(l.substr(a, l.find('\t', a) - a));
    }
    EXPECT_EQ(got, c.events);
  }
  ASSERT_EQ(run_with({"--format", "csv", "--event", "PUT"}), kExitOk);
  EXPECT_EQ(out_.str().substr(0, out_.str().find('\n')),
            "seq,time,officer,event,subject,details,hash");
  EXPECT_NE(out_.str().find(",PUT,GARCIA ROSA,file=SUBJECT.DAT rec=1 fields=SUB:GANGNAME salt="),
            std::string::npos);
  ASSERT_EQ(run_with({"--format", "jsonl", "--event", "DELETE"}), kExitOk);
  // Position 0 also shows that the four entries before it were filtered out.
  EXPECT_EQ(out_.str().find("{\"seq\":5,\"time\":\"2026-03-02T09:00:00\",\"officer\":\"dlm\","
                            "\"event\":\"DELETE\",\"subject\":\"LOPEZ ANA\""),
            0u);
  // parse refuses each of these; the hash is refused because --verify is not there.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--since", "03/02/2026"},
                                       {"--format", "xml"},
                                       {"--head-was", "abc"},
                                       {"--bogus"}})
    EXPECT_EQ(run_with(bad), kExitUsage) << bad[0];
}

TEST_F(AuditCli, VerifyFindsEveryKindOfTampering) {
  // Taken while the trail is sound, since the file is overwritten from here on.
  const std::string was = head();
  ASSERT_EQ(run_with({"--verify", "--head-was", was}), kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("5 entries, whole"), std::string::npos);

  // A byte flipped anywhere in any entry, the newline included.
  for (size_t i = 0; i < lines_.size(); ++i) {
    for (size_t at :
         {size_t(0), lines_[i].size() / 2, lines_[i].size() - 2, lines_[i].size() - 1}) {
      std::vector<std::string> t = lines_;
      // Flipping one bit gives a different byte whatever stood there, so no round tests an
      // unchanged file.
      t[i][at] = char(t[i][at] ^ 0x01);
      put(t);
      EXPECT_EQ(run_with({"--verify"}), kExitBroken) << "entry " << i + 1 << " byte " << at;
      // Without its newline a line runs on into what follows, so for that byte only the exit
      // status is checked, not the entry named.
      if (at + 1 < lines_[i].size()) {
        EXPECT_NE(err_.str().find("entry " + std::to_string(i + 1) + " "), std::string::npos)
            << err_.str();
      }
    }
  }
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* names;
  };
  auto without = [&](size_t i) {
    std::vector<std::string> t = lines_;
    t.erase(t.begin() + long(i));
    return t;
  };
  // The number expected is the place where the chain first fails, not the one written in the line.
  // With the third line removed, entry 4 stands third and entry 3 is reported; the copy of entry 2
  // put in third place is also reported as entry 3.
  std::vector<std::string> swapped = lines_;
  std::swap(swapped[1], swapped[2]);
  std::vector<std::string> inserted = lines_;
  inserted.insert(inserted.begin() + 2, lines_[1]);
  const Case cases[] = {
      {"first removed", without(0), "entry 1 "},
      {"one removed", without(2), "entry 3 "},
      {"two swapped", swapped, "entry 2 "},
      {"one copied in", inserted, "entry 3 "},
  };
  for (const Case& c : cases) {
    put(c.lines);
    EXPECT_EQ(run_with({"--verify"}), kExitBroken) << c.what;
    EXPECT_NE(err_.str().find(c.names), std::string::npos) << c.what << ": " << err_.str();
  }
  // The last entry cut: the chain left is whole, only the head written down tells.
  put(without(lines_.size() - 1));
  EXPECT_EQ(run_with({"--verify"}), kExitOk);
  EXPECT_EQ(run_with({"--verify", "--head-was", was}), kExitBroken);
  EXPECT_NE(err_.str().find("is not in the chain"), std::string::npos);
  // Cut in the middle of the last line.
  std::vector<std::string> torn = lines_;
  // Half a line has no newline at its end, which is reported as cut short and not as a wrong hash.
  torn.back().resize(torn.back().size() / 2);
  put(torn);
  EXPECT_EQ(run_with({"--verify"}), kExitBroken);
  EXPECT_NE(err_.str().find("entry 5 does not match (cut short)"), std::string::npos);
}

// The trail lies only in a folder: asked for a database, the tool says so and stops with
// the usage status, reading nothing (a folder named beside it changes nothing).
TEST_F(AuditCli, ADatabaseIsRefusedAsFolderOnly) {
  struct Case {
    std::vector<std::string> args;
    bool database_set;  // CORVANE_DATABASE
  };
  const Case cases[] = {{{"--database", "postgresql:///corvane"}, false},
                        {{kDir, "--database", "postgresql:///corvane", "--verify"}, false},
                        {{"--verify"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    out_.str("");
    err_.str("");
    // Called directly because run_with would add the folder, and the first and last cases need a
    // command line without one.
    EXPECT_EQ(run(c.args, fs_, out_, err_, c.database_set), kExitUsage);
    EXPECT_NE(err_.str().find("kept only in a folder of files for now"), std::string::npos)
        << err_.str();
    EXPECT_EQ(out_.str(), "");
  }
}

}  // namespace
}  // namespace corvane::audit_cli
