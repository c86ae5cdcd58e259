// Find on a database (a throw-away server; skipped where PostgreSQL is not installed): the
// same records in a folder and in a database give the same answers, in the same order, for
// every kind of query, the database's candidates coming from the server's text search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "search/index.h"
#include "storage/pg_store.h"
#include "tests/support/harness.h"
#include "tests/support/pg_server.h"

namespace corvane {
namespace {

using storage::ADD;
using storage::ASS;
using storage::CON;
using storage::FileId;
using storage::HIS;
using storage::REL;
using storage::Store;
using storage::SUB;
using testing::Harness;

void subject(Store& db, const std::string& name, const std::string& moniker,
             const std::string& gang = "", double phone = 0, double ssn = 0) {
  db.CLEAR(FileId::Subject);
  db.set(SUB.NAME, name);
  db.set(SUB.MONIKER, moniker);
  db.set(SUB.GANGNAME, gang);
  db.set(SUB.PHONE, phone);
  db.set(SUB.SSN, ssn);
  db.ADD(FileId::Subject);
}

void contact(Store& db, const std::string& name, int32_t day, const std::string& location,
             const std::string& note) {
  db.CLEAR(FileId::Contacts);
  db.set(CON.NAME, name);
  db.set(CON.DATE, double(day));
  db.set(CON.LOCATION, location);
  db.memo(CON.TEXT).set_text(note);
  db.ADD(FileId::Contacts);
}

// The same records, written the same way, into either store: more subjects of one name
// than a page of the server's candidates, a changed moniker, a deleted subject whose record
// number is reused.
void load(Store& db) {
  subject(db, "JOS\x90 GARCIA", "SPOOKY", "EASTSIDE LOCOS", 7145550199, 123456789);
  subject(db, "MARIA LOPEZ", "LA FLACA");
  subject(db, "JOHN RED", "");
  for (int i = 0; i < 70; ++i) subject(db, "GARCIA " + std::to_string(i), i % 7 ? "" : "GATO");
  contact(db, "MARIA LOPEZ", 82000, "5TH AND MAIN",
          "DRIVING A RED HONDA CIVIC, SEEN WITH JOSE ON 12/25/26 CALLED (714) 555-0199");
  contact(db, "GARCIA 3", 82010, "caf\x82 on main", "jos\x82 was there");
  db.CLEAR(FileId::History);
  db.set(HIS.NAME, "JOS\x90 GARCIA");
  db.set(HIS.DATE, 81000.0);
  db.memo(HIS.TEXT).set_text("ARRESTED FOR 459 PC");
  db.ADD(FileId::History);
  db.CLEAR(FileId::Associat);
  db.set(ASS.NAME, "MARIA LOPEZ");
  db.set(ASS.ASSOCIATE, "JOSE GARCIA");
  db.ADD(FileId::Associat);
  db.CLEAR(FileId::Relcase);
  db.set(REL.NAME, "JOS\x90 GARCIA");
  db.set(REL.CASE_NUMBER, "93-12345");
  db.set(REL.CODE, "SUSP");
  db.ADD(FileId::Relcase);
  db.CLEAR(FileId::Address);
  db.set(ADD.NAME, "JOHN RED");
  db.set(ADD.DATE, 80000.0);
  db.set(ADD.ADDRESS, "100 N BROADWAY");
  db.set(ADD.CITY_STATE, "SANTA ANA CA");
  db.set(ADD.PHONE, 7145551234.0);
  db.ADD(FileId::Address);
  // A changed moniker (its old word no longer found) and a deleted subject.
  db.GET(FileId::Subject, 2);
  db.set(SUB.MONIKER, "LA VIUDA");
  db.PUT(FileId::Subject);
  db.GET(FileId::Subject, 10);
  db.DELETE(FileId::Subject);
  subject(db, "GARCIA REUSED", "NEW");
  ASSERT_EQ(db.ERRORCODE(), 0);
}

// Every match of a query, in order, as one line each.
std::vector<std::string> answers(Runtime& rt, const std::string& q) {
  std::vector<std::string> out;
  auto r = rt.finder.search(q);
  for (size_t i = 0; const search::Match* m = r->at(i); ++i) {
    std::string line = std::to_string(int(m->file)) + "/" + std::to_string(m->recno) + " " +
                       m->subject + " | " + m->label + " | " + m->text + " |";
    for (const search::Span& s : m->spans)
      line += " " + std::to_string(s.begin) + "-" + std::to_string(s.end);
    out.push_back(line);
  }
  return out;
}

class FindOnADatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing::PgServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(server_.start(), "");
    url_ = server_.fresh_database();
    files_ = std::make_unique<Harness>();
    base_ = std::make_unique<Harness>(nullptr, url_);
    files_->open_all();
    base_->open_all();
  }

  testing::PgServer server_;
  std::string url_;
  std::unique_ptr<Harness> files_, base_;
};

TEST_F(FindOnADatabase, GivesTheFilesAnswersForEveryKindOfQuery) {
  load(files_->rt->db);
  load(base_->rt->db);
  // One more subject written by a program that keeps no words (as a load by another tool
  // would): the first Find on the database makes them.
  subject(files_->rt->db, "WORDLESS GARCIA", "LATE");
  {
    storage::PgStore other(url_, nullptr);
    other.OPEN(FileId::Subject);
    subject(other, "WORDLESS GARCIA", "LATE");
  }
  base_->rt->db.checkpoint();
  ASSERT_TRUE(files_->rt->finder.bring_up_to_date());
  ASSERT_TRUE(base_->rt->db.text_search());

  struct Case {
    const char* query;
    bool found;
  };
  const Case cases[] = {
      {"GARCIA", true},
      {"gar", true},
      {"JO", true},
      {"J", false},
      {"jose", true},
      {"JOS\x82", true},
      {"\x90"
       "ASTSIDE",
       true},
      {"CAF\x90", true},
      {"\"RED HONDA\"", true},
      {"\"RED HON", true},
      {"\"JOSE RED\"", false},
      {"HONDA 5TH", true},
      {"LOPEZ", true},
      {"FLACA", false},
      {"VIUDA", true},
      {"555-0199", true},
      {"5550199", true},
      {"7145550199", true},
      {"0199", true},
      {"(714) 555", true},
      {"123456789", true},
      {"123-45-6789", true},
      {"459", true},
      {"93-12345", true},
      {"12345", true},
      {"12/25/26", true},
      {"1225", true},
      {"12/25", true},
      {"GATO GARCIA", true},
      {"WORDLESS", true},
      {"REUSED NEW", true},
      {"ZZZ", false},
      {"\"", false},
      {"GARCIA 9", true},
      {"SANTA", true},
      {"5551234", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<std::string> want = answers(*files_->rt, c.query);
    EXPECT_EQ(answers(*base_->rt, c.query), want);
    EXPECT_EQ(!want.empty(), c.found);
  }

  // The candidates came from the server's text search, which made the late record's words.
  std::vector<storage::TextCandidate> got;
  ASSERT_TRUE(base_->rt->db.text_candidates(
      FileId::Subject, search::text_query(search::parse_query("WORDL"), true), 0, 10, &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(server_.query("SELECT count(*) FROM subject WHERE find IS NULL",
                          url_.substr(url_.rfind('=') + 1)),
            "0");
}

}  // namespace
}  // namespace corvane
