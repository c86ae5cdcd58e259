// Loading a folder's records into a PostgreSQL database (corvane-export DIR --to URL).
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "storage/declarations.h"

namespace corvane::records_io {

struct LoadCounts {
  uint64_t records[storage::kFileCount] = {};
};

// Copies every record of the six files in dir, each under its own record number, with its
// note and the words Find looks for, into the database `database` (a libpq connection
// string), making its layout when it is empty. The whole load is one transaction. Throws ToolError
// when the folder cannot be read, the database cannot be reached or already holds records.
LoadCounts load_into_database(platform::FileSystem& fs, const std::string& dir,
                              const std::string& database);

}  // namespace corvane::records_io
