// Value hashes and text forms shared by the records: the 31-multiplier hash over UTF-16
// units (stable across runs and processes), list hashes built from it, and the list text
// form "[a, b]".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lookhub::core {

class Object;

// 31-multiplier hash of the UTF-16 units of |text| (read as UTF-8; a malformed byte counts
// as U+FFFD), in wrapping 32-bit arithmetic.
int32_t stringHash(std::string_view text);
int32_t stringHash(const std::optional<std::string>& text);  // 0 when absent
inline int32_t stringHash(const std::string& text) {
  return stringHash(std::string_view(text));
}

// 1, then 31 × running + hash of each element; 0 for an absent list.
int32_t stringListHash(const std::shared_ptr<std::vector<std::string>>& list);

// Wrapping 31 × a + b.
inline int32_t combineHash(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * 31u + static_cast<uint32_t>(b));
}

// "[a, b]", or "null" for an absent list.
std::string stringListText(const std::shared_ptr<std::vector<std::string>>& list);

// Hash and text form of an object without value equality: they follow its identity. The
// text is the qualified type name, "@" and the identity hash in hex.
int32_t identityHash(const void* object);
std::string identityText(const Object* object);

// Element-wise equality of two string lists; two absent lists are equal.
bool stringListsEqual(const std::shared_ptr<std::vector<std::string>>& a,
                      const std::shared_ptr<std::vector<std::string>>& b);

}  // namespace lookhub::core
