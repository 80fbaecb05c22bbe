// The parts of a URL that the TLS rule compares, parsed by libcurl's URL parser so that
// every client reads a URL the way its transfer will ("https://user@host:8443/x" names
// "host", port 8443).
#pragma once

#include <string>

namespace plat {

// The host part of a URL ("https://User@Host:8443/x" -> "host"), lower case; an IPv6
// literal without its brackets. Empty when the URL cannot be parsed.
std::string UrlHost(const std::string& url);
// The port of a URL, its scheme's default when it names none; 0 when it cannot be parsed.
int UrlPort(const std::string& url);

}  // namespace plat
