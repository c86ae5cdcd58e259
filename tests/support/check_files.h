// The file checker as the tests call it after a run.
#pragma once

#include <string>
#include <vector>

namespace corvane::testing {

// Every problem the checker finds in the file sets of dir; empty when they are sound.
std::vector<std::string> check_files(const std::string& dir);

}  // namespace corvane::testing
