// Equality, hash and text form of record field values, as the generated data records
// combine them: strings, integers and booleans by value; a nested record by its own
// equality when it has one (an `equals` member), by identity otherwise; lists element by
// element; absent only equal to absent. Hashes follow the 31-multiplier rule
// (lookkit/runtime/value_hash.h); an absent value hashes as 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lookkit/runtime/object.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub::model::values {

template <typename R, typename = void>
struct HasValueEquality : std::false_type {};
template <typename R>
struct HasValueEquality<
    R,
    std::void_t<decltype(std::declval<const R&>().equals(std::declval<const core::Object*>()))>>
    : std::true_type {};

// A map kept as a vector of (name, value) entries (RecordMap of the generated records).
template <typename R, typename = void>
struct IsEntryVector : std::false_type {};
template <typename R>
struct IsEntryVector<R, std::void_t<typename R::value_type>>
    : std::bool_constant<std::is_base_of_v<std::vector<typename R::value_type>, R> &&
                         !std::is_same_v<std::vector<typename R::value_type>, R>> {};

// A std::vector, or a type built on one.
template <typename R, typename = void>
struct IsSequence : std::false_type {};
template <typename R>
struct IsSequence<R, std::void_t<typename R::value_type>>
    : std::bool_constant<std::is_base_of_v<std::vector<typename R::value_type>, R>> {};

template <typename R, typename = void>
struct HasText : std::false_type {};
template <typename R>
struct HasText<R, std::void_t<decltype(std::declval<const R&>().toString())>> : std::true_type {};

template <typename A, typename B>
bool equal(const std::pair<A, B>& a, const std::pair<A, B>& b);
template <typename A, typename B>
int32_t hash(const std::pair<A, B>& entry);
template <typename A, typename B>
std::string text(const std::pair<A, B>& entry);

inline bool equal(const std::string& a, const std::string& b) {
  return a == b;
}
inline bool equal(int32_t a, int32_t b) {
  return a == b;
}
inline bool equal(int64_t a, int64_t b) {
  return a == b;
}
inline bool equal(bool a, bool b) {
  return a == b;
}
template <typename T>
bool equal(const std::optional<T>& a, const std::optional<T>& b) {
  return a == b;
}
// Lists, entry vectors and records.
template <typename R>
bool equal(const std::shared_ptr<R>& a, const std::shared_ptr<R>& b) {
  if (!a || !b)
    return !a && !b;
  if constexpr (IsSequence<R>::value) {
    if (a->size() != b->size())
      return false;
    for (size_t i = 0; i < a->size(); ++i) {
      if (!equal((*a)[i], (*b)[i]))
        return false;
    }
    return true;
  } else if constexpr (HasValueEquality<R>::value) {
    return a->equals(b.get());
  } else {
    return a == b;
  }
}
template <typename A, typename B>
bool equal(const std::pair<A, B>& a, const std::pair<A, B>& b) {
  return equal(a.first, b.first) && equal(a.second, b.second);
}

inline int32_t hash(const std::string& v) {
  return core::stringHash(v);
}
inline int32_t hash(int32_t v) {
  return v;
}
inline int32_t hash(int64_t v) {
  return static_cast<int32_t>(static_cast<uint64_t>(v) ^ (static_cast<uint64_t>(v) >> 32));
}
inline int32_t hash(bool v) {
  return v ? 1231 : 1237;
}
template <typename T>
int32_t hash(const std::optional<T>& v) {
  return v ? hash(*v) : 0;
}
template <typename R>
int32_t hash(const std::shared_ptr<R>& r) {
  if (!r)
    return 0;
  if constexpr (IsSequence<R>::value) {
    int32_t h = 1;
    for (const auto& item : *r)
      h = core::combineHash(h, hash(item));
    return h;
  } else if constexpr (HasValueEquality<R>::value) {
    return r->hashCode();
  } else {
    return core::identityHash(r.get());
  }
}
template <typename A, typename B>
int32_t hash(const std::pair<A, B>& entry) {
  return hash(entry.first) ^ hash(entry.second);
}

inline std::string text(const std::string& v) {
  return v;
}
inline std::string text(int32_t v) {
  return std::to_string(v);
}
inline std::string text(int64_t v) {
  return std::to_string(v);
}
inline std::string text(bool v) {
  return v ? "true" : "false";
}
template <typename T>
std::string text(const std::optional<T>& v) {
  return v ? text(*v) : "null";
}
// A list as "[a, b]", an entry vector as "{k=v, k2=v2}".
template <typename R>
std::string text(const std::shared_ptr<R>& r) {
  if (!r)
    return "null";
  if constexpr (IsSequence<R>::value) {
    const bool entries = IsEntryVector<R>::value;
    std::string out = entries ? "{" : "[";
    for (size_t i = 0; i < r->size(); ++i)
      out += (i ? ", " : "") + text((*r)[i]);
    return out + (entries ? "}" : "]");
  } else if constexpr (HasText<R>::value) {
    return r->toString();
  } else {
    return core::identityText(r.get());
  }
}
template <typename A, typename B>
std::string text(const std::pair<A, B>& entry) {
  return text(entry.first) + "=" + text(entry.second);
}

}  // namespace lookhub::model::values
