// AlgorithmUtils: the model resources an effect needs, from its algorithm requirements
// (mapped through the host's requirements peeker) and its model-names map, and the test
// for an effect whose encrypted requirements did not decrypt. Stateless.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lookkit/model/records.h"
#include "lookkit/runtime/json_converter.h"

namespace lookhub::util {

class AlgorithmUtils {
 public:
  // The mapped requirements (first occurrence kept), then every name of the model-names
  // map in its order, duplicates kept; absent when there is nothing. The map is read only
  // when a converter is given; requirements it names are not mapped again.
  static model::StringListRef getResourceNameArrayOfEffect(
      model::Effect& effect,
      const std::shared_ptr<bridge::jsonconverter::IJsonConverter>& converter);
  // True when the effect has encrypted requirements and the count of non-blank ones differs
  // from that of its usable requirements.
  static bool isRequirementsInvalid(model::Effect& effect);
};

}  // namespace lookhub::util
