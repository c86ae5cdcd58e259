// A small fixture for the engine tests: an engine over an in-memory folder with a fixed
// clock, and helpers to read the bytes of its files.
#pragma once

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
