// A stand-in for a hung start of the main program: it is named like the program, takes the
// instance lock, says "locked" on stdout and then waits, showing no window, until it is
// killed.
#include <unistd.h>

#include <cstdio>

#include "app/single_instance.h"
#include "platform/os/named_lock.h"

int main() {
  auto lock = plat::NamedLock::Acquire(kSingleInstanceLockName);
  if (!lock)
    return 1;
  std::printf("locked\n");
  std::fflush(stdout);
  for (;;)
    pause();
}
