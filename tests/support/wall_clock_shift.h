// Moves this process's wall clock without touching the machine's: a program linked with
// tutorly_wall_clock_shift sees clock_gettime(CLOCK_REALTIME and CLOCK_REALTIME_COARSE),
// gettimeofday and time shifted by the amount set here, also inside the libraries it loads
// (std::chrono::system_clock, QDateTime). The monotonic and boot clocks are left as they
// are, as when an NTP correction or a user steps the clock of a running machine.
#pragma once

#include <cstdint>

namespace testsupport {

// Every later wall-clock reading is |milliseconds| later (earlier when negative) than the
// machine's. 0 ends the shift. Any thread.
void ShiftWallClockMs(int64_t milliseconds);

// The machine's own wall clock in milliseconds since 1970, whatever the shift.
int64_t UnshiftedWallClockMs();

}  // namespace testsupport
