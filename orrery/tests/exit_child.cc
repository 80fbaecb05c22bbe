// Starts a hand-model load through liborrery's exports from the folder in argv[1], then
// returns from main as soon as a line arrives on stdin, so the process ends while the load
// may still be running on the worker.
#include <iostream>
#include <string>

#include "orrery/include/orrery_api.h"

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  orrery_hand_init(argv[1]);
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
