/*
 * Small helpers for building request addresses, with a process-wide TaskUtil and the shared log
 * tag.
 */
#include "lookkit/storage/util/request_util.h"

namespace lookhub::util {

std::string NetworkUtils::buildRequestUrl(const RequestParams& params, const std::string& address) {
  if (params.empty())
    return address;
  std::string url = address + "?";
  bool first = true;
  params.forEach([&](const std::string& key, const std::optional<std::string>& value) {
    // Skipped pairs leave first untouched, so no stray "&" appears: a=1, b empty, c=3 visited in
    // that order give "?a=1&c=3".
    if (key.empty() || !value || value->empty())
      return;
    if (!first)
      url += "&";
    first = false;
    url += key + "=" + *value;
  });
  return url;
}

std::string joinUrlSeparator(const std::string& text) {
  // An empty text becomes "/".
  return !text.empty() && text.back() == '/' ? text : text + "/";
}

TaskUtil& TaskUtil::getInstance() {
  static TaskUtil* instance = new TaskUtil();
  return *instance;
}

const std::string& get_TAG() {
  static const std::string tag = "look_hub";
  return tag;
}

}  // namespace lookhub::util
