// The names of a file set's files: the data file's name from its declaration, the other
// files' names from it, and the DOS rules a name must keep.
#pragma once

#include <string>
#include <string_view>

#include "storage/declarations.h"

namespace corvane::storage {

// The data file's name: trailing spaces dropped, ".DAT" when it has no extension.
std::string data_name(const FileDecl& d);
// name with its extension replaced by ext (".MEM", ".K01" ...), or added when it has none.
std::string with_extension(const std::string& name, std::string_view ext);
// An 8.3 name of the characters DOS allows.
bool valid_dos_name(const std::string& name);
// Extensions the engine keeps for its own files: MEM, M00, LOG, T00, K?1-K?9, I?1-I?9.
bool reserved_extension(const std::string& name);

}  // namespace corvane::storage
