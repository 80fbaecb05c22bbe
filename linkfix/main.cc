// Entry point of linkfix. The program grows as its parts land; for now it says which
// program it is and exits.
#include <cstdio>

int main() {
  std::printf("linkfix\n");
  return 0;
}
