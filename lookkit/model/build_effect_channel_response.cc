/*
 * Resolves the ids in a channel model into shared effect objects and gathers them in one response.
 * Two id maps are built first: categories and the front and rear effects look in the main list,
 * while children of grouping effects look in the collection list. Ids that match nothing are
 * dropped from lists, or give null for a single effect. Since the response and the channel hold
 * the same effect objects, the child links, local paths and panel written here show up in both.
 */
#include "lookkit/model/build_effect_channel_response.h"

#include <unordered_map>
#include <unordered_set>

#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/effect_constants.h"
#include "lookkit/model/util/effect_utils.h"

namespace lookhub::model::util {
namespace {

using tessel::foundation::logger::Logger;
using EffectMap = std::unordered_map<std::string, std::shared_ptr<Effect>>;

// effect_id -> effect; a later effect with the same id replaces the earlier one.
EffectMap byEffectId(const RecordListRef<Effect>& effects) {
  // An absent list gives an empty map, so lookups need no null check of their own.
  EffectMap map;
  if (effects) {
    for (const auto& effect : *effects) {
      if (effect)
        map[effect->get_effect_id()] = effect;
    }
  }
  return map;
}

std::shared_ptr<Effect> getEffect(const std::optional<std::string>& id, const EffectMap& map) {
  if (!id)
    return nullptr;
  auto it = map.find(*id);
  return it == map.end() ? nullptr : it->second;
}

bool isGrouping(const Effect& effect) {
  return effect.get_effect_type() == common::EffectConstants::EFFECT_TYPE_PARENT;
}

// Gives the first address of an icon, or nothing when the icon, its list or the list's entries are
// missing.
std::optional<std::string> firstUrl(const std::shared_ptr<UrlModel>& icon) {
  if (icon && icon->get_url_list() && !icon->get_url_list()->empty())
    return icon->get_url_list()->front();
  return std::nullopt;
}

}  // namespace

std::shared_ptr<EffectChannelResponse> BuildEffectChannelResponse::buildChannelResponse(
    EffectChannelModel& channel) const {
  const RecordListRef<Effect>& effects = channel.get_effect_list();
  const EffectMap mainMap = byEffectId(effects);
  const EffectMap collectionMap = byEffectId(channel.get_collection_list());

  auto response = std::make_shared<EffectChannelResponse>();
  response->set_panel(panel_);
  response->set_version(channel.get_version());
  response->set_all_category_effects(effects);
  response->set_collection_list(channel.get_collection_list());
  response->set_url_prefix(channel.get_url_prefix());

  auto categories = std::make_shared<RecordList<EffectCategoryResponse>>();
  if (channel.get_category_list()) {
    for (const auto& category : *channel.get_category_list()) {
      if (!category)
        continue;
      auto item = std::make_shared<EffectCategoryResponse>();
      item->set_id(category->get_id());
      item->set_name(category->get_name());
      item->set_key(category->get_key());
      // Without an address the setter is not called, and the item keeps its initial value.
      if (auto url = firstUrl(category->get_icon()))
        item->set_icon_normal_url(url);
      if (auto url = firstUrl(category->get_icon_selected()))
        item->set_icon_selected_url(url);
      // Follows the order of the category's ids and keeps repeats: ids a, x, b with x unknown give
      // the effects a, b. The list is set even when it stays empty, so it is never null.
      auto total = std::make_shared<RecordList<Effect>>();
      if (const auto& ids = category->get_effects()) {
        for (const std::string& id : *ids) {
          if (auto effect = getEffect(id, mainMap))
            total->push_back(effect);
        }
      } else {
        Logger::d(TAG, "categoryModel is null");
      }
      item->set_total_effects(total);
      item->set_tags(category->get_tags());
      item->set_tags_update_time(category->get_tags_updated_at());
      // Each category receives the channel's whole collection list, not a selection of its own.
      item->set_collection_effect(channel.get_collection_list());
      item->set_extra(category->get_extra());
      item->set_is_default(category->get_is_default());
      categories->push_back(item);
    }
  }
  response->set_category_responses(categories);

  if (effects) {
    // The grouping effects themselves are never linked as children: an effect listed among
    // its own children, or two naming each other, would otherwise form a reference cycle.
    std::unordered_set<const Effect*> groups;
    // This pass must finish before any linking, because a grouping effect may name one that comes
    // later in the list.
    for (const auto& effect : *effects) {
      if (effect && isGrouping(*effect))
        groups.insert(effect.get());
    }
    for (const auto& effect : *effects) {
      if (!effect || !isGrouping(*effect))
        continue;
      // Children are looked up in the collection list only. An id found just in the main list adds
      // nothing.
      auto children = std::make_shared<RecordList<Effect>>();
      if (const auto& ids = effect->get_children()) {
        for (const std::string& id : *ids) {
          auto child = getEffect(id, collectionMap);
          if (child && !groups.count(child.get()))
            children->push_back(child);
        }
      }
      // Replaces whatever child list the effect had, with an empty one if it names no children.
      effect->set_child_effects(children);
    }
  }

  response->set_panel_model(channel.get_panel_model());
  response->set_front_effect(getEffect(channel.get_front_effect_id(), mainMap));
  response->set_rear_effect(getEffect(channel.get_rear_effect_id(), mainMap));

  // The effects are already in the response by now, but they are shared, so fields set here reach
  // it as well. Lists from the cache skip this step.
  if (!fromCache_) {
    lookhub::util::EffectUtils::setEffectField(effectDir_, panel_, effects);
    lookhub::util::EffectUtils::setEffectField(effectDir_, panel_, channel.get_collection_list());
  }
  return response;
}

}  // namespace lookhub::model::util
