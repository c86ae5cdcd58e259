// corvane-audit DIR [options]: see audit_cli.h. Exit status 0, 1 when the trail does not
// verify, 2 on wrong usage.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/corvane-audit/audit_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  corvane::platform::PosixFileSystem fs;
  const char* database = std::getenv("CORVANE_DATABASE");
  return corvane::audit_cli::run(args, fs, std::cout, std::cerr, database && *database);
}
