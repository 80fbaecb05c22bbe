// The four services a host gives lookkit as plain C functions (network, unzip, monitor and
// log), the two callbacks its network function answers through, and the adapters that turn
// each function into the interface lookkit's tasks use. NativeLookHub's setters install the
// adapters. The network and unzip functions are called synchronously on task threads,
// possibly several at once; the monitor and log functions on whatever thread reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/file_unzipper.h"
#include "lookkit/exec/monitor_report.h"
#include "lookkit/exec/network_client.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/foundation/io/streams.h"
#include "lookkit/foundation/logger/logger.h"

extern "C" {
// Takes |size| × |count| bytes of the body; returns the bytes taken (fewer aborts the call).
typedef uint32_t (*lookkit_body_callback)(const void* data,
                                          uint32_t size,
                                          uint32_t count,
                                          void* context);
typedef void (*lookkit_error_callback)(const char* message, void* context);
// Performs |request| (a pinned NativeNetRequest), streams the body into |body| and reports a
// transport error through |error| (the last one wins); returns the HTTP status.
typedef int32_t (*lookkit_network_function)(void* request,
                                            lookkit_body_callback body,
                                            void* bodyContext,
                                            lookkit_error_callback error,
                                            void* errorContext);
// 0 on success.
typedef int32_t (*lookkit_unzip_function)(const char* zipPath, const char* destination);
typedef void (*lookkit_monitor_function)(const char* service, int32_t status, const char* json);
typedef void (*lookkit_logger_function)(const char* tag, const char* message);
}

namespace lookhub {

// The most body bytes one network call keeps: the effect cache's limit.
constexpr uint64_t kMaxBodyBytes = 838860800;

// The body callback handed to the host: appends the chunk to the call's buffer. Null data
// takes nothing (0). A chunk whose size × count does not fit 32 bits, or that would grow the
// buffer past kMaxBodyBytes, takes nothing (0), which tells the host to stop. A null context
// takes the whole count and keeps nothing.
uint32_t body_callback(const void* data, uint32_t size, uint32_t count, void* context);
// The error callback handed to the host: keeps the message for the call (the last one wins).
void error_callback(const char* message, void* context);

// The error text of one network call.
class ErrorMsgHolder : public core::Object {
 public:
  using Holder = tessel::foundation::concurrent::SharedReference<std::optional<std::string>>;
  const std::shared_ptr<Holder>& get_errorMsg() const { return errorMsg_; }

 private:
  std::shared_ptr<Holder> errorMsg_ = std::make_shared<Holder>();
};

// The body buffer of one network call, as the body callback's context.
class BodyBuffer : public core::Object {
 public:
  BodyBuffer();
  const std::shared_ptr<tessel::foundation::io::file::ByteArrayOutputStream>& get() const {
    return buffer_;
  }

 private:
  std::shared_ptr<tessel::foundation::io::file::ByteArrayOutputStream> buffer_;
};

class HostNetworkClient : public bridge::network::INetworkClient {
 public:
  explicit HostNetworkClient(lookkit_network_function function) : function_(function) {}
  // The host sees the URL and method 0 whatever the task built; the response is never null.
  std::shared_ptr<bridge::network::NetResponse> fetchFromNetwork(
      const bridge::network::NetRequest& request) override;

 private:
  lookkit_network_function function_;
};

class HostFileUnzipper : public bridge::IFileUnzipper {
 public:
  explicit HostFileUnzipper(lookkit_unzip_function function) : function_(function) {}
  int32_t unZip(const std::string& zipPath, const std::string& destination) override;

 private:
  lookkit_unzip_function function_;
};

// Sends the fields as one JSON object of strings ("null" for an absent value).
class HostMonitorReport : public monitor::IMonitorReport {
 public:
  explicit HostMonitorReport(lookkit_monitor_function function) : function_(function) {}
  void monitorStatusRate(const std::string& service,
                         int32_t status,
                         const std::shared_ptr<monitor::MonitorFields>& fields) override;

 private:
  lookkit_monitor_function function_;
};

// Error lines go out with "Error-" before the tag, and ", exception: " and the failure's
// text after the message.
class HostLogger : public tessel::foundation::logger::ILogger {
 public:
  explicit HostLogger(lookkit_logger_function function) : function_(function) {}
  bool get_enabled() override { return enabled_.load(); }
  void set_enabled(bool enabled) override { enabled_.store(enabled); }
  void logDebug(const std::string& tag, const std::string& message) override;
  void logError(const std::string& tag,
                const std::string& message,
                const std::exception& exception) override;
  void logError(const std::string& tag, const std::string& message) override;

 private:
  lookkit_logger_function function_;
  std::atomic<bool> enabled_{true};
};

}  // namespace lookhub
