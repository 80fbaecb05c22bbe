// The network client a configuration carries, the response it gives and the body stream.
// The client runs synchronously on a task's thread; the host adapter is the only
// implementation outside tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/net_request.h"
#include "lookkit/foundation/io/streams.h"
#include "lookkit/runtime/object.h"

namespace lookhub::bridge::network {

class ByteReadStream : public core::Object {
 public:
  virtual bool available() = 0;
  virtual void close() = 0;
  // Bytes copied into destination at offset, or -1 when there was nothing to copy.
  virtual int32_t read(tessel::foundation::io::file::Bytes& destination,
                       int32_t offset,
                       int32_t length) = 0;
};

class NetResponse : public core::Object {
 public:
  NetResponse(int64_t contentLength,
              int32_t statusCode,
              std::shared_ptr<ByteReadStream> bodyStream,
              std::optional<std::string> errorMsg)
      : contentLength_(contentLength),
        statusCode_(statusCode),
        bodyStream_(std::move(bodyStream)),
        errorMsg_(std::move(errorMsg)) {}

  int64_t get_contentLength() const { return contentLength_; }
  int32_t get_statusCode() const { return statusCode_; }
  const std::shared_ptr<ByteReadStream>& get_bodyStream() const { return bodyStream_; }
  const std::optional<std::string>& get_errorMsg() const { return errorMsg_; }

 private:
  int64_t contentLength_;
  int32_t statusCode_;
  std::shared_ptr<ByteReadStream> bodyStream_;
  std::optional<std::string> errorMsg_;
};

class INetworkClient : public core::Object {
 public:
  // May give no response; the requests treat that as a failure.
  virtual std::shared_ptr<NetResponse> fetchFromNetwork(const NetRequest& request) = 0;
};

}  // namespace lookhub::bridge::network
