/*
 * Fills in effect records in place after they arrive: local paths, panel, recommendation id and
 * full URLs built from prefixes. The list methods accept a null list and skip null entries, so
 * callers need not filter first. URL building goes through appendUriForUrlPrefix, and
 * isUrlModelEmpty is the one test of whether a URL model has anything to offer. It decides both
 * which hint icons are rebuilt and which effects count as valid.
 */
#include "lookkit/model/util/effect_utils.h"

#include "base/common/names.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/effect_constants.h"

namespace lookhub::util {
namespace {

using common::EffectConstants;
using tessel::foundation::logger::Logger;

constexpr char kTag[] = "look_hub";

// Sets both paths of each effect; an id that cannot be a folder name gets empty ones.
void setPaths(const std::string& folder, const EffectUtils::Effects& effects) {
  const std::string* refused = nullptr;
  for (const auto& effect : *effects) {
    if (!effect)
      continue;
    const std::string& id = effect->get_id();
    if (plat::IsPlainName(id)) {
      effect->set_zipPath(folder + "/" + id + EffectConstants::ZIP_SUFFIX);
      effect->set_unzipPath(folder + "/" + id);
    } else {
      // Empty paths overwrite what an earlier call may have set, so a refused id does not keep an
      // old path.
      effect->set_zipPath(std::string());
      effect->set_unzipPath(std::string());
      if (!refused)
        refused = &id;
    }
  }
  if (refused)
    Logger::e(kTag, "effect id is not a plain name, no local path: " + *refused);
}

void replaceUrls(const std::shared_ptr<model::UrlModel>& url,
                 const model::StringListRef& prefixes) {
  if (!url)
    return;
  model::StringListRef list = EffectUtils::appendUriForUrlPrefix(prefixes, url->get_uri());
  // The old list is replaced, not extended, and absent prefixes store a new empty list, so the URL
  // list is not null afterwards.
  url->set_url_list(list ? list : std::make_shared<model::StringList>());
}

}  // namespace

void EffectUtils::setEffectField(const std::string& folder,
                                 const std::optional<std::string>& panel,
                                 const Effects& effects) {
  if (!effects)
    return;
  setPaths(folder, effects);
  for (const auto& effect : *effects) {
    // An absent panel overwrites the previous one with an empty string, unlike setEffectRecId,
    // which leaves the old value alone.
    if (effect)
      effect->set_panel(panel.value_or(std::string()));
  }
}

void EffectUtils::setEffectPath(const std::string& folder, const Effects& effects) {
  if (effects)
    setPaths(folder, effects);
}

void EffectUtils::setEffectRecId(const std::optional<std::string>& recId, const Effects& effects) {
  if (!effects || !recId || recId->empty())
    return;
  for (const auto& effect : *effects) {
    if (effect)
      effect->set_recId(recId);
  }
}

// Null prefixes give null, while an empty prefix list gives an empty list. No separator is added:
// prefixes ["p/", "q/"] with uri "a" give "p/a" and "q/a", so a prefix must bring its own slash.
model::StringListRef EffectUtils::appendUriForUrlPrefix(const model::StringListRef& prefixes,
                                                        const std::optional<std::string>& uri) {
  if (!prefixes)
    return nullptr;
  auto list = std::make_shared<model::StringList>();
  for (const std::string& prefix : *prefixes)
    list->push_back(prefix + uri.value_or("null"));
  return list;
}

void EffectUtils::setUrlModel(const model::StringListRef& prefixes, const Effects& effects) {
  if (!effects)
    return;
  for (const auto& effect : *effects) {
    if (!effect)
      continue;
    replaceUrls(effect->get_file_url(), prefixes);
    replaceUrls(effect->get_icon_url(), prefixes);
    // A hint icon without URLs is left as it is. Once absent prefixes have emptied it, a later
    // call with real prefixes skips it too.
    if (!isUrlModelEmpty(effect->get_hint_icon()))
      replaceUrls(effect->get_hint_icon(), prefixes);
  }
}

model::StringListRef EffectUtils::getUrl(const std::shared_ptr<model::UrlModel>& url) {
  if (isUrlModelEmpty(url))
    return std::make_shared<model::StringList>();
  return url->get_url_list();
}

std::string EffectUtils::getUrl(const model::ProviderEffect& effect) {
  const auto& sticker = effect.get_sticker_info();
  return sticker ? sticker->get_url().value_or(std::string()) : std::string();
}

bool EffectUtils::isUrlModelEmpty(const std::shared_ptr<model::UrlModel>& url) {
  // The order matters: the model is tested before its list, and the list before its size.
  return !url || !url->get_url_list() || url->get_url_list()->empty();
}

bool EffectUtils::isEffectValid(const std::shared_ptr<model::Effect>& effect) {
  // Only the presence of a list entry counts, not its text. After setUrlModel with absent prefixes
  // the file URL list is empty, so the effect is no longer valid.
  return effect && !isUrlModelEmpty(effect->get_file_url());
}

}  // namespace lookhub::util
