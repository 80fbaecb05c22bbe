/*
 * Works out which models an effect needs and tells whether its encrypted requirements were all
 * decrypted. The names come from two sources: requirements that the effect's model-names JSON does
 * not cover go to the requirements peeker, and the names listed in that JSON are appended after
 * the peeker's answer. JSON that cannot be decoded is logged and treated as an empty map, so the
 * requirements then all go to the peeker. AlgorithmRepository runs the validity test before it
 * asks for the names.
 */
#include "lookkit/model/util/algorithm_utils.h"

#include <algorithm>
#include <utility>

#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/model/json/lenient_reader.h"
#include "lookkit/model/util/requirement_resource_mapper.h"
#include "lookkit/runtime/look_hub_encryptor.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub::util {
namespace {

using tessel::foundation::logger::Logger;

constexpr char kTag[] = "look_hub";

using NameMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Reads {"requirement": ["model", ...], ...}; a later member of the same name replaces the
// earlier list in its place.
NameMap readModelNames(const std::string& text) {
  model::json::LenientReader reader(text);
  NameMap map;
  reader.beginObject();
  std::string_view key;
  while (reader.nextKey(key)) {
    // The key is a view that does not own its text, so it is copied before the reader moves on to
    // the array.
    std::string name(key);
    std::vector<std::string> models;
    reader.beginArray();
    while (reader.nextItem())
      models.push_back(reader.readString());
    // The linear search keeps the order of first appearance: {"a":["x"],"b":["y"],"a":["z"]} gives
    // a with [z], then b with [y].
    auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == name; });
    if (it == map.end())
      map.emplace_back(std::move(name), std::move(models));
    else
      it->second = std::move(models);
  }
  reader.finish();
  return map;
}

// An absent list counts as 0, so encrypted requirements with no decrypted list at all still show
// up as a difference.
size_t countNotBlank(const model::StringListRef& list) {
  if (!list)
    return 0;
  return static_cast<size_t>(
      std::count_if(list->begin(), list->end(), [](const std::string& s) { return !isBlank(s); }));
}

}  // namespace

model::StringListRef AlgorithmUtils::getResourceNameArrayOfEffect(
    model::Effect& effect,
    const std::shared_ptr<bridge::jsonconverter::IJsonConverter>& converter) {
  const model::StringListRef requirements = effect.get_requirements();
  // A private copy, because the erase below would otherwise shrink the effect's own list; an
  // absent list becomes an empty one, so it can be dereferenced freely.
  auto remaining =
      std::make_shared<model::StringList>(requirements ? *requirements : model::StringList());
  Logger::d(kTag, "getResourceNameArrayOfEffect::requirements, effect: " + effect.get_effect_id() +
                      ", name: " + effect.get_name() +
                      ", returned requirements: " + core::stringListText(remaining));

  const std::optional<std::string> names = effect.get_model_names();
  Logger::d(kTag, "EffectUtils#getModelNamesOfEffect->effectId = " + effect.get_effect_id() +
                      ", modelNames = " + names.value_or("null"));
  NameMap modelNames;
  if (names && !names->empty() && converter) {
    try {
      modelNames = readModelNames(*names);
    } catch (const model::json::JsonDecodingException& error) {
      // The map is assigned only after a complete read, so an error halfway leaves it empty rather
      // than partly filled.
      Logger::e(kTag, "EffectUtils#getModelNamesOfEffect", &error);
    }
  }

  bool mapRemaining = true;
  if (!modelNames.empty()) {
    auto named = [&](const std::string& requirement) {
      return std::any_of(modelNames.begin(), modelNames.end(),
                         [&](const auto& entry) { return entry.first == requirement; });
    };
    // With requirements [a, b] and a map naming only a, the count is 1 of 2: a is erased and the
    // peeker is asked for [b]. With both named it is not asked at all, and with none named the
    // list stays whole.
    const size_t namedCount =
        static_cast<size_t>(std::count_if(remaining->begin(), remaining->end(), named));
    if (namedCount != 0 && namedCount == remaining->size()) {
      mapRemaining = false;  // every requirement has its models named
    } else if (namedCount != 0) {
      remaining->erase(std::remove_if(remaining->begin(), remaining->end(), named),
                       remaining->end());
    }
  }

  model::StringListRef mapped;
  if (mapRemaining && !remaining->empty()) {
    model::StringListRef peeked =
        algorithm::RequirementResourceMapper::getInstance().peekResourcesNeededByRequirements(
            remaining);
    if (peeked) {
      mapped = std::make_shared<model::StringList>();
      for (const std::string& name : *peeked) {
        if (std::find(mapped->begin(), mapped->end(), name) == mapped->end())
          mapped->push_back(name);
      }
    }
  }

  // Stays null when the map is empty and the peeker gave no list; areRequirementsReady treats null
  // and empty alike.
  model::StringListRef result = mapped;
  if (!modelNames.empty()) {
    result = std::make_shared<model::StringList>(mapped ? *mapped : model::StringList());
    // Every entry of the map is added, even one whose key is not among the effect's requirements.
    for (const auto& entry : modelNames)
      result->insert(result->end(), entry.second.begin(), entry.second.end());
  }
  Logger::d(kTag, "fetchModels::effectId=" + effect.get_effect_id() +
                      ", name: " + effect.get_name() +
                      ", returned toDownloadRequirements: " + core::stringListText(result));
  return result;
}

bool AlgorithmUtils::isRequirementsInvalid(model::Effect& effect) {
  const model::StringListRef& encrypted = effect.get_requirements_sec();
  if (!encrypted || encrypted->empty())
    return false;
  const size_t decrypted = countNotBlank(effect.get_requirements());
  const size_t sent = countNotBlank(encrypted);
  // Only counts are compared, not texts: two encrypted entries with one usable requirement give 2
  // against 1, so the effect is invalid. A list of nothing but blank encrypted entries is not.
  return sent != 0 && sent != decrypted;
}

}  // namespace lookhub::util
