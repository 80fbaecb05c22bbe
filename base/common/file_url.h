// The file URL of a local path, for pages the client opens from its own folders.
#pragma once

#include <string>

namespace plat {

// "file://" followed by the absolute |path| with the bytes that would end or change a URL's
// path percent-encoded: '%' (it would start an escape), '#' (a fragment), '?' (a query) and
// '\' (read as '/' by the browser engine), and control characters. Every other byte stays as
// it is, blanks and UTF-8 included, which the engine's URL reading takes as they are.
std::string FileUrl(const std::string& path);

}  // namespace plat
