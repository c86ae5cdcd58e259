// Fuzz target: any bytes as a data file with its memo file (or key file) opened and read
// through the engine: OPEN, BUILD when the key file is missing, walks in key order, reads by
// record number, a change and a delete. Every outcome is a posted code or a FatalError.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/memory_files.h"
#include "storage/engine.h"

namespace {
constexpr int kMaxSteps = 2000;
constexpr int32_t kMaxReads = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace corvane;
  using namespace corvane::storage;
  auto in = fuzz::split_data_input(bytes, size);
  const auto id = static_cast<FileId>(in.file);
  const FileDecl& d = decl_of(id);
  platform::MemoryFileSystem fs;
  fs.set_contents("d/" + std::string(d.data_name), in.data);
  if (!d.memo_name.empty()) fs.set_contents("d/" + std::string(d.memo_name), in.second);
  else if (!in.second.empty()) fs.set_contents("d/" + std::string(d.key_name), in.second);
  try {
    Engine e(fs, "d", nullptr, EngineOptions{false, 4096});
    e.OPEN(id);
    if (e.ERRORCODE() == err::kKeyFileMustBeRebuilt) e.BUILD(id);
    if (!e.is_open(id)) return 0;
    const KeyId k{id};
    e.SET(k);
    for (int i = 0; i < kMaxSteps && !e.EOF_(id); ++i) {
      e.NEXT(id);
      if (e.ERRORCODE()) break;
    }
    e.SET(k);
    for (int i = 0; i < kMaxSteps && !e.BOF(id); ++i) {
      e.PREVIOUS(id);
      if (e.ERRORCODE()) break;
    }
    for (int32_t r = -1; r <= kMaxReads; ++r) e.GET(id, r);
    e.SET(k, k);
    e.SKIP(id, 3);
    e.NEXT(id);
    if (!e.read_only(id) && e.POINTER(id) != 0) {
      e.PUT(id);
      e.DELETE(id);
      e.CLEAR(id);
      e.ADD(id);
    }
    e.close_all();
  } catch (const FatalError&) {}
  return 0;
}
