// Building a key file whole from the records (BUILD, and the repair of the folder check).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "storage/declarations.h"
#include "storage/io.h"

namespace corvane::storage {

// Gives the (record number, key value) pairs of the live records, in record-number order,
// one per call; returns false at the end. Blank key values are already left out.
using PairSource = std::function<bool(uint32_t* recno, std::string* key)>;

// Rewrites the key file at path from the pairs: packed leaves numbered last, higher levels
// before them, root node 1. Pairs beyond memory_budget bytes are sorted in runs through the
// temporary file ktp_path, which is removed afterwards. Duplicate values are reported in
// bld_path only for keys without duplicates (never for this program's keys); returns true
// when such a report was written. With append_report (a later key of the same BUILD whose
// earlier key already reported) the report goes on after an empty line instead of starting
// the file anew. Throws FatalError on I/O failure.
bool build_key_file(Io& io, const std::string& path, const KeyDecl& key, const PairSource& pairs,
                    size_t memory_budget, const std::string& ktp_path, const std::string& bld_path,
                    bool append_report = false);

}  // namespace corvane::storage
