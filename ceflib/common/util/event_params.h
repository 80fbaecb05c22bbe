// The parameters text of an app event as it is sent: a JSON object without an "os" member
// gets "os":"windows_desktop" added; any other text (not JSON, not an object, nested
// beyond the bound every outside JSON text gets) is sent as it came.
#pragma once

#include <string>

namespace util {

std::string AddOsToEventParams(const std::string& params);

}  // namespace util
