// Helpers shared by the reporter tests: percent-decoding of a query value, splitting a
// query into its members in order, and waiting with a bounded deadline.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace reporters_test {

// Two hex digits must follow a '%' that has two characters behind it, as std::stoi throws when it
// can read no number there. A shorter tail is copied as it stands: "a%2" stays "a%2".
inline std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

inline std::vector<std::pair<std::string, std::string>> SplitQuery(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // The bound is <= so that a trailing '&' or an empty query still yields a member, with empty
  // name and value.
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos)
      amp = query.size();
    std::string member = query.substr(pos, amp - pos);
    size_t eq = member.find('=');
    out.emplace_back(member.substr(0, eq), eq == std::string::npos ? "" : member.substr(eq + 1));
    pos = amp + 1;
  }
  return out;
}

// The first member of that name wins; a missing key and an empty value both give an empty string.
inline std::string QueryValue(const std::string& query, const std::string& key) {
  for (const auto& [k, v] : SplitQuery(query)) {
    if (k == key)
      return v;
  }
  return std::string();
}

inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check, so a condition met during the final sleep still counts.
  return done();
}

}  // namespace reporters_test
