// Skips a test when /dev/shm (often 64 MB in containers) cannot hold what it needs:
// tmpfs takes a segment without complaint and fails writes into it with SIGBUS later.
#pragma once

#include <gtest/gtest.h>

#include "base/os/queue_registry.h"

#define VELA_SKIP_WITHOUT_SHM_BYTES(bytes)                                              \
  do {                                                                                  \
    unsigned long long need = (bytes);                                                  \
    unsigned long long free_bytes = plat::SharedMemoryFreeBytes();                      \
    if (free_bytes < need)                                                              \
      GTEST_SKIP() << "/dev/shm has " << (free_bytes >> 20) << " MB free; this test's " \
                   << "loopback rooms need " << (need >> 20) << " MB";                  \
  } while (0)
