// Text maps between the table's map objects and the maps lookkit keeps: each way a copy, so
// later changes reach neither side. A map object holds texts only, so absent values are
// left out on the way out.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/foundation/collections/insertion_ordered_map.h"
#include "lookkit/runtime/host_objects.h"
#include "lookkit/runtime/pinned_reference.h"

namespace lookhub::capi {

inline std::shared_ptr<core::StringMapObject> textMap(
    const tessel::foundation::collections::InsertionOrderedMap<std::string,
                                                               std::optional<std::string>>& map) {
  auto out = std::make_shared<core::StringMapObject>();
  map.forEach([&](const std::string& key, const std::optional<std::string>& value) {
    if (value)
      out->entries()[key] = *value;
  });
  return out;
}

// A host's text map as a map whose values |convert| makes from its texts (a copy); null for
// no map object.
template <typename V, typename Convert>
std::shared_ptr<std::map<std::string, V>> convertedTextMap(const void* pinned, Convert convert) {
  auto map = core::unpinAs<core::StringMapObject>(pinned);
  if (!map)
    return nullptr;
  auto out = std::make_shared<std::map<std::string, V>>();
  for (const auto& [key, value] : map->entries())
    out->emplace(key, convert(value));
  return out;
}

// As fields of optional texts.
inline std::shared_ptr<std::map<std::string, std::optional<std::string>>> optionalTextMap(
    const void* pinned) {
  return convertedTextMap<std::optional<std::string>>(
      pinned, [](const std::string& value) { return std::optional<std::string>(value); });
}

// As a plain map.
inline std::shared_ptr<std::map<std::string, std::string>> textMapArgument(const void* pinned) {
  return convertedTextMap<std::string>(pinned, [](const std::string& value) { return value; });
}

// As names to lists of names, each value a list of one (the table's maps hold texts only).
inline std::shared_ptr<std::map<std::string, std::vector<std::string>>> modelNamesArgument(
    const void* pinned) {
  return convertedTextMap<std::vector<std::string>>(
      pinned, [](const std::string& value) { return std::vector<std::string>{value}; });
}

}  // namespace lookhub::capi
