// The keys and values the killed-writer test's child process commits, so that the test
// can check what it finds after reopening the cache.
#pragma once

#include <string>

namespace journalchild {

inline std::string KeyOf(int index) {
  return "k" + std::to_string(index);
}

// 1 to 16 KiB, so that a kill often lands inside a value's bytes.
inline std::string ValueOf(int index) {
  const size_t length = 1024 * (1 + static_cast<size_t>(index % 16));
  std::string value(length, static_cast<char>('a' + index % 26));
  return value + "#" + std::to_string(index);
}

}  // namespace journalchild
