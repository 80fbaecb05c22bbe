// Effect's hand-written operations: the getters that decrypt the enciphered requirements,
// types and model names through the installed decryptor, equality over the three ids, and
// the text form.
#include "lookkit/model/effect.h"

#include "lookkit/runtime/look_hub_encryptor.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub::model {
namespace {

// Decrypts |encrypted| into |plain| while the two lists differ in size, then answers the
// decrypted list, or |fallback| when it is empty.
StringListRef decryptedOr(const StringListRef& encrypted,
                          StringListRef& plain,
                          const StringListRef& fallback) {
  // Equal sizes mean the earlier result is reused: three enciphered entries with three plain ones
  // are not decrypted again, while three against none are. The comparison looks at sizes only, not
  // at contents.
  if (encrypted && !encrypted->empty() && (!plain || encrypted->size() != plain->size())) {
    StringListRef result;
    if (auto decryptor = LookHubEncryptor::instance().get_encryptor())
      result = decryptList(*decryptor, encrypted);
    // Without a decryptor or a result, an empty list is stored. Its size still differs from the
    // enciphered one, so the next call tries again, for instance after a decryptor has been
    // installed.
    plain = result ? result : std::make_shared<StringList>();
  }
  if (plain && !plain->empty())
    return plain;
  return fallback;
}

bool presentAndNotBlank(const std::optional<std::string>& text) {
  return text && !isBlank(*text);
}

// Builds "Label(a=1, b='x')" item by item.
class TextForm {
 public:
  // The opening parenthesis is written here and the closing one by done(), so a chain of items has
  // to end with done().
  explicit TextForm(const char* label) : text_(std::string(label) + "(") {}
  TextForm& item(const char* name, const std::string& value) {
    separate(name);
    text_ += value;
    return *this;
  }
  // An absent value prints as 'null' inside the quotes and so looks the same as the text null.
  // Callers that want it bare pass value_or("null") to item().
  TextForm& quoted(const char* name, const std::optional<std::string>& value) {
    separate(name);
    text_ += "'" + value.value_or("null") + "'";
    return *this;
  }
  std::string done() { return text_ + ")"; }

 private:
  void separate(const char* name) {
    // The separator goes before each item except the first, so none is left over at the end.
    if (!first_)
      text_ += ", ";
    first_ = false;
    text_ += name;
    text_ += "=";
  }
  std::string text_;
  bool first_ = true;
};

std::string urlText(const std::shared_ptr<UrlModel>& url) {
  return url ? url->toString() : "null";
}

// Calls toString() on each effect, which in turn prints its own children here. The recursion ends
// only if no effect is among its own descendants, so code that links child_effects must keep that
// rule.
std::string effectsText(const RecordListRef<Effect>& effects) {
  if (!effects)
    return "null";
  std::string out = "[";
  for (size_t i = 0; i < effects->size(); ++i) {
    if (i)
      out += ", ";
    const auto& effect = (*effects)[i];
    out += effect ? effect->toString() : "null";
  }
  return out + "]";
}

const char* boolText(bool value) {
  return value ? "true" : "false";
}

}  // namespace

// Not const: the decrypted list is kept in _requirements_, so a first read can change the record.
// The plain requirements_ list is answered only when no decrypted entries are available.
StringListRef Effect::get_requirements() {
  return decryptedOr(requirements_sec_, _requirements_, requirements_);
}

StringListRef Effect::get_types() {
  return decryptedOr(types_sec_, _type_, types_);
}

std::optional<std::string> Effect::get_model_names() {
  // Decrypts only while the stored plain text is absent or blank. Once it holds something it is
  // kept, even if model_names_sec_ is set anew, unlike the lists above, which are compared by
  // size.
  if (!presentAndNotBlank(_model_names_) && presentAndNotBlank(model_names_sec_)) {
    auto decryptor = LookHubEncryptor::instance().get_encryptor();
    // With no decryptor the value stays absent, so this call falls back to model_names_ and a
    // later call tries again.
    _model_names_ = decryptor ? decryptor->decrypt(model_names_sec_) : std::nullopt;
  }
  return presentAndNotBlank(_model_names_) ? _model_names_ : model_names_;
}

bool Effect::equals(const core::Object* other) const {
  if (other == this)
    return true;
  // The cast gives null for a null pointer as well as for an object of another type, and both
  // compare as unequal.
  const auto* that = dynamic_cast<const Effect*>(other);
  return that && id_ == that->id_ && effect_id_ == that->effect_id_ &&
         resource_id_ == that->resource_id_;
}

// Built from the same three ids that equals() compares, so equal effects get equal hashes. An id
// added to one must be added to the other.
int32_t Effect::hashCode() const {
  return core::combineHash(core::combineHash(core::stringHash(id_), core::stringHash(effect_id_)),
                           core::stringHash(resource_id_));
}

std::string Effect::toString() const {
  using core::stringListText;
  // Reads the fields directly instead of going through the decrypting getters, so printing an
  // effect neither decrypts anything nor changes the record. The fallback fields requirements_,
  // types_ and model_names_ are not part of the text.
  return TextForm("Effect")
      .quoted("name", name_)
      .item("_requirements", stringListText(_requirements_))
      .item("requirements_sec", stringListText(requirements_sec_))
      .quoted("hint", hint_)
      .quoted("id", id_)
      .quoted("original_effect_id", original_effect_id_)
      .quoted("effect_id", effect_id_)
      .item("file_url", urlText(file_url_))
      .item("icon_url", urlText(icon_url_))
      .item("hint_icon", urlText(hint_icon_))
      .item("hint_file", urlText(hint_file_))
      .item("hint_file_format", std::to_string(hint_file_format_))
      .item("_type", stringListText(_type_))
      .item("types_sec", stringListText(types_sec_))
      .item("tags", stringListText(tags_))
      .quoted("tags_updated_at", tags_updated_at_)
      .item("children", stringListText(children_))
      .item("child_effects", effectsText(child_effects_))
      .item("parent", parent_.value_or("null"))
      .item("effect_type", std::to_string(effect_type_))
      .item("source", std::to_string(source_))
      .quoted("designer_id", designer_id_)
      .quoted("designer_encrypted_id", designer_encrypted_id_)
      .quoted("device_platform", device_platform_)
      .quoted("schema", schema_)
      .item("music", stringListText(music_))
      .quoted("extra", extra_)
      .quoted("sdk_extra", sdk_extra_)
      .quoted("ad_raw_data", ad_raw_data_)
      .quoted("composer_params", composer_params_)
      .item("is_busi", boolText(is_busi_))
      .quoted("iop_id", iop_id_)
      .item("is_iop", boolText(is_iop_))
      .quoted("resource_id", resource_id_)
      .item("bind_ids", stringListText(bind_ids_))
      .item("publish_time", std::to_string(ptime_))
      .quoted("grade_key", grade_key_)
      .item("composerPath", stringListText(composerPath_))
      .quoted("zipPath", zipPath_)
      .quoted("unzipPath", unzipPath_)
      .item("isDownloaded", boolText(isDownloaded_))
      .quoted("panel", panel_)
      .item("recId", recId_.value_or("null"))
      .item("_model_names", _model_names_.value_or("null"))
      .quoted("model_names_sec", model_names_sec_)
      .done();
}

std::optional<std::string> expectedMd5(const Effect& effect) {
  const auto& file = effect.get_file_url();
  // An empty uri counts as missing, so a caller gets either a non-empty value or nothing and never
  // has to test for an empty string.
  if (file && file->get_uri() && !file->get_uri()->empty())
    return file->get_uri();
  return std::nullopt;
}

}  // namespace lookhub::model
