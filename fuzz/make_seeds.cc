// Writes the seed corpus of the storage fuzzers: file sets made by the engine (empty,
// small, with memos and deletions, large enough for a three-level key), one input file
// each, into DIR/key and DIR/data; logs of crashed runs into DIR/log; audit trails into
// DIR/audit.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/memory_files.h"
#include "storage/engine.h"

namespace {

using namespace corvane;
using namespace corvane::storage;

// Opening with "wb" replaces an earlier seed of the same name but creates no folder, so DIR/key
// and DIR/data must exist beforehand.
void write(const std::string& path, const std::vector<uint8_t>& b) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int sizes[] = {0, 3, 20, 250};
  int seed = 0;
  for (int n : sizes) {
    platform::MemoryFileSystem fs;
    Engine e(fs, "d", nullptr, EngineOptions{false, 1 << 20});
    for (int i = 0; i < kFileCount; ++i) e.CREATE(FileId(i));
    for (int i = 1; i <= n; ++i) {
      for (int f = 0; f < kFileCount; ++f) {
        const auto id = FileId(f);
        e.CLEAR(id);
        const FileDecl& d = decl_of(id);
        e.set(FieldId{id, 0}, i % 7 == 0 ? "" : "Name" + std::to_string(i * 37 % 101));
        if (d.fields.size() > 1) {
          FieldId second{id, 1};
          if (decl_of(second).type == FieldType::String) e.set(second, "v" + std::to_string(i));
          else e.set(second, 69035.0 + i);
        }
        if (!d.memo_name.empty())
          e.memo(MemoId{id}).set_text(std::string(size_t(i * 13 % 600), 'm'));
        e.ADD(id);
      }
    }
    for (int f = 0; f < kFileCount && n > 2; ++f) {
      e.GET(FileId(f), 2);
      e.DELETE(FileId(f));
    }
    e.close_all();
    write(dir + "/key/seed" + std::to_string(seed), fs.contents("d/SUBJECT.K01"));
    for (int f = 0; f < kFileCount; ++f) {
      const FileDecl& d = decl_of(FileId(f));
      auto data = fs.contents("d/" + std::string(d.data_name));
      auto second = fs.contents("d/" + std::string(d.memo_name.empty() ? d.key_name : d.memo_name));
      write(dir + "/data/seed" + std::to_string(seed) + "_" + std::to_string(f),
            fuzz::join_data_input(f, data, second));
    }
    ++seed;
  }
  // Logs of crashed runs: a few transactions after a checkpoint, left by a power cut.
  for (int n : {1, 4, 12}) {
    platform::MemoryFileSystem fs;
    {
      Engine e(fs, "d", nullptr);
      e.CREATE(FileId::Contacts);
      e.checkpoint();
      for (int i = 0; i < n; ++i) {
        e.CLEAR(FileId::Contacts);
        e.set(CON.NAME, "Name" + std::to_string(i));
        e.memo(CON.TEXT).set_text(std::string(size_t(i * 97 % 700), 'n'));
        e.ADD(FileId::Contacts);
      }
      fs.crash(platform::MemoryFileSystem::Crash::Drop);
    }
    write(dir + "/log/seed" + std::to_string(n), fs.contents("d/CORVANE.LOG"));
  }
  // Audit trails: adds, a change of fields and note, a cascade, and an entry of its own.
  for (int n : {1, 5}) {
    platform::MemoryFileSystem fs;
    AuditTrail trail("officer", nullptr);
    Engine e(fs, "d", nullptr);
    trail.open(fs, "d");
    e.set_audit(&trail);
    e.CREATE(FileId::Subject);
    e.CREATE(FileId::Contacts);
    for (int i = 0; i < n; ++i) {
      e.CLEAR(FileId::Contacts);
      e.set(CON.NAME, "Name" + std::to_string(i));
      e.memo(CON.TEXT).set_text("note " + std::to_string(i));
      e.ADD(FileId::Contacts);
      e.set(CON.LOCATION, "place");
      e.memo(CON.TEXT).set_text("changed");
      e.PUT(FileId::Contacts);
    }
    e.begin();
    e.GET(FileId::Contacts, 1);
    e.DELETE(FileId::Contacts);
    e.CLEAR(FileId::Subject);
    e.set(SUB.NAME, "Name0");
    e.ADD(FileId::Subject);
    e.commit();
    e.audit_event({"VALIDATE", "Name0", "reason=seen\\x20today"});
    e.close_all();
    e.set_audit(nullptr);
    write(dir + "/audit/seed" + std::to_string(n), fs.contents("d/CORVANE.AUD"));
  }
  return 0;
}
