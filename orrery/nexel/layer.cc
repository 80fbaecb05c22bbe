#include "orrery/nexel/layer.h"

#include "orrery/nexel/log.h"

namespace nexel {

int Layer::Reject(const char* condition) const {
  Print("%s parameters error in %s", layer_name_.c_str(), condition);
  return 1;
}

Blob* Layer::FindBottom(StorePtr store, const std::string& name) const {
  Blob* blob = (*store)->FindBlob(name + "_output");
  if (!blob)
    Print("%s can not find layer name = %s !!!", layer_name_.c_str(), name.c_str());
  return blob;
}

}  // namespace nexel
