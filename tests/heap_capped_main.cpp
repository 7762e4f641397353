// The program with its heap capped, for tests of heap exhaustion: the first argument is the number
// of bytes the heap may hand out; the rest are the program's own arguments.
#include <cstdlib>

#include "driver/harness.h"
#include "driver/main_flow.h"

int main(int argc, char** argv) {
  if (argc < 2) return 120;
  SetHeapLimit(std::strtoull(argv[1], nullptr, 10));
  argv[1] = argv[0];
  NamlstMain(argc - 1, argv + 1);
}
