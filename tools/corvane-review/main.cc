// corvane-review DIR [options]: see review_cli.h.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "tools/corvane-review/review_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  corvane::platform::PosixFileSystem fs;
  corvane::platform::SystemClock clock;
  // Either variable may be unset, and getenv then gives null: a null period is passed on as an
  // empty string, and a null or empty database setting counts as not set.
  const char* years = std::getenv("CORVANE_REVIEW_YEARS");
  const char* database = std::getenv("CORVANE_DATABASE");
  return corvane::review_cli::run(args, fs, clock, years ? years : "", std::cout, std::cerr,
                                  database && *database);
}
