/*
 * Holds the stored records of a folder to the column rules of records_io, in two separate passes.
 * The check reads through a FolderReader and only gathers faults. The mend opens its own engine,
 * rewrites the records whose values conform_stored changes, and takes nothing from an earlier
 * report. Both walk the files in FileId order and pass over those that are absent.
 */
#include "tools/corvane-check/values.h"

#include <memory>

#include "base/errors.h"
#include "storage/declarations.h"
#include "storage/engine.h"
#include "tools/records-io/fields.h"
#include "tools/records-io/folder.h"

namespace corvane::check {
namespace {

using records_io::Column;
using storage::FileId;

constexpr size_t kFaultsPerFile = 100;
// Records mended per transaction: the engine holds a transaction's writes in memory.
constexpr int kMendsPerCommit = 1000;

}  // namespace

ValueReport check_values(platform::FileSystem& fs, const std::string& dir) {
  ValueReport rep;
  try {
    records_io::FolderReader reader(fs, dir);
    for (int i = 0; i < storage::kFileCount; ++i) {
      const FileId f = FileId(i);
      if (!reader.present(f)) continue;
      const std::string file(storage::decl_of(f).data_name);
      uint64_t in_file = 0;
      reader.each(f, [&](uint32_t recno, const storage::RecordBuffer& rec,
                         const storage::MemoBuffer* memo) {
        for (const Column& c : records_io::columns(f)) {
          bool mendable = false;
          const std::string why = records_io::stored_fault(c, rec, memo, &mendable);
          if (why.empty()) continue;
          ++rep.count;
          // Adds 0 or 1: stored_fault sets the flag when the value is one the mend can put right.
          rep.mendable += mendable;
          // Counting goes on past the limit, only the listing stops: 250 faults in a file give 100
          // lines and a closing line for the other 150.
          if (++in_file > kFaultsPerFile) continue;
          records_io::Value v;
          records_io::value_of(c, recno, rec, memo, &v);
          // A note's text is left out of the line; other kinds show their value.
          std::string shown = c.kind == records_io::Kind::Note ? std::string() : ": " + v.text;
          rep.faults.push_back(file + " record " + std::to_string(recno) + ": " + c.name + ": " +
                               why + shown);
        }
      });
      if (in_file > kFaultsPerFile)
        rep.faults.push_back(file + ": " + std::to_string(in_file - kFaultsPerFile) +
                             " more values no form stores, not listed");
    }
  } catch (const records_io::ToolError& e) {
    rep.faults.push_back(std::string("values not checked: ") + e.what());
    // A failed read counts as a fault too, so count is not 0 for a folder that was not fully read.
    ++rep.count;
  }
  return rep;
}

bool mend_values(platform::FileSystem& fs, const std::string& dir,
                 std::vector<std::string>* lines) {
  storage::Engine engine(fs, dir, nullptr);
  bool ok = true;
  for (int i = 0; i < storage::kFileCount; ++i) {
    const FileId f = FileId(i);
    const storage::FileDecl& d = storage::decl_of(f);
    const std::string file(d.data_name);
    if (!fs.exists(dir + "/" + file)) continue;
    try {
      engine.OPEN(f);
      // Any code but 0 skips the file, opened read-only included, and the remaining files still
      // get their turn.
      if (engine.ERRORCODE() != 0) {
        lines->push_back(file + ": values not mended: " + std::to_string(engine.ERRORCODE()) + " " +
                         engine.ERROR());
        ok = false;
        continue;
      }
      uint64_t mended = 0;
      int in_transaction = 0;
      engine.begin();
      for (uint32_t n = 1; n <= engine.slot_count(f); ++n) {
        engine.GET(f, int32_t(n));
        if (engine.ERRORCODE() != 0) continue;  // a deleted slot
        bool changed = false;
        storage::MemoBuffer* memo = d.memo_length ? &engine.memo({f}) : nullptr;
        // The |= calls conform_stored for every column; a short-circuiting || would stop at the
        // first one changed.
        for (const Column& c : records_io::columns(f))
          changed |= records_io::conform_stored(c, engine.record(f), memo);
        if (!changed) continue;
        engine.PUT(f);
        if (engine.ERRORCODE() != 0)
          throw FatalError{engine.ERRORCODE(), 0, file, "record " + std::to_string(n)};
        ++mended;
        // With 2500 records to mend, commits fall after 1000 and 2000, and the one below the loop
        // takes the last 500. A failure at the 1700th rolls back to 1000: the batches already
        // committed stay.
        if (++in_transaction == kMendsPerCommit) {
          engine.commit();
          engine.begin();
          in_transaction = 0;
        }
      }
      engine.commit();
      if (mended)
        lines->push_back(file + ": values mended in " + std::to_string(mended) +
                         (mended == 1 ? " record" : " records") +
                         " (upper case, leading blanks), " + std::string(d.key_name) +
                         " kept in step");
    } catch (const FatalError& e) {
      // A rollback that throws is swallowed, so that the first error is the one reported and the
      // next file is still tried.
      try {
        engine.rollback();
      } catch (...) {}
      lines->push_back(file + ": values not mended: " + records_io::describe(e));
      ok = false;
    }
  }
  engine.close_all();
  return ok;
}

}  // namespace corvane::check
