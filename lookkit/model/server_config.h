// ServerConfig: the model table the model service sends (requirement -> models serving it),
// checked for a model name carrying two versions and turned, once, into the decided
// LoadedModelList. Built and read by one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "lookkit/foundation/utils/multimap.h"
#include "lookkit/model/loaded_model_list.h"
#include "lookkit/runtime/object.h"

namespace lookhub::model {

class ServerConfig : public core::Object {
 public:
  using Table =
      tessel::foundation::utils::Multimap<std::string, std::shared_ptr<algorithm::ModelInfo>>;

  explicit ServerConfig(Table data) : data_(std::move(data)) {}

  const Table& get_data() const { return data_; }
  // A list already built stays as it is.
  void set_data(Table data) { data_ = std::move(data); }

  // Throws tessel::foundation::Exception when one model name carries two versions.
  void checkContent() const;
  // Built on the first call that passes checkContent; the same list afterwards.
  std::shared_ptr<LoadedModelList> getLoadedModelList();

 private:
  Table data_;
  std::shared_ptr<LoadedModelList> loaded_;
};

}  // namespace lookhub::model
