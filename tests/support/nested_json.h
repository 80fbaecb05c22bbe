// JSON text nested many levels deep, for tests of the readers that must bound nesting.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// |depth| arrays, each inside the last: "[[...]]".
inline std::string NestedArrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace testsupport
