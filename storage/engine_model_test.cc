// A long random mix of operations on each of the six files, compared answer by answer with
// a plain in-memory reference: a map of live records and a set of key entries ordered by
// (folded key value, record number). The files are reopened by a new engine between
// phases, and the key file is rebuilt now and then, so what is on disk is checked too.
// Other seeds run with the folder checker over the files every few hundred operations too.
// The same run goes against the database store on a throw-away server, which must give the
// same answers (skipped where PostgreSQL is not installed).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "storage/engine.h"
#include "storage/folder_check.h"
#include "storage/pg_store.h"
#include "tests/support/pg_server.h"

namespace corvane::storage {
namespace {

// One folded key component: a string (letters upper-cased) or a number.
struct Component {
  std::string s;
  double d = 0;
  // Compares s first and then d. A string part leaves d at 0 and a number part leaves s empty, so
  // one comparison serves both kinds, and a Key orders by its first part, then the next.
  auto operator<=>(const Component&) const = default;
};
using Key = std::vector<Component>;  // folded components, in key order
using Entry = std::pair<Key, uint32_t>;

// SMITH, Smith and smith fold to one key value, so a long run is full of entries that differ only
// by record number.
const char* const kNames[] = {"SMITH", "Smith", "smith", "JONES", "Jones",       "O'BRIEN",
                              "LEE",   "lee",   "",      "Zed",   "Alvarez-Ruiz"};
const char* const kSecondStrings[] = {"", "Bob", "BOB", "alice", "C1", "c1", "C2"};
// Model::key_of reads the number back out of the record, so the reference orders by what the field
// really holds after -5 or 2.5 was put in it.
const double kSecondNumbers[] = {0, 69035, 69036, 70000, -5, 1, 2.5};
// A phase of 4000 operations is checked before operations 0, 500 and so on to 3500, and once more
// at its end: nine times.
constexpr int kCheckEvery = 500;  // operations between runs of the folder checker
constexpr uint64_t kPlainSeeds[] = {1, 2};
constexpr uint64_t kCheckedSeeds[] = {3, 4};  // runs with the folder checker

struct Stored {
  std::vector<uint8_t> data;
  std::string memo;
};

// The reference: what the files should hold, and where NEXT/PREVIOUS stand.
struct Model {
  const FileDecl* decl;
  std::map<uint32_t, Stored> live;
  // Must follow the store's own order of reuse, because op_add predicts the record number from it.
  // With 3 and then 5 deleted, the next ADD must give 5 and the one after it 3. The list is kept
  // over a reopen, so OPEN and BUILD have to preserve that order too.
  std::vector<uint32_t> free;  // deleted slots, most recent last
  uint32_t slots = 0;
  // Holds no entry for a record whose key is blank, so it can be smaller than live.
  std::set<Entry> entries;
  // Seek means at holds a value asked for by SET, which need not be an entry. BeforeFirst and
  // AfterLast come only from a SKIP that ran off an end. A NEXT or PREVIOUS that finds nothing
  // leaves pos as it was.
  enum class Pos { None, Start, Seek, On, BeforeFirst, AfterLast } pos = Pos::None;
  // May name an entry that a later PUT or DELETE has removed. The searches below go by value, so
  // its neighbours are still found.
  Entry at;
  // Set by the calls that move the position and left alone by ADD, PUT and DELETE, even when those
  // change which entry is last or first.
  bool eof = false, bof = false;
  uint32_t current = 0;

  // Works on a scratch RecordBuffer, so the store's own buffer is untouched. Only a to z are
  // folded. The bytes must fit the record of decl, which has to be set first.
  Key key_of(const std::vector<uint8_t>& data) const {
    RecordBuffer r(*decl);
    std::copy(data.begin(), data.end(), r.data());
    Key k;
    for (int i = 0; i < decl->key.component_count; ++i) {
      int f = decl->key.components[size_t(i)];
      if (decl->fields[size_t(f)].type == FieldType::String) {
        std::string s = r.get_string(f);
        for (char& c : s) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        k.push_back({s, 0});
      } else {
        k.push_back({"", r.get_number(f)});
      }
    }
    return k;
  }
  // True when every part is spaces or zero. One part with a value is enough to give the record an
  // entry: a blank name with the number -5 is not blank.
  static bool blank(const Key& k) {
    for (const Component& c : k)
      if (c.s.find_first_not_of(' ') != std::string::npos || c.d != 0) return false;
    return true;
  }

  std::optional<Entry> first() const {
    return entries.empty() ? std::nullopt : std::optional(*entries.begin());
  }
  std::optional<Entry> last() const {
    return entries.empty() ? std::nullopt : std::optional(*entries.rbegin());
  }
  std::optional<Entry> ge(const Entry& e) const {
    auto it = entries.lower_bound(e);
    return it == entries.end() ? std::nullopt : std::optional(*it);
  }
  std::optional<Entry> after(const Entry& e) const {
    auto it = entries.upper_bound(e);
    return it == entries.end() ? std::nullopt : std::optional(*it);
  }
  // The lower bound is the entry itself or, if it is gone, the one that followed it. Either way
  // the one before that is the answer, unless the bound is already the first.
  std::optional<Entry> before(const Entry& e) const {
    auto it = entries.lower_bound(e);
    if (it == entries.begin()) return std::nullopt;
    return *--it;
  }
  // Says where a move would land without moving; op_move and op_skip update pos and at themselves.
  std::optional<Entry> step(bool forward) const {
    switch (pos) {
      case Pos::None: return std::nullopt;
      case Pos::Start: return forward ? first() : last();
      case Pos::On: return forward ? after(at) : before(at);
      case Pos::BeforeFirst: return forward ? first() : std::nullopt;
      case Pos::AfterLast: return forward ? std::nullopt : last();
      // Forward takes the first entry at or after the value. Backward takes that same entry if its
      // key is the one sought, else the one before it. With entries (JONES, 2) and (SMITH, 1), a
      // seek to (LEE, 0) gives SMITH for NEXT and JONES for PREVIOUS, while a seek to (SMITH, 0)
      // gives SMITH both ways.
      case Pos::Seek: {
        if (forward) return ge(at);
        auto e = ge(at);
        if (!e) return last();
        if (e->first == at.first) return e;
        return before(*e);
      }
    }
    return std::nullopt;
  }
};

// Drives one store and the reference side by side. Each random operation is made on the store,
// worked out again on model_, and the error code, record number, EOF and BOF are compared, with
// the record's bytes and memo after a read. The choices come from one seeded generator, so the
// same seed repeats the same sequence as long as the number and order of pick calls stay the same.
class ModelRun {
 public:
  // database: a connection string to run against the database store instead of the files
  // in dir.
  ModelRun(FileId f, std::string dir, uint64_t seed, bool checked, std::string database = {})
      : checked_(checked), file_(f), decl_(decl_of(f)), dir_(std::move(dir)),
        database_(std::move(database)), rng_(seed), clock_({1995, 6, 1, 12, 0, 0, 0}) {
    model_.decl = &decl_;
  }

  void open_engine() {
    // The old store must be gone before the new one is built. Assigning straight to engine_ would
    // construct the new one while the old still had the files open.
    engine_.reset();
    if (!database_.empty()) {
      engine_ = std::make_unique<PgStore>(database_, nullptr);
    } else {
      EngineOptions o;
      o.durable = false;
      o.clock = &clock_;
      o.build_memory_bytes = 4096;  // small: rebuilds go through sorted runs
      engine_ = std::make_unique<Engine>(fs_, dir_, nullptr, o);
    }
    // Only the position, the flags and the current record start afresh. The records, entries and
    // free slots stay in the model, as the reopened store must still hold them.
    model_.pos = Model::Pos::None;
    model_.current = 0;
    model_.eof = model_.bof = false;
  }

  // Phase 0 creates the file, odd phases reopen it with OPEN and later even ones with BUILD. Six
  // phases therefore give three OPENs and two BUILDs.
  void run(int phases, int ops) {
    open_engine();
    // Must leave an empty file even where an earlier seed of the same test has left its files in
    // the directory, since the model starts empty.
    db().CREATE(file_);
    ASSERT_EQ(db().ERRORCODE(), 0);
    for (int p = 0; p < phases; ++p) {
      if (p > 0) {
        open_engine();
        if (p % 2 == 0) {
          db().BUILD(file_);
        } else {
          db().OPEN(file_);
        }
        ASSERT_EQ(db().ERRORCODE(), 0);
      }
      for (int i = 0; i < ops; ++i) {
        if (i % kCheckEvery == 0) check_files();
        step_once();
        // An ASSERT in a helper returns only from that helper, so the loop has to look for
        // failures itself. Once store and model differ, every later comparison would be noise.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) {
          ADD_FAILURE() << "phase " << p << " op " << i << ": " << last_op_;
          return;
        }
      }
      check_full_order();
      check_files();
    }
  }

  // The folder checker finds nothing wrong with the files as they stand.
  void check_files() {
    if (!checked_) return;
    std::vector<std::string> problems = check::check_folder(fs_, dir_);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    ASSERT_TRUE(problems.empty()) << "after " << last_op_;
  }

 private:
  Store& db() { return *engine_; }
  // Gives 0 to n - 1, so n must be above zero. A plain remainder gives the same choices with every
  // standard library, which the standard distributions do not promise.
  int pick(int n) { return int(rng_() % uint64_t(n)); }

  // Writes straight into the store's record buffer and memo. Key parts draw from the small pools
  // above so that keys collide; other fields get free values, except Decimal ones, which stay as
  // clear() left them.
  void fill_random_record() {
    RecordBuffer& r = db().record(file_);
    r.clear();
    for (size_t i = 0; i < decl_.fields.size(); ++i) {
      const FieldDecl& f = decl_.fields[i];
      bool key_part = false;
      for (int c = 0; c < decl_.key.component_count; ++c)
        if (decl_.key.components[size_t(c)] == i) key_part = true;
      if (i == 0) {
        r.set_string(0, kNames[pick(std::size(kNames))]);
      } else if (key_part && f.type == FieldType::String) {
        r.set_string(int(i), kSecondStrings[pick(std::size(kSecondStrings))]);
      } else if (key_part) {
        r.set_number(int(i), kSecondNumbers[pick(std::size(kSecondNumbers))]);
      } else if (f.type == FieldType::String) {
        std::string s;
        for (int k = pick(f.width + 1); k > 0; --k) s += char('a' + pick(26));
        r.set_string(int(i), s);
      } else if (f.type != FieldType::Decimal) {
        r.set_number(int(i), pick(100000));
      }
    }
    if (decl_.memo_length) {
      std::string m;
      switch (pick(4)) {
        case 0: break;
        case 1: m = "short note"; break;
        default:
          // The characters run from 33 to 122, '!' to 'z', so these memos hold no spaces. The
          // length runs from 0 to the full memo_length.
          for (int k = pick(decl_.memo_length + 1); k > 0; --k) m += char(' ' + 1 + pick(90));
      }
      db().memo(MemoId{file_}).set_text(m);
    }
  }

  std::string memo_text() {
    return decl_.memo_length ? db().memo(MemoId{file_}).text() : std::string();
  }

  // Emptiness goes by live, not by entries: a file whose only record has a blank key is not empty
  // here, and its EOF and BOF come from the flags.
  void expect_state() {
    ASSERT_EQ(db().POINTER(file_), int32_t(model_.current));
    bool empty = model_.live.empty();
    ASSERT_EQ(db().EOF_(file_), empty || model_.eof);
    ASSERT_EQ(db().BOF(file_), empty || model_.bof);
  }

  void expect_read(uint32_t recno) {
    const Stored& s = model_.live.at(recno);
    const RecordBuffer& r = db().record(file_);
    ASSERT_TRUE(std::equal(s.data.begin(), s.data.end(), r.data())) << "record " << recno;
    ASSERT_EQ(memo_text(), s.memo) << "memo of " << recno;
  }

  void read_into_model(uint32_t recno) { model_.current = recno; }

  // The shares add up to 100: ADD 18, PUT 12, DELETE 8, GET by key 10, GET by pointer 5, SET 10,
  // NEXT 17, PREVIOUS 12 and SKIP 8. More adds than deletes let the file grow.
  void step_once() {
    int op = pick(100);
    if (op < 18) return op_add();
    if (op < 30) return op_put();
    if (op < 38) return op_delete();
    if (op < 48) return op_get_key();
    if (op < 53) return op_get_pointer();
    if (op < 63) return op_set();
    if (op < 80) return op_move(true);
    if (op < 92) return op_move(false);
    return op_skip();
  }

  void op_add() {
    last_op_ = "ADD";
    fill_random_record();
    RecordBuffer& r = db().record(file_);
    // Copied before the ADD, so the reference holds what was handed in and not what the store made
    // of it.
    Stored s{std::vector<uint8_t>(r.data(), r.data() + r.size()), memo_text()};
    db().ADD(file_);
    ASSERT_EQ(db().ERRORCODE(), 0);
    uint32_t n;
    if (!model_.free.empty()) {
      n = model_.free.back();
      model_.free.pop_back();
    } else {
      n = ++model_.slots;
    }
    Key k = model_.key_of(s.data);
    // A record with a blank key is live and can be read by number, but no walk in key order may
    // meet it.
    if (!Model::blank(k)) model_.entries.insert({k, n});
    model_.live[n] = std::move(s);
    model_.current = n;
    expect_state();
  }

  void op_put() {
    last_op_ = "PUT";
    uint32_t n = model_.current;
    RecordBuffer& r = db().record(file_);
    if (n != 0) {
      // Change some fields of the record as read, the key now and then.
      std::vector<uint8_t> keep(r.data(), r.data() + r.size());
      std::string keep_memo = memo_text();
      fill_random_record();
      // Two times in three the old key bytes are put back, case included, so both a PUT that moves
      // the entry and one that leaves it are tried.
      if (pick(3) != 0) {  // keep the key value
        for (int c = 0; c < decl_.key.component_count; ++c) {
          const FieldDecl& f = decl_.fields[decl_.key.components[size_t(c)]];
          std::copy(keep.begin() + f.offset, keep.begin() + f.offset + f.width,
                    r.data() + f.offset);
        }
      }
      if (decl_.memo_length && pick(2)) db().memo(MemoId{file_}).set_text(keep_memo);
    }
    db().PUT(file_);
    if (n == 0) {
      ASSERT_EQ(db().ERRORCODE(), 33);
      return;
    }
    ASSERT_EQ(db().ERRORCODE(), 0);
    Stored& s = model_.live.at(n);
    // The old key has to be worked out before s.data is overwritten below, or the old entry could
    // not be found and would stay in the set. For a blank old key the erase finds nothing.
    Key old = model_.key_of(s.data);
    model_.entries.erase({old, n});
    s.data.assign(r.data(), r.data() + r.size());
    s.memo = memo_text();
    Key k = model_.key_of(s.data);
    if (!Model::blank(k)) model_.entries.insert({k, n});
    expect_state();
  }

  void op_delete() {
    last_op_ = "DELETE";
    uint32_t n = model_.current;
    if (n != 0 && pick(2)) fill_random_record();  // changes after reading do not matter
    db().DELETE(file_);
    if (n == 0) {
      ASSERT_EQ(db().ERRORCODE(), 33);
      return;
    }
    ASSERT_EQ(db().ERRORCODE(), 0);
    // The entry is found by the stored data, not the buffer, which may have been filled with other
    // values above.
    model_.entries.erase({model_.key_of(model_.live.at(n).data), n});
    model_.live.erase(n);
    model_.free.push_back(n);
    model_.current = 0;
    expect_state();
  }

  // Puts the key fields of a random live record (or of a random new record) in the buffer.
  void buffer_some_key() {
    // Three times in four the key is that of a live record, so the lookup can succeed; otherwise
    // it is a random one that may match nothing.
    if (!model_.live.empty() && pick(4) != 0) {
      auto it = model_.live.begin();
      std::advance(it, pick(int(model_.live.size())));
      std::copy(it->second.data.begin(), it->second.data.end(), db().record(file_).data());
      // A case variant of the name finds the same records.
      if (pick(2)) {
        std::string n = db().str(FieldId{file_, 0});
        for (char& c : n) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        db().set(FieldId{file_, 0}, n);
      }
    } else {
      fill_random_record();
    }
  }

  // Leaves pos and at alone: a GET changes the current record but must not disturb where NEXT and
  // PREVIOUS go on from.
  void op_get_key() {
    last_op_ = "GET key";
    buffer_some_key();
    RecordBuffer& r = db().record(file_);
    std::vector<uint8_t> before(r.data(), r.data() + r.size());
    Key k = model_.key_of(before);
    db().GET(file_, KeyId{file_});
    // Record numbers start at 1, so a search from number 0 finds the lowest-numbered record with
    // this key.
    auto e = model_.ge({k, 0});
    if (Model::blank(k) || !e || e->first != k) {
      ASSERT_EQ(db().ERRORCODE(), 35);
      // A GET that finds nothing must leave the record buffer exactly as the caller filled it.
      ASSERT_TRUE(std::equal(before.begin(), before.end(), r.data()));
      model_.current = 0;
    } else {
      ASSERT_EQ(db().ERRORCODE(), 0);
      model_.current = e->second;
      expect_read(e->second);
    }
    expect_state();
  }

  void op_get_pointer() {
    last_op_ = "GET pointer";
    // With 5 slots this gives -1 to 6, so a negative number, zero, a deleted slot and one past the
    // end all come up.
    int32_t p = int32_t(pick(int(model_.slots) + 3)) - 1;
    db().GET(file_, p);
    if (p > 0 && model_.live.count(uint32_t(p))) {
      ASSERT_EQ(db().ERRORCODE(), 0);
      model_.current = uint32_t(p);
      expect_read(uint32_t(p));
    } else {
      ASSERT_EQ(db().ERRORCODE(), 35);
      model_.current = 0;
    }
    expect_state();
  }

  void op_set() {
    KeyId k{file_};
    int form = pick(3);
    if (form == 0) {
      last_op_ = "SET(key)";
      db().SET(k);
      model_.pos = Model::Pos::Start;
      model_.eof = model_.bof = model_.entries.empty();
    } else {
      buffer_some_key();
      Key key = model_.key_of(std::vector<uint8_t>(db().record(file_).data(),
                                                   db().record(file_).data() + decl_.data_length));
      uint32_t ptr = 0;
      if (form == 1) {
        last_op_ = "SET(key, key)";
        db().SET(k, k);
      } else {
        last_op_ = "SET(key, key, ptr)";
        // Ranges from 0 to one past the last slot and need not belong to a record with this key;
        // it only marks where among equal keys the walk begins.
        int32_t p = int32_t(pick(int(model_.slots) + 2));
        db().SET(k, k, p);
        ptr = uint32_t(p);
      }
      model_.pos = Model::Pos::Seek;
      model_.at = {key, ptr};
      auto e = model_.ge(model_.at);
      model_.eof = !e;
      // BOF holds when PREVIOUS would find nothing: no entries, or a seek that lands on the first
      // entry under a different key. If the first entry has the sought key, PREVIOUS gives that
      // entry, so BOF is false.
      model_.bof =
          model_.entries.empty() || (e && *e == *model_.entries.begin() && e->first != key);
    }
    ASSERT_EQ(db().ERRORCODE(), 0);
    expect_state();
  }

  void op_move(bool forward) {
    last_op_ = forward ? "NEXT" : "PREVIOUS";
    if (forward) db().NEXT(file_);
    else db().PREVIOUS(file_);
    auto e = model_.step(forward);
    if (!e) {
      ASSERT_EQ(db().ERRORCODE(), 33);
      (forward ? model_.eof : model_.bof) = true;
      model_.current = 0;
    } else {
      ASSERT_EQ(db().ERRORCODE(), 0);
      model_.pos = Model::Pos::On;
      model_.at = *e;
      model_.current = e->second;
      if (forward) {
        // EOF is already true when the last entry has been read, not after a further NEXT fails,
        // so a loop that tests EOF first ends without an error. With a single entry, NEXT sets EOF
        // and clears BOF.
        model_.eof = *e == *model_.entries.rbegin();
        model_.bof = false;
      } else {
        model_.bof = *e == *model_.entries.begin();
        model_.eof = false;
      }
      expect_read(e->second);
    }
    expect_state();
  }

  void op_skip() {
    int32_t n = int32_t(pick(9)) - 4;
    last_op_ = "SKIP " + std::to_string(n);
    db().SKIP(file_, n);
    ASSERT_EQ(db().ERRORCODE(), 0);
    // A SKIP of 0, or one before any SET, must change nothing and post no error. SKIP reads no
    // record either, so model_.current stays.
    if (model_.pos != Model::Pos::None && n != 0) {
      bool forward = n > 0;
      bool off = false;
      for (int i = 0; i < std::abs(n); ++i) {
        auto e = model_.step(forward);
        if (!e) {
          // Standing past the end differs from standing on the last entry. From the first of three
          // entries, SKIP 2 lands on the third and PREVIOUS then gives the second; SKIP 3 runs off
          // and PREVIOUS gives the third. EOF is true in both cases.
          model_.pos = forward ? Model::Pos::AfterLast : Model::Pos::BeforeFirst;
          model_.eof = forward;
          model_.bof = !forward;
          off = true;
          break;
        }
        model_.pos = Model::Pos::On;
        model_.at = *e;
      }
      if (!off) {
        model_.eof = forward && model_.at == *model_.entries.rbegin();
        model_.bof = !forward && model_.at == *model_.entries.begin();
      }
    }
    expect_state();
  }

  void check_full_order() {
    last_op_ = "full order";
    db().SET(KeyId{file_});
    std::vector<uint32_t> got;
    // Takes one step more than there are entries, so a surplus entry shows up in got, while a walk
    // that went in circles would still end.
    for (size_t i = 0; i <= model_.entries.size(); ++i) {
      db().NEXT(file_);
      if (db().ERRORCODE() != 0) break;
      got.push_back(uint32_t(db().POINTER(file_)));
    }
    std::vector<uint32_t> want;
    for (const Entry& e : model_.entries) want.push_back(e.second);
    ASSERT_EQ(got, want);
    model_.pos = Model::Pos::On;
    if (!model_.entries.empty()) model_.at = *model_.entries.rbegin();
    model_.current = 0;
    model_.eof = true;
  }

  bool checked_;
  FileId file_;
  const FileDecl& decl_;
  std::string dir_;
  std::string database_;
  std::mt19937_64 rng_;
  platform::FixedClock clock_;
  platform::PosixFileSystem fs_;
  // Declared after clock_ and fs_, so it is destroyed before them; the engine is built on both.
  std::unique_ptr<Store> engine_;
  Model model_;
  std::string last_op_;
};

class EngineModel : public ::testing::TestWithParam<FileId> {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char tmpl[] = "/tmp/corvane-model-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_P(EngineModel, RandomOperationsMatchTheReference) {
  for (uint64_t seed : kPlainSeeds) {
    SCOPED_TRACE(seed);
    // Adding the file's number gives each of the six files its own sequence for the same seed.
    ModelRun run(GetParam(), dir_, seed * 7919 + uint64_t(GetParam()), false);
    run.run(6, 4000);
    // Without this the next seed would stop after its first operation, since run() looks at the
    // failures of the whole test.
    if (HasFailure()) return;
  }
}

TEST_P(EngineModel, RandomOperationsMatchTheReferenceAndPassTheChecker) {
  for (uint64_t seed : kCheckedSeeds) {
    SCOPED_TRACE(seed);
    ModelRun run(GetParam(), dir_, seed * 7919 + uint64_t(GetParam()), true);
    run.run(6, 4000);
    if (HasFailure()) return;
  }
}

// The database store against the same reference, on a server of the test's own.
class DatabaseModel : public EngineModel {
 protected:
  void SetUp() override {
    const std::string why = testing::PgServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    // The server comes up before the base SetUp; a skip or a failed start returns here, and
    // GoogleTest then does not run the test body.
    ASSERT_EQ(server_.start(), "");
    EngineModel::SetUp();
  }
  testing::PgServer server_;
};

TEST_P(DatabaseModel, RandomOperationsMatchTheReference) {
  for (uint64_t seed : kPlainSeeds) {
    SCOPED_TRACE(seed);
    ModelRun run(GetParam(), dir_, seed * 7919 + uint64_t(GetParam()), false,
                 server_.fresh_database());
    run.run(4, 1500);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(AllFiles, DatabaseModel,
                         ::testing::Values(FileId::Subject, FileId::Contacts, FileId::Associat,
                                           FileId::Relcase, FileId::History, FileId::Address),
                         [](const auto& info) { return std::string(decl_of(info.param).label); });

INSTANTIATE_TEST_SUITE_P(AllFiles, EngineModel,
                         ::testing::Values(FileId::Subject, FileId::Contacts, FileId::Associat,
                                           FileId::Relcase, FileId::History, FileId::Address),
                         [](const auto& info) { return std::string(decl_of(info.param).label); });

}  // namespace
}  // namespace corvane::storage
