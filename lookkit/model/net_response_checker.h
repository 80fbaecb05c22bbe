// NetResponseChecker: the base of every response envelope of the effect service. A task
// reads an answer into its envelope, fails at once on a non-zero status code, and takes its
// result when checkValue() passes. Each envelope also offers getResponseData(), typed by its
// payload; hasResponseData() says whether that payload is present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lookkit/runtime/object.h"

namespace lookhub::model {

class NetResponseChecker : public core::Object {
 public:
  virtual std::optional<std::string> getResponseMessage() const = 0;
  virtual int32_t getStatusCode() const = 0;
  virtual bool hasResponseData() const = 0;
  // True when the payload can be used; by default, when there is one.
  virtual bool checkValue() const { return hasResponseData(); }
};

}  // namespace lookhub::model
