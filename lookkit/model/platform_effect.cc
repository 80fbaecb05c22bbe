// PlatformEffect's value operations and its conversion into a full Effect, whose URL
// records are built by prefixing the relative uris.
#include "lookkit/model/records.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub::model {
namespace {

// A UrlModel carrying |uri|, its URL list each prefix followed directly by |uri|.
std::shared_ptr<UrlModel> concatPrefixWithUri(const StringListRef& prefixes,
                                              const std::string& uri) {
  auto url = std::make_shared<UrlModel>();
  url->set_uri(uri);
  // An absent prefix list leaves the record's URL list as its constructor made it, while an empty
  // one stores a new empty list.
  if (prefixes) {
    auto list = std::make_shared<StringList>();
    // Nothing is put between the two parts, so the prefix must bring its own separator: "base/"
    // and "x.zip" give "base/x.zip", but "base" gives "basex.zip". An empty uri yields the bare
    // prefixes.
    for (const std::string& prefix : *prefixes)
      list->push_back(prefix + uri);
    url->set_url_list(std::move(list));
  }
  return url;
}

}  // namespace

bool PlatformEffect::equals(const core::Object* other) const {
  if (other == this)
    return true;
  // The cast gives null for a null argument as well as for an object of another type, so both
  // compare unequal.
  const auto* that = dynamic_cast<const PlatformEffect*>(other);
  return that && name_ == that->name_ && hint_ == that->hint_ && file_uri_ == that->file_uri_ &&
         icon_uri_ == that->icon_uri_ && core::stringListsEqual(types_, that->types_) &&
         hint_uri_ == that->hint_uri_ && core::stringListsEqual(requirements_, that->requirements_);
}

int32_t PlatformEffect::hashCode() const {
  // Folds in the same seven fields that equals compares, so equal records hash alike. The order of
  // the steps affects the result.
  int32_t h = core::stringHash(name_);
  h = core::combineHash(h, core::stringHash(hint_));
  h = core::combineHash(h, core::stringHash(file_uri_));
  h = core::combineHash(h, core::stringHash(icon_uri_));
  h = core::combineHash(h, core::stringListHash(types_));
  h = core::combineHash(h, core::stringHash(hint_uri_));
  return core::combineHash(h, core::stringListHash(requirements_));
}

std::string PlatformEffect::toString() const {
  // An absent name or hint prints as "null", which looks the same as a field holding that text.
  return "PlatformEffect(name=" + name_.value_or("null") + ", hint=" + hint_.value_or("null") +
         ", file_uri=" + file_uri_ + ", icon_uri=" + icon_uri_ +
         ", types=" + core::stringListText(types_) + ", hint_uri=" + hint_uri_ +
         ", requirements=" + core::stringListText(requirements_) + ")";
}

// Takes all seven values from the arguments; none falls back to this record's own, so a caller
// changing one field must pass the other six along.
std::shared_ptr<PlatformEffect> PlatformEffect::copy(std::optional<std::string> name,
                                                     std::optional<std::string> hint,
                                                     std::string file_uri,
                                                     std::string icon_uri,
                                                     StringListRef types,
                                                     std::string hint_uri,
                                                     StringListRef requirements) const {
  return std::make_shared<PlatformEffect>(std::move(name), std::move(hint), std::move(file_uri),
                                          std::move(icon_uri), std::move(types),
                                          std::move(hint_uri), std::move(requirements));
}

std::shared_ptr<Effect> PlatformEffect::toEffect(const StringListRef& urlPrefix) const {
  auto effect = std::make_shared<Effect>();
  effect->set_name(name_.value_or(std::string()));
  effect->set_hint(hint_.value_or(std::string()));
  effect->set_file_url(concatPrefixWithUri(urlPrefix, file_uri_));
  // When present, the list object itself is handed on rather than a duplicate; an absent one
  // becomes a new empty list.
  effect->set_types(types_ ? types_ : std::make_shared<StringList>());
  effect->set_hint_icon(concatPrefixWithUri(urlPrefix, hint_uri_));
  effect->set_icon_url(concatPrefixWithUri(urlPrefix, icon_uri_));
  effect->set_requirements(requirements_ ? requirements_ : std::make_shared<StringList>());
  // The bare file uri, without any prefix, serves as the id.
  effect->set_id(file_uri_);
  return effect;
}

}  // namespace lookhub::model
