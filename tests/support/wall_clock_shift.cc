/*
 * Defines the C library's wall-clock functions in the program itself and adds a process-wide
 * offset to their results. gettimeofday and time go through the clock_gettime defined here, so the
 * shift is applied in one place. The offset is atomic, so it can be set while other threads read
 * the clock.
 */
#include "tests/support/wall_clock_shift.h"

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace {

std::atomic<int64_t> g_shift_ns{0};

using ClockGettime = int (*)(clockid_t, struct timespec*);

ClockGettime RealClockGettime() {
  // RTLD_NEXT skips this program's own definition, which would otherwise call itself without end.
  static const ClockGettime real =
      reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

void Shift(struct timespec* when, int64_t shift_ns) {
  int64_t ns = static_cast<int64_t>(when->tv_sec) * 1000000000 + when->tv_nsec + shift_ns;
  when->tv_sec = static_cast<time_t>(ns / 1000000000);
  when->tv_nsec = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1.5 s
  // gives -1 and -500000000, corrected to -2 and 500000000.
  if (when->tv_nsec < 0) {
    when->tv_nsec += 1000000000;
    --when->tv_sec;
  }
}

int UnshiftedRealtime(struct timespec* now) {
  return RealClockGettime()(CLOCK_REALTIME, now);
}

}  // namespace

// The process's definitions come first in symbol lookup, so the libraries' calls land here.
extern "C" int clock_gettime(clockid_t clock, struct timespec* now) noexcept {
  const int result = RealClockGettime()(clock, now);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
    Shift(now, g_shift_ns.load());
  return result;
}

extern "C" int gettimeofday(struct timeval* tv, void* zone) noexcept {
  (void)zone;
  struct timespec now;
  const int result = clock_gettime(CLOCK_REALTIME, &now);
  tv->tv_sec = now.tv_sec;
  tv->tv_usec = static_cast<suseconds_t>(now.tv_nsec / 1000);
  return result;
}

extern "C" time_t time(time_t* out) noexcept {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (out)
    *out = now.tv_sec;
  return now.tv_sec;
}

namespace testsupport {

void ShiftWallClockMs(int64_t milliseconds) {
  g_shift_ns = milliseconds * 1000000;
}

int64_t UnshiftedWallClockMs() {
  struct timespec now;
  UnshiftedRealtime(&now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace testsupport
