// A small fixture for the engine tests: an engine over an in-memory folder with a fixed
// clock, and helpers to read the bytes of its files.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "platform/clock.h"
#include "platform/memory_files.h"
#include "storage/engine.h"

namespace corvane::storage::testing {

// Answers every disk error with a fixed choice and counts the calls.
class ScriptedErrors : public platform::DeviceErrorHandler {
 public:
  platform::DeviceAnswer answer = platform::DeviceAnswer::Retry;
  int calls = 0;
  platform::DeviceAnswer disk_error(const std::string&, bool, int) override {
    ++calls;
    if (answer == platform::DeviceAnswer::Abort)
      throw FatalError{err::kCriticalErrorAbort, 0, "", ""};
    return answer;
  }
  platform::DeviceAnswer device_error(const std::string&, int) override { return answer; }
};

// An in-memory folder whose reads are counted, and fail with EIO while fail_reads is set.
class WatchedReads : public platform::FileSystem {
 public:
  platform::MemoryFileSystem inner;
  uint64_t reads = 0;
  bool fail_reads = false;

  int open(const std::string& p, platform::Access a, bool d,
           std::unique_ptr<platform::File>* out) override {
    return wrap(inner.open(p, a, d, out), out);
  }
  int create(const std::string& p, bool d, std::unique_ptr<platform::File>* out) override {
    return wrap(inner.create(p, d, out), out);
  }
  bool exists(const std::string& p) override { return inner.exists(p); }
  bool read_only(const std::string& p) override { return inner.read_only(p); }
  int remove(const std::string& p) override { return inner.remove(p); }
  int rename(const std::string& a, const std::string& b) override { return inner.rename(a, b); }
  int sync_dir(const std::string& p) override { return inner.sync_dir(p); }
  bool identity(const std::string& p, platform::FileIdentity* out) override {
    return inner.identity(p, out);
  }

 private:
  class Watched : public platform::File {
   public:
    Watched(std::unique_ptr<platform::File> f, WatchedReads& fs) : f_(std::move(f)), fs_(fs) {}
    int read_at(uint64_t o, void* b, size_t n, size_t* got) override {
      ++fs_.reads;
      return fs_.fail_reads ? EIO : f_->read_at(o, b, n, got);
    }
    int write_at(uint64_t o, const void* b, size_t n) override { return f_->write_at(o, b, n); }
    int size(uint64_t* out) override { return f_->size(out); }
    int truncate(uint64_t s) override { return f_->truncate(s); }
    int sync() override { return f_->sync(); }

   private:
    std::unique_ptr<platform::File> f_;
    WatchedReads& fs_;
  };
  int wrap(int e, std::unique_ptr<platform::File>* out) {
    if (e == 0) *out = std::make_unique<Watched>(std::move(*out), *this);
    return e;
  }
};

inline constexpr const char* kDir = "/data";

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() : clock_({1990, 1, 1, 10, 0, 0, 0}) { reopen_engine(); }

  // A fresh engine over the same files (as a new run of the program).
  void reopen_engine(EngineOptions o = {}) {
    engine_.reset();
    o.clock = &clock_;
    engine_ = std::make_unique<Engine>(fs_, kDir, &errors_, o);
  }

  Engine& db() { return *engine_; }
  std::vector<uint8_t> bytes(const std::string& name) {
    return fs_.contents(std::string(kDir) + "/" + name);
  }
  // A file as the log describes it before its first change: its size and first bytes.
  LogFile as_on_disk(const std::string& name) {
    std::vector<uint8_t> b = bytes(name);
    const size_t n = std::min(b.size(), kLogFileHeadBytes);
    return {name, b.size(), std::vector<uint8_t>(b.begin(), b.begin() + ptrdiff_t(n))};
  }
  void put_bytes(const std::string& name, std::vector<uint8_t> b) {
    fs_.set_contents(std::string(kDir) + "/" + name, std::move(b));
  }

  // Numbers in a file's bytes; reading past the end throws, failing the test.
  static uint32_t u32(const std::vector<uint8_t>& b, size_t o) { return get32(within(b, o, 4)); }
  static uint16_t u16(const std::vector<uint8_t>& b, size_t o) { return get16(within(b, o, 2)); }
  static const uint8_t* within(const std::vector<uint8_t>& b, size_t o, size_t n) {
    if (o + n > b.size()) throw std::out_of_range("past the end of the file's bytes");
    return b.data() + o;
  }

  platform::MemoryFileSystem fs_;
  platform::FixedClock clock_;
  ScriptedErrors errors_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace corvane::storage::testing
