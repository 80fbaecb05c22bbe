// Which frames get the native objects that pagehost mounts in their script contexts:
// "coursehttp"/"coursehttps" pages, file:// pages under the program folder, https pages of
// a configured bridge host or one of its subdomains, and loopback pages when the test
// switch allows them (include/cefshim/browser_options.h sets the last two).
#pragma once

#include <QUrl>
#include <string>
#include <vector>

namespace cefshim {

struct BridgePolicy {
  std::vector<std::string> hosts;  // lower case
  bool allow_loopback = false;
  std::string program_dir;  // no trailing "/"
};

// The policy as configured now (any thread).
BridgePolicy CurrentBridgePolicy();

// Whether a frame whose security origin is |origin| and whose document is |page_url| may
// mount. The scheme and host come from the origin (the browser's word); the page's URL
// only gives the path of a file:// document.
bool BridgeAllowed(const BridgePolicy& policy, const QUrl& origin, const QUrl& page_url);

}  // namespace cefshim
