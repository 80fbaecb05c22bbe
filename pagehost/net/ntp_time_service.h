// NtpTimeService: a network-corrected wall clock. The first request asks a list of NTP
// servers in parallel on "time_service_loop"; the first good answer fixes an offset between
// server time and the tick counter, and from then on the corrected time is the tick count
// plus that offset.
//
// Bounds, whatever the page asks: at most kMaxServers distinct servers per synchronisation
// (the rest are ignored and logged), on a loop of at most that many threads (made for the
// first synchronisation's server count and kept); each server's time-out is at most
// kMaxTimeoutMs. A loop whose threads cannot be created fails the request with -1.
//
// Requests that arrive while no offset is known start or join a synchronisation and are
// answered later through TimeServiceCallback: every receiver that waits is answered once
// with the result (the time, or -1 when every server failed). Receivers are held by strong
// references until answered.
//
// States: -2 never synchronised, 0 running, 1 offset known, -1 last synchronisation failed
// (the next request starts a new one).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/girder/event_loop.h"

class TimeServiceCallback {
 public:
  virtual ~TimeServiceCallback() = default;
  // Milliseconds since 1970-01-01 UTC, or -1 when every server failed.
  virtual void OnNtpTime(int64_t time) = 0;
};

class NtpTimeService {
 public:
  // The process's service, created on first use.
  static NtpTimeService& Instance();

  static constexpr size_t kMaxServers = 16;
  static constexpr int32_t kMaxTimeoutMs = 30000;

  // port: the servers' port (123 in production; tests run their own responder).
  // max_timeout_ms: the time-out bound (tests lower it).
  explicit NtpTimeService(uint16_t port = 123, int32_t max_timeout_ms = kMaxTimeoutMs);
  ~NtpTimeService();

  NtpTimeService(const NtpTimeService&) = delete;
  NtpTimeService& operator=(const NtpTimeService&) = delete;

  // The servers asked when a caller names none. Without them the configured "ntp_servers"
  // are asked, and without those eight public pools.
  void SetDefaultServers(const std::vector<std::string>& servers);

  // The corrected time when known; 0 when a synchronisation was started or is running (the
  // receiver is answered later); -1 when the worker loop cannot be created.
  int64_t GetNtpTime(const std::vector<std::string>& servers,
                     int32_t timeout_ms,
                     int32_t max_delay_ms,
                     const std::shared_ptr<TimeServiceCallback>& receiver);

  int32_t state() const;

 private:
  void Query(const std::string& server, int32_t timeout_ms, int32_t max_delay_ms);
  void AnswerAll(int64_t time, std::vector<std::shared_ptr<TimeServiceCallback>>& receivers);

  const uint16_t port_;
  const int32_t max_timeout_ms_;
  mutable std::mutex mutex_;
  std::vector<std::string> default_servers_;
  int32_t state_ = -2;
  uint32_t finished_ = 0;
  uint32_t server_count_ = 0;
  int64_t offset_ = 0;
  std::vector<std::shared_ptr<TimeServiceCallback>> waiting_;
  std::unique_ptr<girder::EventLoop> loop_;
};

// Milliseconds since the machine started (CLOCK_BOOTTIME).
int64_t GetSysBootTimeMs();

// The process-wide entry point (NtpTimeService::Instance()).
int64_t GetNtpTime(const std::vector<std::string>& servers,
                   int32_t timeout_ms,
                   int32_t max_delay_ms,
                   const std::shared_ptr<TimeServiceCallback>& receiver);
