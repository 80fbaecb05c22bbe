/*
 * Reads a version server's JSON reply into an UpdateVersionInfo and judges whether the offer in it
 * may be used. Parsing demands the expected members and derives the strategy word from two
 * numbers; the acceptance test then looks at the checksum's form and the download address. The
 * functions share no state, and those with an output parameter write it only when they return
 * true.
 */
#include "ceflib/common/browser/update/update_version_info.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "base/common/text.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/text_time.h"

namespace update {
namespace {

// The host of an http(s) address, without user information or port, lower case.
std::string HostOf(const std::string& url, size_t scheme_end) {
  // scheme_end is the index of the scheme's colon, 5 for https and 4 for http; adding 3 skips
  // "://".
  size_t start = scheme_end + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  // User information goes before the port is cut, because it may hold a colon itself:
  // "u:p@Host:8080" becomes "Host:8080", then "host".
  size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority.erase(0, at + 1);
  // A bracketed IPv6 address contains colons, so it is cut after the bracket: "[::1]:80" gives
  // "[::1]". Without a closing bracket, npos + 1 wraps to 0 and the host is empty.
  if (!authority.empty() && authority[0] == '[')
    return plat::Lower(authority.substr(0, authority.find(']') + 1));
  return plat::Lower(authority.substr(0, authority.find(':')));
}

}  // namespace

bool ParseVersionReply(const std::string& body, UpdateVersionInfo* info) {
  Json::Value root;
  if (!util::ParseJsonObject(body, &root))
    return false;
  for (const char* key : {"code", "message", "data"}) {
    if (!root.isMember(key))
      return false;
  }
  const Json::Value& data = root["data"];
  if (!data.isObject())
    return false;
  UpdateVersionInfo parsed;
  parsed.code = util::JsonInt(root, "code");
  parsed.message = util::JsonString(root, "message");
  // An empty data object means there is no newer version; only code, message and latest are
  // filled.
  if (data.empty()) {
    parsed.latest = true;
    *info = parsed;
    return true;
  }
  // pre_download is not required here, so a reply without it still parses.
  for (const char* key : {"tip_version_name", "whats_new", "force_update", "download_url", "md5"}) {
    if (!data.isMember(key))
      return false;
  }
  parsed.version = util::JsonString(data, "tip_version_name");
  parsed.whats_new = util::JsonString(data, "whats_new");
  parsed.download_url = util::JsonString(data, "download_url");
  parsed.md5 = util::JsonString(data, "md5");
  parsed.strategy =
      StrategyFor(util::JsonInt(data, "force_update"), util::JsonInt(data, "pre_download"));
  *info = parsed;
  return true;
}

// As (force_update, pre_download): (0,0) gives "promot", (1,0) "silent", (0,1) "force" and (1,1)
// "silent_icon".
std::string StrategyFor(int32_t force_update, int32_t pre_download) {
  if (pre_download != 0)
    return force_update != 0 ? "silent_icon" : "force";
  return force_update != 0 ? "silent" : "promot";
}

// "1.2.3" gives 100 + 20 + 3 = 123. Parts after the third are ignored; with fewer than three, code
// stays untouched.
bool VersionCode(const std::string& version, int64_t* code) {
  std::vector<std::string> parts = util::SplitString(version, ".");
  if (parts.size() < 3)
    return false;
  *code = static_cast<int64_t>(std::atoi(parts[0].c_str())) * 100 +
          static_cast<int64_t>(std::atoi(parts[1].c_str())) * 10 + std::atoi(parts[2].c_str());
  return true;
}

bool IsAcceptableOffer(const UpdateVersionInfo& info, const std::string& test_host) {
  if (info.md5.size() != 32)
    return false;
  for (char c : info.md5) {
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
  }
  const std::string url = plat::Lower(info.download_url.substr(0, 8));
  if (url.rfind("https://", 0) == 0)
    return !HostOf(info.download_url, 5).empty();
  // Plain http passes only for the given test host. HostOf drops the port, so test_host must be
  // given without one.
  if (url.rfind("http://", 0) == 0 && !test_host.empty())
    return HostOf(info.download_url, 4) == plat::Lower(test_host);
  return false;
}

}  // namespace update
