// The failure kinds of the effect platform. The caches, the file downloads and the network
// tasks raise them when one step of a request fails; the failure record
// (lookkit/model/exception_result.h) turns each kind into the code and message a caller's
// onFail receives, so callers tell them apart by their exact type. A message may be absent.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "lookkit/foundation/errors.h"

namespace lookhub::exception {

using Message = std::optional<std::string>;

// A network fetch produced no usable answer.
class NetException : public tessel::foundation::Exception {
 public:
  explicit NetException(int32_t status_code, Message message = std::nullopt)
      : Exception(std::move(message), nullptr), status_code_(status_code) {}
  int32_t get_status_code() const { return status_code_; }
  void set_status_code(int32_t value) { status_code_ = value; }

 private:
  int32_t status_code_;
};

// The effect service answered with a non-zero status code.
class StatusCodeException : public tessel::foundation::Exception {
 public:
  explicit StatusCodeException(int32_t statusCode, Message message = std::nullopt)
      : Exception(std::move(message), nullptr), statusCode_(statusCode) {}
  int32_t get_statusCode() const { return statusCode_; }
  void set_statusCode(int32_t value) { statusCode_ = value; }

 private:
  int32_t statusCode_;
};

// A response could not be turned into its record.
class JsonException : public tessel::foundation::Exception {
 public:
  explicit JsonException(Message message = std::nullopt) : Exception(std::move(message), nullptr) {}
};

// Bytes written to the disk did not have the expected MD5 digest.
class MD5Exception : public tessel::foundation::Exception {
 public:
  explicit MD5Exception(Message message = std::nullopt) : Exception(std::move(message), nullptr) {}
};

// An archive could not be unpacked.
class UnzipException : public tessel::foundation::Exception {
 public:
  explicit UnzipException(Message message = std::nullopt)
      : Exception(std::move(message), nullptr) {}
  // Keeps the cause; the message is the cause's text form (absent without a cause).
  explicit UnzipException(std::exception_ptr cause);
};

// A download was started without a usable URL.
class UrlNotExistException : public tessel::foundation::Exception {
 public:
  explicit UrlNotExistException(Message message = std::nullopt)
      : Exception(std::move(message), nullptr) {}
};

// A cache entry could not be written because a writer already holds it.
class CurrentEditingException : public tessel::foundation::Exception {
 public:
  explicit CurrentEditingException(Message message = std::nullopt)
      : Exception(std::move(message), nullptr) {}
};

}  // namespace lookhub::exception
