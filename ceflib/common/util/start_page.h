// The start page: the address the browser host opens when nothing more specific is asked
// for. Decided in this order: an address the shell asked the program to open, the cloud
// settings' gray-network domain (only an https URL whose host config.json lists in
// "start_page_hosts": the start page gets every native service), config.json's "url", and
// the bundled page when "url" is "test". Callable from any thread.
#pragma once

#include <string>
#include <vector>

class ConfigCloud;

namespace util {

void SetShellOpenUrl(const std::string& url);
std::string GetShellOpenUrl();

std::string GetDefaultUrl();
// The same decision over the given cloud settings (the process's own by default).
std::string GetDefaultUrl(const ConfigCloud& cloud);

// Whether a start page proposed by the cloud settings may be used: an https URL whose host
// is one of the configured start-page hosts (compared without case).
bool IsAllowedCloudStartPage(const std::string& url);

// The https hosts whose pages (and those of their subdomains) get PCBridge: config.json's
// "bridge_hosts", or, when it lists none, the host of the configured start page ("url").
// Empty when neither names a host.
std::vector<std::string> GetBridgeHosts();

}  // namespace util
