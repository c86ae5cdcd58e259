// Crash sweep: a seeded workload of creates, adds, changes (key changed and not, notes that
// grow and shrink), deletes, a multi-operation transaction and rebuilds is stopped at every
// write and at every flush; the disk then keeps what the process had written (a kill), or
// only what was flushed (a power cut), or a random part of the rest, whole writes or single
// 512-byte sectors. Then the program's own start-up (G_OPENFILES) opens the folder, and:
//   - the file sets hold exactly the state before the operation that was running or the
//     state after it (record bytes, notes and key order), never a mix, and never less than
//     every operation that had returned;
//   - every record is reached in key order under its own key value;
//   - the checker finds nothing, and the files keep working.
// Each kill point is also crashed again during the start-up that follows it (stopped at one
// of its first flushes, the disk cut per sector) before the start-up that is checked.
// CORVANE_LONG_SWEEP=1 sweeps a longer workload with more seeds.
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_files.h"
#include "platform/printer.h"
#include "platform/scripted_terminal.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "tests/support/harness.h"
#include "storage/engine.h"
#include "storage/file_names.h"
#include "storage/folder_check.h"
#include "tools/records-io/folder.h"

namespace corvane::check {
namespace {

using namespace storage;
using Crash = platform::MemoryFileSystem::Crash;

constexpr const char* kDir = "d";

// Every disk error is answered with Abort: the process stops there.
class AbortAll : public platform::DeviceErrorHandler {
 public:
  platform::DeviceAnswer disk_error(const std::string&, bool, int) override {
    throw FatalError{err::kCriticalErrorAbort, 0, "", "stopped"};
  }
  platform::DeviceAnswer device_error(const std::string&, int) override {
    return platform::DeviceAnswer::Abort;
  }
};

// What the procedures can see of the two file sets: every record in key order with its
// number, bytes and note.
struct Row {
  int32_t recno;
  std::vector<uint8_t> data;
  std::string memo;
  bool operator==(const Row&) const = default;
};
using Snapshot = std::map<int, std::vector<Row>>;

Snapshot snapshot(Engine& e) {
  Snapshot s;
  for (FileId f : {FileId::Subject, FileId::Contacts}) {
    std::vector<Row>& rows = s[int(f)];
    if (!e.is_open(f)) continue;  // not made yet: as empty as start-up makes it
    KeyId k = f == FileId::Subject ? SUB.SUB_KEY : CON.CONTACT_KEY;
    e.SET(k);
    for (int guard = 0; guard < 10000 && !e.EOF_(f); ++guard) {
      e.NEXT(f);
      if (e.ERRORCODE() != 0) break;
      const RecordBuffer& r = e.record(f);
      rows.push_back({e.POINTER(f), std::vector<uint8_t>(r.data(), r.data() + r.size()),
                      f == FileId::Contacts ? e.memo(CON.TEXT).text() : ""});
    }
  }
  return s;
}

std::string note(int i) {
  std::string t;
  for (int n = 0; n < (i * 97) % 300; ++n) t += char('a' + (i + n) % 26);
  return t;
}

// The subject and contact record numbers that are live, found by GET.
std::vector<int32_t> live(Engine& e, FileId f) {
  std::vector<int32_t> out;
  for (int32_t n = 1; n < 400; ++n) {
    e.GET(f, n);
    if (e.ERRORCODE() == 0) out.push_back(n);
  }
  return out;
}

// Operation i of the workload on the state the operations before it left.
void run_op(Engine& e, int i) {
  if (i == 0) return e.CREATE(FileId::Subject);
  if (i == 1) return e.CREATE(FileId::Contacts);
  auto pick = [&](FileId f) {
    std::vector<int32_t> l = live(e, f);
    if (l.empty()) return false;
    e.GET(f, l[size_t(i * 7919) % l.size()]);
    return true;
  };
  auto add_contact = [&](int j) {
    e.CLEAR(FileId::Contacts);
    e.set(CON.NAME, "SUBJECT " + std::to_string(j % 9));
    e.set(CON.DATE, 69000 + j);
    e.memo(CON.TEXT).set_text(note(j));
    e.ADD(FileId::Contacts);
  };
  switch (i % 8) {
    case 0:
    case 2: return add_contact(i);
    case 1:
      e.CLEAR(FileId::Subject);
      e.set(SUB.NAME, "SUBJECT " + std::to_string(i % 9));
      e.set(SUB.MONIKER, "M" + std::to_string(i));
      return e.ADD(FileId::Subject);
    case 3:  // key changed, note grows
      if (!pick(FileId::Contacts)) return;
      e.set(CON.NAME, "RENAMED " + std::to_string(i));
      e.memo(CON.TEXT).set_text(note(i) + std::string(280, 'g'));
      return e.PUT(FileId::Contacts);
    case 4:  // key unchanged, note shrinks
      if (!pick(FileId::Contacts)) return;
      e.set(CON.OFFICER, "X" + std::to_string(i % 10));
      e.memo(CON.TEXT).set_text(note(i).substr(0, 20));
      return e.PUT(FileId::Contacts);
    case 5:
      if (!pick(FileId::Contacts)) return;
      return e.DELETE(FileId::Contacts);
    case 6:  // one transaction over both files: a subject renamed, a contact added and one deleted
      e.begin();
      if (pick(FileId::Subject)) {
        e.set(SUB.NAME, "TX " + std::to_string(i));
        e.PUT(FileId::Subject);
      }
      add_contact(i + 1000);
      if (pick(FileId::Contacts)) e.DELETE(FileId::Contacts);
      return e.commit();
    case 7:
      if (i % 16 == 7) return e.BUILD(FileId::Contacts);
      if (!pick(FileId::Subject)) return;
      return e.DELETE(FileId::Subject);
  }
}

// The program's own start-up over the folder: G_OPENFILES on a terminal without keys, so
// that a stop box ends the run. Empty when every file opened; else what ended it.
std::string start_up(platform::MemoryFileSystem& fs, platform::Clock& clock) {
  platform::ScriptedTerminal term;
  platform::MemoryPrinter printer;
  Runtime rt(Seams{term, clock, printer, fs, kDir, "", {}});
  const RunResult r = run_program(rt, G_OPENFILES);
  if (r.ended == RunEnd::Returned && r.status == 0) return "";
  return r.ended == RunEnd::ScriptEnded
             ? "a stop box: " + corvane::testing::dump_text(term.frame())
             : "ended with " + std::to_string(r.status) + ": " + r.report;
}

// A plain engine over the folder after start-up, with the two sets of the workload open.
void open_sets(Engine& e) {
  for (FileId f : {FileId::Subject, FileId::Contacts}) {
    e.OPEN(f);
    if (e.ERRORCODE() != 0)
      throw FatalError{e.ERRORCODE(), 0, data_name(decl_of(f)), "open after start-up"};
  }
}

struct Reference {
  std::vector<Snapshot> states;  // states[j]: after the first j operations
  uint64_t writes = 0, syncs = 0;
};

// With idle, the engine is checkpointed after every operation, as the program does while
// it waits for a key.
Reference reference(int ops, platform::Clock& clock, bool idle = false) {
  Reference r;
  platform::MemoryFileSystem fs;
  EngineOptions o;
  o.clock = &clock;
  Engine e(fs, kDir, nullptr, o);
  r.states.push_back({{0, {}}, {1, {}}});  // no files: start-up makes them empty
  for (int i = 0; i < ops; ++i) {
    try {
      run_op(e, i);
      if (idle) e.checkpoint();
    } catch (const FatalError& f) {
      ADD_FAILURE() << "reference operation " << i << " halted: " << f.code << " " << f.file << " "
                    << f.detail;
      throw;
    }
    r.states.push_back(snapshot(e));
  }
  r.writes = fs.writes();
  r.syncs = fs.syncs();
  return r;
}

struct Tally {
  int states = 0, lost = 0, wrong = 0, flagged = 0;
};

// One kill point under one crash mode. With restart_kill, the start-up after the crash is
// itself stopped at its restart_kill-th flush and the disk cut again the same way, before
// the start-up that is checked (a crash after a crash, with no repair between).
void one_state(const Reference& ref, int ops, bool at_sync, uint64_t k, Crash mode, uint64_t seed,
               platform::Clock& clock, Tally& t, uint64_t restart_kill = 0) {
  platform::MemoryFileSystem fs;
  AbortAll abort_all;
  EngineOptions o;
  o.clock = &clock;
  int running = ops;  // the operation in flight when the process stopped
  {
    Engine e(fs, kDir, &abort_all, o);
    if (at_sync) fs.kill_at_sync(k);
    else fs.kill_at_write(k);
    for (int i = 0; i < ops; ++i) {
      try {
        run_op(e, i);
      } catch (const FatalError&) {
        running = i;
        break;
      }
    }
    if (running == ops) return;  // the workload has fewer writes than k
    fs.crash(mode, seed);
  }
  if (restart_kill != 0) {
    const uint64_t syncs = fs.syncs();
    fs.kill_at_sync(restart_kill);
    start_up(fs, clock);
    if (fs.syncs() - syncs < restart_kill) return;  // start-up flushed fewer times
    fs.crash(mode, seed + 1);
  }
  ++t.states;
  const std::string where =
      std::string(at_sync ? "flush " : "write ") + std::to_string(k) + " mode " +
      std::to_string(int(mode)) + " seed " + std::to_string(seed) + " in operation " +
      std::to_string(running) +
      (restart_kill ? ", start-up stopped at flush " + std::to_string(restart_kill) : "");
  try {
    const std::string ended = start_up(fs, clock);
    ASSERT_EQ(ended, "") << where;
    Engine e(fs, kDir, &abort_all, o);
    open_sets(e);
    Snapshot s = snapshot(e);
    const Snapshot& before = ref.states[size_t(running)];
    const Snapshot& after = ref.states[size_t(running) + 1];
    if (s != before && s != after) {
      // Fewer records than the state before means an acknowledged operation was lost.
      size_t got = s[0].size() + s[1].size();
      size_t had = before.at(0).size() + before.at(1).size();
      ++(got < had ? t.lost : t.wrong);
      ADD_FAILURE() << where << ": neither the state before nor the one after";
    }
    e.close_all();
    std::vector<std::string> problems = check_folder(fs, kDir);
    if (!problems.empty()) {
      ++t.flagged;
      ADD_FAILURE() << where << ": " << problems[0];
    }
    // The files keep working.
    ASSERT_EQ(start_up(fs, clock), "") << where;
    Engine again(fs, kDir, &abort_all, o);
    open_sets(again);
    run_op(again, 2);
    run_op(again, 5);
    again.close_all();
    EXPECT_TRUE(check_folder(fs, kDir).empty()) << where;
    EXPECT_FALSE(fs.exists(std::string(kDir) + "/CORVANE.LOG")) << where;
  } catch (const FatalError& f) {
    ADD_FAILURE() << where << ": halted with " << f.code << " " << f.detail;
  }
}

using Files = std::map<std::string, std::vector<uint8_t>>;
const std::string kLog = std::string(kDir) + "/CORVANE.LOG";

// Every file of the folder but the log: what a backup holds.
Files backup(const platform::MemoryFileSystem& fs) {
  Files out;
  for (const std::string& p : fs.paths())
    if (p != kLog) out[p] = fs.contents(p);
  return out;
}
Files everything(const platform::MemoryFileSystem& fs) {
  Files out;
  for (const std::string& p : fs.paths()) out[p] = fs.contents(p);
  return out;
}
// The backup put back over the folder, the log left where it is.
void put_back(platform::MemoryFileSystem& fs, const Files& b) {
  for (const std::string& p : fs.paths())
    if (p != kLog && !b.count(p)) fs.remove(p);
  for (const auto& [p, bytes] : b) fs.set_contents(p, bytes);
}

// The tools beside the program, as they open a folder: the export's reader (under the
// sharing locks) and corvane-find's (read-only files, no locks). Neither may change a byte
// of the folder, whatever state it is in; what they read or refuse does not matter here.
class NoLocks : public platform::FileSystem {
 public:
  explicit NoLocks(platform::MemoryFileSystem& fs) : fs_(fs) {}
  int open(const std::string& p, platform::Access, bool,
           std::unique_ptr<platform::File>* out) override {
    return fs_.open(p, platform::Access::ReadOnly, false, out);
  }
  int create(const std::string&, bool, std::unique_ptr<platform::File>*) override { return EACCES; }
  bool exists(const std::string& p) override { return fs_.exists(p); }
  bool read_only(const std::string&) override { return true; }
  int remove(const std::string&) override { return EACCES; }
  int rename(const std::string&, const std::string&) override { return EACCES; }
  int sync_dir(const std::string&) override { return 0; }

 private:
  platform::MemoryFileSystem& fs_;
};

void tools_beside(platform::MemoryFileSystem& fs, const std::string& where) {
  const Files before = everything(fs);
  try {
    records_io::FolderReader reader(fs, kDir);
    reader.each(FileId::Contacts, [](uint32_t, const RecordBuffer&, const MemoBuffer*) {});
  } catch (const records_io::ToolError&) {}
  NoLocks shared(fs);
  EngineOptions o;
  o.reader = true;
  try {
    Engine find(shared, kDir, nullptr, o);
    open_sets(find);
    snapshot(find);
  } catch (const FatalError&) {}
  EXPECT_EQ(everything(fs), before) << where << ": a tool beside the program changed the folder";
}

// A clock a hundredth later at every reading, as the host's clock is between two changes:
// each change stamps the data file anew, never with a stamp it had before.
class Ticking : public platform::Clock {
 public:
  platform::LocalTime now() override {
    ++t_;
    const int h = int(t_ % 100), s = int(t_ / 100 % 60), m = int(t_ / 6000 % 60);
    return {1990, 1, 1, int(t_ / 360000 % 24), m, s, h};
  }

 private:
  uint64_t t_ = 0;
};

enum class Beside {
  Tool,        // the tools open the folder between the operations and after the kill
  Backup,      // the files put back as they were just before the operation
  OlderBackup  // the files put back as they were before the operation before it
};

struct BesideTally {
  int states = 0, refused = 0;
  int replayed_older = 0;  // older backups with the log's transactions on top
};

// One kill point of the workload run as the program runs it, checkpointed while idle after
// every operation, with something beside it: see Beside.
void beside_state(const Reference& ref, int ops, bool at_sync, uint64_t k, Crash mode,
                  uint64_t seed, platform::Clock& clock, Beside beside, BesideTally& t) {
  platform::MemoryFileSystem fs;
  AbortAll abort_all;
  EngineOptions o;
  o.clock = &clock;
  int running = ops;
  std::vector<Files> before_op;  // the backups taken before each operation
  const std::string where = std::string(at_sync ? "flush " : "write ") + std::to_string(k) +
                            " mode " + std::to_string(int(mode)) +
                            (beside == Beside::Tool     ? ", tools beside"
                             : beside == Beside::Backup ? ", backup put back"
                                                        : ", older backup put back");
  {
    Engine e(fs, kDir, &abort_all, o);
    if (at_sync) fs.kill_at_sync(k);
    else fs.kill_at_write(k);
    for (int i = 0; i < ops; ++i) {
      before_op.push_back(backup(fs));
      try {
        run_op(e, i);
        e.checkpoint();
      } catch (const FatalError&) {
        running = i;
        break;
      }
      if (beside == Beside::Tool) tools_beside(fs, where + " after operation " + std::to_string(i));
    }
    if (running == ops) return;
    fs.crash(mode, seed);
  }
  ++t.states;
  const std::string at = where + " in operation " + std::to_string(running);
  const std::vector<uint8_t> log = fs.contents(kLog);
  const bool older = beside == Beside::OlderBackup;
  if (older && running == 0) return;
  const Files put = beside == Beside::Tool ? Files{} : before_op[size_t(running - (older ? 1 : 0))];
  if (beside == Beside::Tool) tools_beside(fs, at + ", after the kill");
  else put_back(fs, put);
  try {
    const std::string ended = start_up(fs, clock);
    const bool refused = ended.find("does not fit - kept as CORVANE.L00") != std::string::npos;
    if (refused) {
      // Never replayed, never lost, the files as they were put back.
      ++t.refused;
      EXPECT_TRUE(older) << at << ": the files the log was written for were refused";
      EXPECT_EQ(fs.contents(std::string(kDir) + "/CORVANE.L00"), log) << at;
      EXPECT_FALSE(fs.exists(kLog)) << at;
      Files now = backup(fs);
      now.erase(std::string(kDir) + "/CORVANE.L00");
      EXPECT_EQ(now, put) << at << ": the files were touched";
      return;
    }
    ASSERT_EQ(ended, "") << at;
    Engine e(fs, kDir, &abort_all, o);
    open_sets(e);
    Snapshot s = snapshot(e);
    // Each set as before or after the operation. An older backup the log was not refused
    // over fits the log's description of its files (sizes and first bytes): it differs
    // from them only by changes that touched neither (a note rewritten in place, say), and
    // the log's transactions are then in it on top of them; the check below must find it
    // sound.
    bool on_top = false;
    for (int f : {0, 1}) {
      const bool fits = s[f] == ref.states[size_t(running)].at(f) ||
                        s[f] == ref.states[size_t(running) + 1].at(f);
      if (older) on_top |= !fits;
      else EXPECT_TRUE(fits) << at << ": file set " << f << " is a mix";
    }
    t.replayed_older += on_top;
    e.close_all();
    for (const std::string& p : check_folder(fs, kDir)) ADD_FAILURE() << at << ": " << p;
  } catch (const FatalError& f) {
    ADD_FAILURE() << at << ": halted with " << f.code << " " << f.detail;
  }
}

TEST(CrashSweep, EveryKillPointAndPowerCutGivesTheStateBeforeOrAfter) {
  const bool long_sweep = std::getenv("CORVANE_LONG_SWEEP") != nullptr;
  const int ops = long_sweep ? 60 : 26;
  const uint64_t seeds = long_sweep ? 4 : 1;
  platform::FixedClock clock({1990, 1, 1, 10, 0, 0, 0});
  const Reference ref = reference(ops, clock);
  Tally kills, cuts, again;
  const uint64_t restart_kills = long_sweep ? 8 : 3;
  for (bool at_sync : {false, true}) {
    const uint64_t points = at_sync ? ref.syncs : ref.writes;
    for (uint64_t k = 1; k <= points; ++k) {
      one_state(ref, ops, at_sync, k, Crash::Keep, 0, clock, kills);
      one_state(ref, ops, at_sync, k, Crash::Drop, 0, clock, cuts);
      for (uint64_t seed = 1; seed <= seeds; ++seed) {
        one_state(ref, ops, at_sync, k, Crash::Whole, seed, clock, cuts);
        one_state(ref, ops, at_sync, k, Crash::Sectors, seed, clock, cuts);
      }
      for (uint64_t j = 1; j <= restart_kills; ++j)
        one_state(ref, ops, at_sync, k, Crash::Sectors, j, clock, again, j);
      if (::testing::Test::HasFailure()) return;  // the first fault is enough to read
    }
  }
  std::printf(
      "crash sweep: %d kill states, %d power-cut states, %d crash-after-crash states "
      "(%llu writes, %llu flushes); lost %d, wrong %d, flagged %d\n",
      kills.states, cuts.states, again.states, (unsigned long long)ref.writes,
      (unsigned long long)ref.syncs, kills.lost + cuts.lost + again.lost,
      kills.wrong + cuts.wrong + again.wrong, kills.flagged + cuts.flagged + again.flagged);
  EXPECT_GT(kills.states, 100);
}

// Every kill point again, with the program checkpointing while idle as it does between keys,
// and beside it: the tools reading the folder between operations and after the kill (they
// change nothing and the next start recovers all), or the files put back from a backup
// taken before the operation (the log fits them and is replayed) or before the one before
// it (a log written for other files is kept aside unreplayed, the files as put back).
TEST(CrashSweep, EveryKillPointWithAToolBesideOrABackupPutBack) {
  const bool long_sweep = std::getenv("CORVANE_LONG_SWEEP") != nullptr;
  const int ops = long_sweep ? 60 : 26;
  Ticking clock;
  const Reference ref = reference(ops, clock, true);
  BesideTally tally[3];
  for (bool at_sync : {false, true}) {
    const uint64_t points = at_sync ? ref.syncs : ref.writes;
    for (uint64_t k = 1; k <= points; ++k) {
      for (Beside b : {Beside::Tool, Beside::Backup, Beside::OlderBackup}) {
        beside_state(ref, ops, at_sync, k, Crash::Keep, 0, clock, b, tally[int(b)]);
        beside_state(ref, ops, at_sync, k, Crash::Sectors, k, clock, b, tally[int(b)]);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf(
      "beside sweep: %d states with tools beside, %d with the backup of before the operation, "
      "%d with an older one (%d refused, %d replayed on top of it)\n",
      tally[0].states, tally[1].states, tally[2].states, tally[2].refused, tally[2].replayed_older);
  EXPECT_GT(tally[2].refused, 20);
}

// corvane-check --rebuild is crash-safe too: stopped at any write or flush of its repair
// of a damaged folder, and the disk cut as above, a second run repairs the folder to the
// same records as an uninterrupted one, and the check is clean.
TEST(CrashSweep, InterruptedRebuildIsFinishedByTheNextOne) {
  platform::FixedClock clock({1990, 1, 1, 10, 0, 0, 0});
  auto damaged_folder = [&](platform::MemoryFileSystem& fs) {
    EngineOptions o;
    o.clock = &clock;
    {
      Engine e(fs, kDir, nullptr, o);
      for (int i = 0; i < 24; ++i) run_op(e, i);
    }
    const std::string dat = std::string(kDir) + "/CONTACTS.DAT";
    auto b = fs.contents(dat);
    b[5] = b[6] = b[7] = b[8] = 0;  // the slot count
    fs.set_contents(dat, b);
    const std::string mem = std::string(kDir) + "/CONTACTS.MEM";
    auto m = fs.contents(mem);
    m[2] = m[3] = m[4] = m[5] = 0;  // the free chain
    fs.set_contents(mem, m);
    fs.remove(std::string(kDir) + "/SUBJECT.K01");
  };
  platform::MemoryFileSystem clean;
  damaged_folder(clean);
  ASSERT_FALSE(check_folder(clean, kDir).empty());
  const uint64_t w0 = clean.writes(), s0 = clean.syncs();
  std::vector<std::string> lines;
  ASSERT_TRUE(rebuild_folder(clean, kDir, &lines));
  ASSERT_TRUE(check_folder(clean, kDir).empty());
  const uint64_t writes = clean.writes() - w0, syncs = clean.syncs() - s0;
  Snapshot want;
  {
    Engine e(clean, kDir, nullptr);
    want = snapshot(e);
  }
  int states = 0;
  for (bool at_sync : {false, true}) {
    for (uint64_t k = 1; k <= (at_sync ? syncs : writes); ++k) {
      for (Crash mode : {Crash::Keep, Crash::Drop, Crash::Sectors}) {
        platform::MemoryFileSystem fs;
        damaged_folder(fs);
        if (at_sync) fs.kill_at_sync(k);
        else fs.kill_at_write(k);
        std::vector<std::string> first;
        rebuild_folder(fs, kDir, &first);
        fs.crash(mode, k);
        ++states;
        const std::string where = std::string(at_sync ? "flush " : "write ") + std::to_string(k) +
                                  " mode " + std::to_string(int(mode));
        std::vector<std::string> second;
        EXPECT_TRUE(rebuild_folder(fs, kDir, &second)) << where << ": " << second.front();
        for (auto& p : check_folder(fs, kDir)) ADD_FAILURE() << where << ": " << p;
        Engine e(fs, kDir, nullptr);
        EXPECT_EQ(snapshot(e), want) << where;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  std::printf("rebuild sweep: %d states (%llu writes, %llu flushes)\n", states,
              (unsigned long long)writes, (unsigned long long)syncs);
}

}  // namespace
}  // namespace corvane::check
