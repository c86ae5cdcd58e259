// A small fixture for the engine tests: an engine over an in-memory folder with a fixed
// clock, and helpers to read the bytes of its files.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    if (answer == platform::DeviceAnswer::Abort) throw FatalError{err::kCriticalErrorAbort, 0, "", ""};
    return answer;
  }
  platform::DeviceAnswer device_error(const std::string&, int) override { return answer; }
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
  std::vector<uint8_t> bytes(const std::string& name) { return fs_.contents(std::string(kDir) + "/" + name); }
  void put_bytes(const std::string& name, std::vector<uint8_t> b) {
    fs_.set_contents(std::string(kDir) + "/" + name, std::move(b));
  }

  static uint32_t u32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b.at(o)) | uint32_t(b.at(o + 1)) << 8 | uint32_t(b.at(o + 2)) << 16 |
           uint32_t(b.at(o + 3)) << 24;
  }
  static uint16_t u16(const std::vector<uint8_t>& b, size_t o) {
    return uint16_t(b.at(o) | b.at(o + 1) << 8);
  }

  platform::MemoryFileSystem fs_;
  platform::FixedClock clock_;
  ScriptedErrors errors_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace corvane::storage::testing
