/*
 * Drives the in-memory file system through its public calls and checks the error codes, bytes and
 * identities that come back. The tests cover sharing locks, the read-only mark, counted faults,
 * crashes and change times, each on a fresh file system so that counters and locks do not carry
 * over. A last test checks the separate mapping from errno values to device faults.
 */
#include "platform/memory_files.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/device_error.h"

namespace corvane::platform {
namespace {

std::vector<uint8_t> bytes(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

TEST(MemoryFiles, LocksLikeTheRealOnes) {
  MemoryFileSystem fs;
  std::unique_ptr<File> a, b, c;
  ASSERT_EQ(fs.create("/d/A", true, &a), 0);
  EXPECT_EQ(fs.open("/d/A", Access::ReadWrite, true, &b), EACCES);
  EXPECT_EQ(fs.open("/d/A", Access::ReadOnly, true, &b), EACCES);
  // Create counts as a writer, and it is refused before it would empty the file.
  EXPECT_EQ(fs.create("/d/A", true, &b), EACCES);
  EXPECT_EQ(fs.open("/d/A", Access::ReadOnly, false, &b), 0);  // no lock asked: allowed
  // Destroying the handle gives up its writer lock, without which the next open would fail.
  a.reset();
  ASSERT_EQ(fs.open("/d/A", Access::ReadOnly, true, &a), 0);
  EXPECT_EQ(fs.open("/d/A", Access::ReadOnly, true, &c), 0);
  // The two locked readers a and c cause this refusal; b was opened without a lock and does not
  // count.
  EXPECT_EQ(fs.open("/d/A", Access::ReadWrite, true, &b), EACCES);
  EXPECT_EQ(fs.open("/d/MISSING", Access::ReadWrite, true, &b), ENOENT);
}

TEST(MemoryFiles, ReadOnlyFileRefusesWriters) {
  MemoryFileSystem fs;
  fs.set_contents("/d/A", bytes("abc"));
  fs.set_read_only("/d/A", true);
  std::unique_ptr<File> f;
  EXPECT_TRUE(fs.read_only("/d/A"));
  EXPECT_EQ(fs.open("/d/A", Access::ReadWrite, true, &f), EACCES);
  ASSERT_EQ(fs.open("/d/A", Access::ReadOnly, true, &f), 0);
  // The refusal comes from how the handle was opened, not from the file's mark.
  EXPECT_EQ(f->write_at(0, "x", 1), EBADF);
}

TEST(MemoryFiles, KthWriteAndSyncFail) {
  MemoryFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("/d/A", true, &f), 0);
  // Armed after create, so the next write is number 1: "a" passes, the two tries at "b" fail, and
  // the third goes through.
  fs.fail_write(2, ENOSPC, 2);
  EXPECT_EQ(f->write_at(0, "a", 1), 0);
  EXPECT_EQ(f->write_at(1, "b", 1), ENOSPC);
  EXPECT_EQ(f->write_at(1, "b", 1), ENOSPC);
  EXPECT_EQ(f->write_at(1, "b", 1), 0);
  fs.fail_sync(1, EIO);
  EXPECT_EQ(f->sync(), EIO);
  // Succeeds with nothing to do, since the failed sync emptied the log.
  EXPECT_EQ(f->sync(), 0);
  // Compares the readable bytes, which a failed sync leaves alone, not what a crash would leave.
  EXPECT_EQ(fs.contents("/d/A"), bytes("ab"));
}

TEST(MemoryFiles, CrashDropsWhatWasNotSynced) {
  MemoryFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("/d/A", true, &f), 0);
  ASSERT_EQ(f->write_at(0, "synced", 6), 0);
  ASSERT_EQ(f->sync(), 0);
  ASSERT_EQ(f->write_at(6, "-lost", 5), 0);
  fs.crash(MemoryFileSystem::Crash::Drop);
  EXPECT_EQ(fs.contents("/d/A"), bytes("synced"));
  size_t got = 0;
  char buf[4];
  EXPECT_EQ(f->read_at(0, buf, 4, &got), EIO);  // the old handle is dead
  std::unique_ptr<File> g;
  EXPECT_EQ(fs.open("/d/A", Access::ReadWrite, true, &g), 0);  // its lock is gone
}

TEST(MemoryFiles, TornCrashKeepsSyncedPrefixAndSomeLaterBytes) {
  bool saw_partial = false;
  // One seed may keep the write whole or lose it, so several are tried until some show a cut.
  for (uint64_t seed = 0; seed < 32; ++seed) {
    MemoryFileSystem fs;
    std::unique_ptr<File> f;
    ASSERT_EQ(fs.create("/d/A", true, &f), 0);
    ASSERT_EQ(f->write_at(0, "base", 4), 0);
    ASSERT_EQ(f->sync(), 0);
    ASSERT_EQ(f->write_at(4, "0123456789", 10), 0);
    fs.crash(MemoryFileSystem::Crash::Tear, seed);
    auto c = fs.contents("/d/A");
    ASSERT_GE(c.size(), 4u);
    ASSERT_LE(c.size(), 14u);
    EXPECT_EQ(std::string(c.begin(), c.begin() + 4), "base");
    // A lost write leaves 4 bytes and a whole one 14. A cut to 1-9 bytes gives 5-13; a cut to 0
    // looks like a lost one.
    if (c.size() > 4 && c.size() < 14) saw_partial = true;
  }
  EXPECT_TRUE(saw_partial);
}

// The identity tells every change of a file's bytes, a crash that takes writes back
// included, and follows the file across a rename.
TEST(MemoryFiles, IdentityMovesWithEveryChangeAndFollowsARename) {
  MemoryFileSystem fs;
  FileIdentity id, before;
  EXPECT_FALSE(fs.identity("/d/A", &id));
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("/d/A", false, &f), 0);
  ASSERT_TRUE(fs.identity("/d/A", &before));
  // Each call makes the identity just read the new base, so every step must move the time past the
  // step before. The ASSERT inside leaves only the lambda, not the test.
  const auto moved = [&](const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(fs.identity("/d/A", &id));
    EXPECT_EQ(id.inode, before.inode);
    EXPECT_TRUE(before.changed < id.changed);
    before = id;
  };
  ASSERT_EQ(f->write_at(0, "abc", 3), 0);
  moved("write");
  EXPECT_EQ(id.size, 3u);
  // The size stays 3, so only the change time can reveal this write.
  ASSERT_EQ(f->write_at(0, "x", 1), 0);  // same size
  moved("overwrite");
  ASSERT_EQ(f->truncate(1), 0);
  moved("truncate");
  fs.crash(MemoryFileSystem::Crash::Drop);  // nothing was synced: the file is empty again
  moved("crash");
  EXPECT_EQ(id.size, 0u);
  fs.crash(MemoryFileSystem::Crash::Drop);  // nothing to take back: the same file
  ASSERT_TRUE(fs.identity("/d/A", &id));
  EXPECT_FALSE(before.changed < id.changed);
  ASSERT_EQ(fs.rename("/d/A", "/d/B"), 0);
  ASSERT_TRUE(fs.identity("/d/B", &id));
  EXPECT_EQ(id.inode, before.inode);
  // Inodes are drawn from the running change count, so a file made later cannot share one with an
  // earlier file.
  fs.set_contents("/d/C", bytes("abc"));
  ASSERT_TRUE(fs.identity("/d/C", &id));
  EXPECT_NE(id.inode, before.inode);
}

TEST(DeviceError, FaultFromErrno) {
  struct {
    int err;
    DeviceFault fault;
  } cases[] = {{EROFS, DeviceFault::WriteProtected}, {ENODEV, DeviceFault::NotReady},
               {EBADMSG, DeviceFault::CrcError},     {ESPIPE, DeviceFault::SectorNotFound},
               {EIO, DeviceFault::General},          {ENOSPC, DeviceFault::DiskFull},
               {EDQUOT, DeviceFault::DiskFull}};
  // Printing the errno tells which row failed, as the loop goes on after a mismatch.
  for (auto& c : cases) EXPECT_EQ(fault_from_errno(c.err), c.fault) << c.err;
}

}  // namespace
}  // namespace corvane::platform
