// The keyword-to-factory table: the one place that lists the layer classes a network
// description may use.
#ifndef ORRERY_NEXEL_LAYER_REGISTRY_H_
#define ORRERY_NEXEL_LAYER_REGISTRY_H_

#include <memory>
#include <string>

#include "orrery/nexel/layer.h"

namespace nexel {

struct LayerKind {
  const char* keyword;
  std::shared_ptr<Layer> (*create)();
  bool weighted;  // reads weight-stream bytes while parsing
};

// The entry for an exact, case-sensitive keyword, or null.
const LayerKind* FindLayerKind(const std::string& keyword);

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYER_REGISTRY_H_
