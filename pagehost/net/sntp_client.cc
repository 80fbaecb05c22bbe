#include "pagehost/net/sntp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace sntp {
namespace {

constexpr uint64_t kNtpToUnixSeconds = 2208988800ULL;
constexpr size_t kMessageBytes = 48;

// An NTP timestamp (seconds since 1900 and a 32-bit fraction) in 100 ns units since 1970.
int64_t FromNtp(uint32_t seconds, uint32_t fraction) {
  const uint64_t unix_seconds = seconds < kNtpToUnixSeconds ? 0 : seconds - kNtpToUnixSeconds;
  const uint64_t micros = static_cast<uint64_t>(fraction / 4294967.296 * 1000);
  return static_cast<int64_t>(unix_seconds * 10000000 + micros * 10);
}

uint32_t ReadWord(const unsigned char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return ntohl(word);
}

void WriteWord(unsigned char* bytes, uint32_t value) {
  value = htonl(value);
  std::memcpy(bytes, &value, 4);
}

bool IsIpv4Literal(const std::string& host) {
  struct in_addr address;
  int parts = 0;
  for (char c : host) {
    if (c == '.')
      ++parts;
    else if (c < '0' || c > '9')
      return false;
  }
  return parts == 3 && inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The monotonic clock in 100 ns units: it times the round trip, which a step of the system
// clock while the request is out must not lengthen or shorten.
int64_t MonotonicHundredNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

// One exchange with one address. 0 with the server's receive and transmit times and the
// round trip set, else an error.
int32_t Exchange(const std::string& address,
                 uint16_t port,
                 int32_t timeout_ms,
                 int64_t server_times[2],
                 int64_t* round_trip) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  struct timeval timeout;
  timeout.tv_sec = timeout_ms / 1000;
  timeout.tv_usec = (timeout_ms % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

  struct sockaddr_in server = {};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &server.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<struct sockaddr*>(&server), sizeof(server)) != 0) {
    const int32_t error = errno ? errno : -1;
    close(fd);
    return error;
  }

  unsigned char request[kMessageBytes] = {};
  request[0] = 0x1B;  // leap 0, version 3, mode 3 (client)
  request[1] = 0;
  request[2] = 4;
  request[3] = 0xFA;
  WriteWord(request + 4, 0x10000);
  WriteWord(request + 8, 0x10000);
  const uint64_t micros = static_cast<uint64_t>(NowHundredNs() / 10);
  WriteWord(request + 24, static_cast<uint32_t>(micros / 1000000 + kNtpToUnixSeconds));
  WriteWord(request + 28, static_cast<uint32_t>((micros % 1000000) / 1000 * 4294967.296));

  int32_t result = 0;
  unsigned char reply[kMessageBytes + 1];
  const int64_t sent = MonotonicHundredNs();
  if (send(fd, request, sizeof(request), 0) != static_cast<ssize_t>(sizeof(request))) {
    result = errno ? errno : -1;
  } else {
    const ssize_t length = recv(fd, reply, sizeof(reply), 0);
    if (length < 0) {
      result = errno;
    } else if (length != static_cast<ssize_t>(kMessageBytes)) {
      result = -1;
    } else {
      *round_trip = MonotonicHundredNs() - sent;
      const int mode = reply[0] & 0x07;
      const int stratum = reply[1];
      const uint32_t transmit_seconds = ReadWord(reply + 40);
      const uint32_t transmit_fraction = ReadWord(reply + 44);
      if (mode != 4 || stratum < 1 || stratum > 15 ||
          (transmit_seconds == 0 && transmit_fraction == 0)) {
        result = -1;
      } else {
        server_times[0] = FromNtp(ReadWord(reply + 32), ReadWord(reply + 36));
        server_times[1] = FromNtp(transmit_seconds, transmit_fraction);
      }
    }
  }
  close(fd);
  return result;
}

}  // namespace

int64_t NowHundredNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 1000 * 10;
}

int32_t Query(const std::string& host,
              uint16_t port,
              int32_t timeout_ms,
              int32_t max_delay_ms,
              int64_t* corrected_time) {
  if (host.empty() || timeout_ms <= 0 || !corrected_time)
    return -1;

  std::vector<std::string> addresses;
  if (IsIpv4Literal(host)) {
    addresses.push_back(host);
  } else {
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0)
      return error;
    for (struct addrinfo* entry = found; entry; entry = entry->ai_next) {
      char text[INET_ADDRSTRLEN] = {};
      auto* address = reinterpret_cast<struct sockaddr_in*>(entry->ai_addr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
        addresses.push_back(text);
    }
    freeaddrinfo(found);
    if (addresses.empty())
      return -3;
  }

  int32_t result = -1;
  for (const std::string& address : addresses) {
    int64_t server_times[2] = {};
    int64_t round_trip = 0;
    result = Exchange(address, port, timeout_ms, server_times, &round_trip);
    if (result != 0)
      continue;
    // The usual (T4 - T1) - (T3 - T2) with the client's part timed on the monotonic clock,
    // and T4 + ((T2 - T1) + (T3 - T4)) / 2, which is the server's transmit time plus half
    // the delay: neither depends on the system clock, so a step of it during the exchange
    // neither fails the query nor moves the answer.
    const int64_t delay = round_trip - (server_times[1] - server_times[0]);
    if (delay < 0 || delay > static_cast<int64_t>(UINT32_MAX) ||
        delay > static_cast<int64_t>(max_delay_ms) * 10000)
      return -1;
    *corrected_time = server_times[1] + delay / 2;
    return 0;
  }
  return result;
}

}  // namespace sntp
