// UrlModelWithPrefix: URL prefixes to try in order, paired with one relative uri. It has no
// JSON form; the resource-list download builds one per resource.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lookkit/model/records.h"
#include "lookkit/runtime/object.h"

namespace lookhub::model {

class UrlModelWithPrefix final : public core::Object {
 public:
  UrlModelWithPrefix(StringListRef url_prefix, std::optional<std::string> uri)
      : url_prefix_(std::move(url_prefix)), uri_(std::move(uri)) {}

  const StringListRef& get_url_prefix() const { return url_prefix_; }
  const std::optional<std::string>& get_uri() const { return uri_; }
  void set_uri(std::optional<std::string> uri) { uri_ = std::move(uri); }

  const StringListRef& component1() const { return url_prefix_; }
  const std::optional<std::string>& component2() const { return uri_; }
  std::shared_ptr<UrlModelWithPrefix> copy(StringListRef url_prefix,
                                           std::optional<std::string> uri) const;

  bool equals(const core::Object* other) const;
  int32_t hashCode() const;
  std::string toString() const;

 private:
  const StringListRef url_prefix_;
  std::optional<std::string> uri_;
};

}  // namespace lookhub::model
