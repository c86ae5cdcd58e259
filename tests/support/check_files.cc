/*
 * Forwards to check::check_folder and returns its list of problems unchanged.
 */
#include "tests/support/check_files.h"

#include "storage/folder_check.h"

namespace corvane::testing {

std::vector<std::string> check_files(const std::string& dir) { return check::check_folder(dir); }

}  // namespace corvane::testing
