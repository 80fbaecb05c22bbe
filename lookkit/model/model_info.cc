// The model records' own operations: a model's name, deciphered from name_sec on first
// read when only that is sent; the address list of a download type; getMD5.
#include "lookkit/model/model_info.h"

#include "lookkit/runtime/look_hub_encryptor.h"

namespace lookhub::model::algorithm {

std::string ModelInfo::get_name() {
  if (isBlank(_name_) && !isBlank(name_sec_)) {
    std::optional<std::string> plain;
    if (auto decryptor = LookHubEncryptor::instance().get_encryptor())
      plain = decryptor->decrypt(name_sec_);
    _name_ = plain.value_or(std::string());
  }
  return isBlank(_name_) ? name_ : _name_;
}

StringListRef ExtendedUrlModel::getUrl(FetchModelType::Entry type) const {
  return type == FetchModelType::ZIP ? zip_url_list_ : url_list_;
}

std::shared_ptr<SingleAlgorithmModelResponse> SingleAlgorithmModelResponse::copy(
    std::shared_ptr<ModelInfo> data) const {
  return std::make_shared<SingleAlgorithmModelResponse>(std::move(data));
}

std::optional<std::string> getMD5(const ModelInfo& model) {
  const auto& url = model.get_file_url();
  return url ? url->get_uri() : std::nullopt;
}

}  // namespace lookhub::model::algorithm
