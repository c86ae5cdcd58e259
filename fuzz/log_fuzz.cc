// Fuzz target: any bytes as CORVANE.LOG, read as recovery reads it (in small pieces): the
// records are walked, their writes replayed into nothing, and every file the log names is
// matched against a file of its own first bytes. Nothing may crash, hang or read out of
// bounds, and a second reading says the same.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/memory_files.h"
#include "storage/write_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  using namespace corvane::storage;
  platform::MemoryFileSystem fs;
  fs.set_contents("CORVANE.LOG", std::vector<uint8_t>(data, data + size));
  std::unique_ptr<platform::File> f;
  if (fs.open("CORVANE.LOG", platform::Access::ReadOnly, false, &f) != 0) return 0;
  LogScan scan, again;
  if (scan_log(*f, size, &scan, 1024) != 0) return 0;
  if (scan_log(*f, size, &again) != 0 || again.records != scan.records ||
      again.after_damage != scan.after_damage)
    std::abort();
  uint64_t bytes = 0;
  replay_log(*f, scan, [&](std::string_view, uint64_t, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes += p[i];
  });
  for (const LogScan::Named& n : scan.files) {
    misfit(n, true, n.before.size, n.before.head);
    misfit(n, true, n.write_end, std::vector<uint8_t>(n.before.head.size(), 0));
  }
  return bytes == 1 ? 1 : 0;
}
