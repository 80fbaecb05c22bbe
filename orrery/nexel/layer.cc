/*
 * Holds what the layers share: reporting bad parameters, finding input blobs by name, and
 * answering for a single owned top.
 */
#include "orrery/nexel/layer.h"

#include "orrery/nexel/log.h"

namespace nexel {

const char* FirstFailedCondition(std::initializer_list<ParamCondition> rows) {
  // The caller evaluates the conditions of all rows before this loop runs, so an earlier row
  // cannot guard a later one, for instance against dividing by zero. The order only decides which
  // failure is named.
  for (const ParamCondition& row : rows) {
    if (!row.holds)
      return row.text;
  }
  return nullptr;
}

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

// The blob exists from construction, so its size can be asked for before any data is attached.
SingleTopLayer::SingleTopLayer() : top_blob_(std::make_unique<Blob>()) {}

SingleTopLayer::~SingleTopLayer() = default;

int SingleTopLayer::TopBytes() {
  return top_blob_->ByteSize();
}

void SingleTopLayer::SetTopData(uint8_t* data) {
  top_blob_->SetExternalData(data);
}

int SingleTopLayer::BindBottoms(StorePtr store) {
  bottom_blob_ = (*store)->FindBlob(bottom_blob_name_ + "_output");
  if (!bottom_blob_) {
    ReportMissingBottom();
    return 3;
  }
  return 0;
}

void SingleTopLayer::ReportMissingBottom() const {
  Print("Can not find layer name = %s !!!", bottom_blob_name_.c_str());
}

}  // namespace nexel
