// Fuzz target: any bytes as CORVANE.AUD, read as start-up and corvane-audit --verify read it
// (storage/audit.h): every line parsed and its chain checked, each entry's details looked up.
// Nothing may crash, hang or read out of bounds; a second reading says the same, and what
// reads whole ends on a line's end inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/memory_files.h"
#include "storage/audit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  platform::MemoryFileSystem fs;
  fs.set_contents("CORVANE.AUD", std::vector<uint8_t>(data, data + size));
  uint64_t seen = 0;
  const storage::AuditCheck c =
      storage::walk_audit(fs, "CORVANE.AUD", [&](const storage::AuditEntry& e) {
        seen += e.detail("file").size() + e.detail("reason").size() + e.subject.size();
      });
  const storage::AuditCheck again = storage::walk_audit(fs, "CORVANE.AUD");
  if (again.whole != c.whole || again.entries != c.entries || again.head != c.head) std::abort();
  if (c.end > size || (c.whole && c.end != size)) std::abort();
  return seen == 1 ? 1 : 0;
}
