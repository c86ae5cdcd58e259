// corvane-find DIR WORDS...: see find_cli.h. Exit status 0 when something was found, 1 when
// nothing was, 2 on wrong usage or unreadable files.
#include <iostream>
#include <string>
#include <vector>

#include "tools/corvane-find/find_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return corvane::find_cli::run(args, std::cout, std::cerr);
}
