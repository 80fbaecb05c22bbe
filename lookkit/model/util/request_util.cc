/*
 * Builds request addresses, masks them for logging and writes id lists as JSON, all by plain
 * string assembly. The two accessors hand out process-wide objects that are created on first use.
 */
#include "lookkit/model/util/request_util.h"

namespace lookhub::util {

std::string NetworkUtils::buildRequestUrl(const RequestParams& params, const std::string& address) {
  if (params.empty())
    return address;
  std::string url = address + "?";
  bool first = true;
  params.forEach([&](const std::string& key, const std::optional<std::string>& value) {
    if (key.empty() || !value || value->empty())
      return;
    if (!first)
      url += "&";
    // Cleared only when a pair is written, so skipped leading entries leave no stray "&". If all
    // are skipped, the address still ends in "?".
    first = false;
    url += key + "=" + *value;
  });
  return url;
}

std::string NetworkUtils::maskForLog(const std::string& url) {
  static const std::string kKey = "access_key=";
  const size_t query = url.find('?');
  if (query == std::string::npos)
    return url;
  std::string out = url.substr(0, query + 1);
  size_t start = query + 1;
  while (start <= url.size()) {
    size_t end = url.find('&', start);
    if (end == std::string::npos)
      end = url.size();
    const std::string pair = url.substr(start, end - start);
    // The key must start the pair: "h?a=1&access_key=k" becomes "h?a=1&access_key=***", while
    // "my_access_key=k" stays readable.
    out += pair.compare(0, kKey.size(), kKey) == 0 ? kKey + "***" : pair;
    if (end == url.size())
      break;
    out += "&";
    start = end + 1;
  }
  return out;
}

// An empty text becomes "/".
std::string joinUrlSeparator(const std::string& text) {
  return !text.empty() && text.back() == '/' ? text : text + "/";
}

TaskUtil& TaskUtil::getInstance() {
  // Not deleted, so it stays usable while other static objects are destroyed at exit.
  static TaskUtil* instance = new TaskUtil();
  return *instance;
}

const std::string& get_TAG() {
  static const std::string tag = "look_hub";
  return tag;
}

std::string toJsonIdArray(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i)
      text += ",";
    text += "\"";
    for (char c : ids[i]) {
      if (c == '"' || c == '\\')
        text += '\\';
      text += c;
    }
    text += "\"";
  }
  return text + "]";
}

}  // namespace lookhub::util
