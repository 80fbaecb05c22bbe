// A small SNTP client (one 48-byte request, one 48-byte reply) for the time service. The
// socket is connected to the server, so only datagrams from that address and port are
// read; a reply counts only when it is a server reply (mode 4) from a synchronised server
// (stratum 1-15) with a transmit time. Times are counts of 100 ns since 1970. The round trip
// is timed on the monotonic clock, so the answer does not follow a step of the system clock
// during the exchange.
#pragma once

#include <cstdint>
#include <string>

namespace sntp {

// The system clock in 100 ns units since 1970.
int64_t NowHundredNs();

// Queries host (an IPv4 literal or a name) on port. 0 with *corrected_time (100 ns since
// 1970) set on success; -1 for bad arguments, an unusable reply or a delay over max_delay_ms;
// -3 when the name has no address; a resolver error code or an errno value otherwise
// (EAGAIN on time-out).
int32_t Query(const std::string& host,
              uint16_t port,
              int32_t timeout_ms,
              int32_t max_delay_ms,
              int64_t* corrected_time);

}  // namespace sntp
