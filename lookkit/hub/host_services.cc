/*
 * Carries lookkit's calls over to the host's plain C functions and brings the answers back. For a
 * network call, the request, the body buffer and the error holder are pinned and cross the C
 * boundary as void pointers; the two callbacks turn these back into objects and fill them while
 * the host function runs. The unzip, monitor and log adapters only convert their arguments.
 */
#include "lookkit/hub/host_services.h"

#include <limits>

#include "lookkit/exec/writable_byte_read_stream.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/hub/native_net_request.h"
#include "lookkit/model/json/json_writer.h"
#include "lookkit/runtime/pinned_reference.h"

namespace lookhub {

using tessel::foundation::io::file::ByteArrayOutputStream;

uint32_t body_callback(const void* data, uint32_t size, uint32_t count, void* context) {
  if (!data)
    return 0;
  // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass the check below.
  const uint64_t bytes = static_cast<uint64_t>(size) * count;
  if (bytes > std::numeric_limits<uint32_t>::max())
    return 0;
  if (!context)
    return static_cast<uint32_t>(bytes);
  auto buffer = core::unpinAs<BodyBuffer>(context);
  if (!buffer)
    return 0;
  ByteArrayOutputStream& out = *buffer->get();
  if (static_cast<uint64_t>(out.get_count()) + bytes > kMaxBodyBytes)
    return 0;
  // The limit of 838860800 is below 2147483647, so the cast to int32_t keeps the value.
  if (bytes)
    out.write(static_cast<const uint8_t*>(data), bytes, 0, static_cast<int32_t>(bytes));
  return static_cast<uint32_t>(bytes);
}

void error_callback(const char* message, void* context) {
  if (!message || !context)
    return;
  if (auto holder = core::unpinAs<ErrorMsgHolder>(context))
    holder->get_errorMsg()->set(std::string(message));
}

BodyBuffer::BodyBuffer() : buffer_(std::make_shared<ByteArrayOutputStream>(32)) {}

std::shared_ptr<bridge::network::NetResponse> HostNetworkClient::fetchFromNetwork(
    const bridge::network::NetRequest& request) {
  void* requestRef = core::pin(std::make_shared<NativeNetRequest>(request.get_url(), 0, nullptr));
  auto body = std::make_shared<BodyBuffer>();
  void* bodyRef = core::pin(body);
  auto errors = std::make_shared<ErrorMsgHolder>();
  void* errorRef = core::pin(errors);
  const int32_t status = function_(requestRef, &body_callback, bodyRef, &error_callback, errorRef);
  // The references may be released only once the host function has returned, since the callbacks
  // use them until then. The local body and errors pointers keep the collected data readable
  // below.
  core::release(bodyRef);
  core::release(requestRef);
  core::release(errorRef);
  const std::shared_ptr<ByteArrayOutputStream>& buffer = body->get();
  return std::make_shared<bridge::network::NetResponse>(
      static_cast<int64_t>(buffer->get_count()), status,
      std::make_shared<WritableByteReadStream>(buffer), errors->get_errorMsg()->get());
}

int32_t HostFileUnzipper::unZip(const std::string& zipPath, const std::string& destination) {
  return function_(zipPath.c_str(), destination.c_str());
}

// Null fields still send an object, an empty one.
void HostMonitorReport::monitorStatusRate(const std::string& service,
                                          int32_t status,
                                          const std::shared_ptr<monitor::MonitorFields>& fields) {
  model::json::JsonWriter writer;
  writer.beginObject();
  if (fields) {
    for (const auto& [key, value] : *fields) {
      writer.key(key);
      writer.writeString(value.value_or("null"));
    }
  }
  writer.endObject();
  // A named local, so that the text outlives the pointer handed to the host.
  const std::string json = writer.text();
  function_(service.c_str(), status, json.c_str());
}

void HostLogger::logDebug(const std::string& tag, const std::string& message) {
  function_(tag.c_str(), message.c_str());
}

// Goes through the overload below, so the prefix is added once: tag "Hub" goes out as "Error-Hub".
void HostLogger::logError(const std::string& tag,
                          const std::string& message,
                          const std::exception& exception) {
  logError(tag, message + ", exception: " + tessel::foundation::ErrorText(exception));
}

void HostLogger::logError(const std::string& tag, const std::string& message) {
  const std::string errorTag = "Error-" + tag;
  function_(errorTag.c_str(), message.c_str());
}

}  // namespace lookhub
