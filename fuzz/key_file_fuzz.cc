// Fuzz target: any bytes as SUBJECT.K01, opened, walked both ways, searched, and changed by
// a remove and inserts. Every outcome is a posted code or a FatalError; nothing may crash,
// hang or read out of bounds.
#include <cstdint>
#include <string>

#include "platform/memory_files.h"
#include "base/errors.h"
#include "storage/key_file.h"

namespace {
constexpr int kMaxSteps = 5000;  // entries walked per direction
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  using namespace corvane::storage;
  const KeyDecl& key = decl_of(FileId::Subject).key;
  platform::MemoryFileSystem fs;
  fs.set_contents("S.K01", std::vector<uint8_t>(data, data + size));
  Io io(fs, nullptr);
  std::unique_ptr<KeyFile> kf;
  try {
    if (KeyFile::open(io, "S.K01", key, platform::Access::ReadWrite, &kf) != 0) return 0;
    KeyEntry e, first;
    bool have_first = kf->first(&e);
    first = e;
    for (int i = 0; have_first && i < kMaxSteps && kf->next_after(e, &e); ++i) {}
    bool more = kf->last(&e);
    for (int i = 0; more && i < kMaxSteps && kf->prev_before(e, &e); ++i) {}
    std::string probe(key.length, 'M');
    kf->seek_ge(probe, 0, &e);
    kf->find_equal(probe, &e);
    if (have_first) kf->remove(first.key, first.recno);
    for (int i = 0; i < 40; ++i)
      kf->insert(std::string(key.length, char('A' + i % 26)), uint32_t(i + 1));
    kf->cache(0.01);
    kf->first(&e);
  } catch (const FatalError&) {}
  return 0;
}
