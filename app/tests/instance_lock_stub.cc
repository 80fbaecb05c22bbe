// A stand-in for a start of the main program that holds the instance lock without a window
// (a hung instance, or one still ending): it is named like the program, takes the instance
// lock, says "locked" on stdout and then waits, showing no window. It ends with 0, letting
// the lock go, when a line or the end of input comes on its stdin.
#include <errno.h>
#include <unistd.h>

#include <cstdio>

#include "app/single_instance.h"
#include "base/os/named_lock.h"

int main() {
  auto lock = plat::NamedLock::Acquire(kSingleInstanceLockName);
  if (!lock)
    return 1;
  std::printf("locked\n");
  std::fflush(stdout);
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  return 0;
}
