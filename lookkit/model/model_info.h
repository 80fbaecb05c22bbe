// The model service's model records (generated into records.h under
// lookhub::model::algorithm) and getMD5, the expected checksum of a model file.
#pragma once

#include <optional>
#include <string>

#include "lookkit/model/records.h"

namespace lookhub::model::algorithm {

// The uri of the model's file_url; absent when it has no file_url.
std::optional<std::string> getMD5(const ModelInfo& model);

}  // namespace lookhub::model::algorithm
