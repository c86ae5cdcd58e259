/*
 * Copies a records folder into an empty PostgreSQL database, file by file: a FolderReader hands
 * each record to PgStore, and the counts go back to the caller only after the commit.
 */
#include "tools/records-io/pg_load.h"

#include "search/documents.h"
#include "storage/pg_store.h"
#include "tools/records-io/folder.h"

namespace corvane::records_io {

using storage::FileId;

LoadCounts load_into_database(platform::FileSystem& fs, const std::string& dir,
                              const std::string& database) {
  FolderReader folder(fs, dir);
  LoadCounts counts;
  try {
    storage::PgStore db(database, nullptr);
    // Each record with the words Find asks the server for, so that the first Find has none
    // to make.
    const search::DocumentWords words;
    db.set_find_words(&words);
    // Checked before begin(), so a refusal comes before this function has loaded anything.
    if (db.record_total() != 0)
      throw ToolError(storage::PgStore::masked(database) +
                      ": already holds records; load into an empty database");
    db.begin();
    for (int i = 0; i < storage::kFileCount; ++i) {
      const FileId f = FileId(i);
      // An absent file is no error: its count stays 0 and finish_load is not called for it.
      if (!folder.present(f)) continue;
      folder.each(f, [&](uint32_t recno, const storage::RecordBuffer& rec,
                         const storage::MemoBuffer* memo) {
        db.load(f, recno, rec, memo);
        ++counts.records[i];
      });
      // Takes the slots, not the count, because record numbers can have gaps: with only records 1
      // and 3 live, the count is 2 though the numbers run to 3.
      db.finish_load(f, folder.slots(f));
    }
    db.commit();
  } catch (const FatalError& e) { throw ToolError(describe(e)); }
  return counts;
}

}  // namespace corvane::records_io
