/*
 * Checks that the in-memory file system imitates locks, errno faults and crashes closely enough
 * for other tests to rely on, and that errno values map to the right device faults. Each file
 * system test starts with a fresh MemoryFileSystem, works through File handles and then compares
 * return codes or contents. The handles are declared after the file system, so they are destroyed
 * before it, as their destructors need.
 */
#include "platform/memory_files.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/device_error.h"

namespace corvane::platform {
namespace {

// Stops at the first NUL and leaves the terminator out.
std::vector<uint8_t> bytes(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

TEST(MemoryFiles, LocksLikeTheRealOnes) {
  MemoryFileSystem fs;
  std::unique_ptr<File> a, b, c;
  ASSERT_EQ(fs.create("/d/A", true, &a), 0);
  EXPECT_EQ(fs.open("/d/A", Access::ReadWrite, true, &b), EACCES);
  EXPECT_EQ(fs.open("/d/A", Access::ReadOnly, true, &b), EACCES);
  EXPECT_EQ(fs.create("/d/A", true, &b), EACCES);
  EXPECT_EQ(fs.open("/d/A", Access::ReadOnly, false, &b), 0);  // no lock asked: allowed
  // Releases the writer's lock. The file in b is still open but asked for no lock, so it does not
  // stand in the way of the readers below.
  a.reset();
  ASSERT_EQ(fs.open("/d/A", Access::ReadOnly, true, &a), 0);
  EXPECT_EQ(fs.open("/d/A", Access::ReadOnly, true, &c), 0);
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
  // EBADF comes from the handle's own access mode; the read-only mark was already checked at open.
  EXPECT_EQ(f->write_at(0, "x", 1), EBADF);
}

TEST(MemoryFiles, KthWriteAndSyncFail) {
  MemoryFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("/d/A", true, &f), 0);
  fs.fail_write(2, ENOSPC, 2);
  EXPECT_EQ(f->write_at(0, "a", 1), 0);
  EXPECT_EQ(f->write_at(1, "b", 1), ENOSPC);
  EXPECT_EQ(f->write_at(1, "b", 1), ENOSPC);
  EXPECT_EQ(f->write_at(1, "b", 1), 0);
  fs.fail_sync(1, EIO);
  EXPECT_EQ(f->sync(), EIO);
  // Succeeds because the failed sync emptied the pending list, leaving nothing to commit. The
  // contents checked below are the readable bytes, not the synced ones.
  EXPECT_EQ(f->sync(), 0);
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
  // f is still open here, so the successful open below shows that the crash itself freed the lock,
  // not a destructor.
  EXPECT_EQ(f->read_at(0, buf, 4, &got), EIO);  // the old handle is dead
  std::unique_ptr<File> g;
  EXPECT_EQ(fs.open("/d/A", Access::ReadWrite, true, &g), 0);  // its lock is gone
}

TEST(MemoryFiles, TornCrashKeepsSyncedPrefixAndSomeLaterBytes) {
  bool saw_partial = false;
  // One seed shows only one outcome, so 32 are tried. The 10-byte write may survive whole, in part
  // or not at all, giving 4 to 14 bytes in all; the synced base must survive each time.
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
    // Sizes 5 to 13 can come only from a cut write; without one, the test would not have exercised
    // tearing.
    if (c.size() > 4 && c.size() < 14) saw_partial = true;
  }
  EXPECT_TRUE(saw_partial);
}

TEST(DeviceError, FaultFromErrno) {
  // Two errnos, ENOSPC and EDQUOT, share the disk-full fault.
  struct {
    int err;
    DeviceFault fault;
  } cases[] = {{EROFS, DeviceFault::WriteProtected}, {ENODEV, DeviceFault::NotReady},
               {EBADMSG, DeviceFault::CrcError},     {ESPIPE, DeviceFault::SectorNotFound},
               {EIO, DeviceFault::General},          {ENOSPC, DeviceFault::DiskFull},
               {EDQUOT, DeviceFault::DiskFull}};
  for (auto& c : cases) EXPECT_EQ(fault_from_errno(c.err), c.fault) << c.err;
}

}  // namespace
}  // namespace corvane::platform
