// The request a task hands to the network client: its URL with the query string, method,
// headers, parameters and content type. Built and read on one task thread.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/runtime/object.h"

namespace lookhub::bridge::network {

// The entry's index is the request method the host sees.
enum class HTTPMethod : int32_t { GET = 0, POST = 1 };

inline std::array<HTTPMethod, 2> HTTPMethodValues() {
  return {HTTPMethod::GET, HTTPMethod::POST};
}

class NetRequest : public core::Object {
 public:
  // Header names to values; parameters are sent as text values.
  using TextMap = std::map<std::string, std::string>;
  static constexpr const char* DEFAULT_CONTENT_TYPE = "application/x-www-form-urlencoded";

  explicit NetRequest(std::string url,
                      std::optional<HTTPMethod> method = HTTPMethod::GET,
                      std::shared_ptr<TextMap> headers = nullptr,
                      std::shared_ptr<TextMap> params = nullptr,
                      std::optional<std::string> contentType = std::string(DEFAULT_CONTENT_TYPE))
      : url_(std::move(url)),
        method_(method),
        headers_(std::move(headers)),
        params_(std::move(params)),
        contentType_(std::move(contentType)) {}

  const std::string& get_url() const { return url_; }
  const std::optional<HTTPMethod>& get_method() const { return method_; }
  const std::shared_ptr<TextMap>& get_headers() const { return headers_; }
  const std::shared_ptr<TextMap>& get_params() const { return params_; }
  const std::optional<std::string>& get_contentType() const { return contentType_; }

 private:
  std::string url_;
  std::optional<HTTPMethod> method_;
  std::shared_ptr<TextMap> headers_;
  std::shared_ptr<TextMap> params_;
  std::optional<std::string> contentType_;
};

}  // namespace lookhub::bridge::network
