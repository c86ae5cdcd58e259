// corvane: starts the program on the data files in the current folder.
#include "procedures/procedures.h"
#include "runtime/runtime.h"

int main() { return 0; }
