// Entry point of Tutorly_Vararor. The program grows as its parts land; for now it says which
// program it is and exits.
#include <cstdio>

int main() {
  std::printf("Tutorly_Vararor\n");
  return 0;
}
