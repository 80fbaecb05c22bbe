// ExceptionResult: the one failure record of the effect platform. A failing operation builds
// one and hands it to the failure callback of the caller's listener; the code and message
// come from a bare code (through ErrorConstants::APIErrorHandle) or from the exception that
// caused the failure, by its exact type. Mutable, not synchronised; built on the thread that
// failed and handed to one consumer.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "lookkit/runtime/object.h"

namespace lookhub::model {

class ExceptionResult : public core::Object {
 public:
  using Text = std::optional<std::string>;

  // Running out of memory is fatal, not a failure to report: an exception that holds
  // std::bad_alloc is thrown again from these two instead of becoming a record.
  explicit ExceptionResult(std::exception_ptr exception);
  ExceptionResult(std::exception_ptr exception, Text requestUrl, Text selectedHost, Text remoteIp);
  explicit ExceptionResult(int32_t code);
  // The message comes from the code, never from the exception.
  ExceptionResult(int32_t code, std::exception_ptr exception);

  int32_t get_errorCode() const { return errorCode_; }
  void set_errorCode(int32_t code) { errorCode_ = code; }
  const Text& get_msg() const { return msg_; }
  void set_msg(Text msg) { msg_ = std::move(msg); }
  const std::exception_ptr& getException() const { return exception_; }
  // Leaves the code and message as they are.
  void setException(std::exception_ptr exception) { exception_ = std::move(exception); }
  void setTrackParams(Text requestUrl, Text selectedHost, Text remoteIp);

  std::string toString() const;

 private:
  int32_t errorCode_;
  Text msg_;
  std::exception_ptr exception_;
  Text requestUrl_;
  Text selectedHost_;
  Text remoteIp_;
};

}  // namespace lookhub::model
