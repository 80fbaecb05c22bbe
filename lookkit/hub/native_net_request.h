// NativeNetRequest: the request record handed to the host's network function: the complete
// URL, the method's index (0 GET, 1 POST) and the headers, which may be absent. The host
// reads it through its accessors while its network function runs. Immutable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/runtime/host_objects.h"

namespace lookhub {

class NativeNetRequest : public core::Object {
 public:
  class HeaderMap : public core::Object {
   public:
    HeaderMap(std::string key, std::string value)
        : key_(std::move(key)), value_(std::move(value)) {}
    const std::string& get_key() const { return key_; }
    const std::string& get_value() const { return value_; }
    const std::string& component1() const { return key_; }
    const std::string& component2() const { return value_; }
    std::shared_ptr<HeaderMap> copy(std::optional<std::string> key = std::nullopt,
                                    std::optional<std::string> value = std::nullopt) const;
    bool equals(const core::Object* other) const;
    int32_t hashCode() const;
    std::string toString() const;

   private:
    std::string key_;
    std::string value_;
  };
  using Headers = core::ArrayListObject<std::shared_ptr<HeaderMap>>;

  NativeNetRequest(std::string url, int32_t method, std::shared_ptr<Headers> headers)
      : url_(std::move(url)), method_(method), headers_(std::move(headers)) {}

  const std::string& get_url() const { return url_; }
  int32_t get_method() const { return method_; }
  const std::shared_ptr<Headers>& get_headers() const { return headers_; }
  const std::string& component1() const { return url_; }
  int32_t component2() const { return method_; }
  const std::shared_ptr<Headers>& component3() const { return headers_; }
  // A new request with the given values; the header list is the one given, not a copy.
  std::shared_ptr<NativeNetRequest> copy(std::string url,
                                         int32_t method,
                                         std::shared_ptr<Headers> headers) const;
  bool equals(const core::Object* other) const;
  int32_t hashCode() const;
  std::string toString() const;

 private:
  std::string url_;
  int32_t method_;
  std::shared_ptr<Headers> headers_;
};

}  // namespace lookhub
