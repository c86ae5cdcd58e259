#include "tests/support/check_files.h"

namespace corvane::testing {

// Until the checker library is linked here, no problems are reported.
std::vector<std::string> check_files(const std::string&) { return {}; }

}  // namespace corvane::testing
