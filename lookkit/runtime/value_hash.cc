/*
 * Folds string hashes into list hashes, and derives the hash and text of objects without value
 * equality from their address. Sums run in uint32_t, where overflow wraps, and become int32_t at
 * the end.
 */
#include "lookkit/runtime/value_hash.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "base/common/utf8.h"
#include "lookkit/runtime/object.h"

namespace lookhub::core {

int32_t stringHash(std::string_view text) {
  uint32_t h = 0;
  for (const wchar_t wide : plat::Utf8ToWide(std::string(text))) {
    const auto cp = static_cast<uint32_t>(wide);
    // A code point above U+FFFF counts as two surrogates: U+1F600 gives v = 0xF600, hence the
    // units 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      const uint32_t v = cp - 0x10000;
      h = h * 31u + (0xD800u + (v >> 10));
      h = h * 31u + (0xDC00u + (v & 0x3FF));
    } else {
      h = h * 31u + cp;
    }
  }
  return static_cast<int32_t>(h);
}

int32_t stringHash(const std::optional<std::string>& text) {
  return text ? stringHash(*text) : 0;
}

int32_t stringListHash(const std::shared_ptr<std::vector<std::string>>& list) {
  if (!list)
    return 0;
  // Starting at 1 keeps an empty list (1) apart from an absent one (0); the list ["a"] gives 31 +
  // 97 = 128.
  int32_t h = 1;
  for (const std::string& item : *list)
    h = combineHash(h, stringHash(item));
  return h;
}

std::string stringListText(const std::shared_ptr<std::vector<std::string>>& list) {
  if (!list)
    return "null";
  std::string out = "[";
  for (size_t i = 0; i < list->size(); ++i) {
    if (i)
      out += ", ";
    out += (*list)[i];
  }
  return out + "]";
}

int32_t identityHash(const void* object) {
  const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
  // Skips the low four address bits, which alignment often leaves zero, and folds the bits from 36
  // upwards into the rest.
  return static_cast<int32_t>(static_cast<uint32_t>(bits >> 4) ^ static_cast<uint32_t>(bits >> 36));
}

std::string identityText(const Object* object) {
  if (!object)
    return "null";
  char hash[16];
  std::snprintf(hash, sizeof hash, "%x", static_cast<uint32_t>(identityHash(object)));
  const char* mangled = typeid(*object).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence the free below; on failure the mangled
  // name is used.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return name + "@" + hash;
}

bool stringListsEqual(const std::shared_ptr<std::vector<std::string>>& a,
                      const std::shared_ptr<std::vector<std::string>>& b) {
  if (!a || !b)
    return !a && !b;
  return *a == *b;
}

}  // namespace lookhub::core
