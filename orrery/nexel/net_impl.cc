#include "orrery/nexel/net_impl.h"

#include "orrery/nexel/log.h"

namespace nexel {

int NetImpl::Init(const std::string& description,
                  const uint8_t* weights,
                  size_t weight_length,
                  const std::vector<std::string>& output_names) {
  layers_.clear();
  store_ = std::make_shared<MemStore>();
  graph_ = std::make_shared<NetGraph>();
  if (!graph_->ParseConfig(description, weights, weight_length, &layers_, &store_, output_names))
    return 4;
  for (auto& layer : layers_) {
    layer->set_owner(this);
    if (layer->Init(&store_) != 0)
      return 4;
  }
  Blob* input = InputBlob();
  if (!input) {
    Print("can't find %s", "data");
    return 5;
  }
  if (int result = PlanMemory(); result != 0)
    return result;
  planned_height_ = input->Height();
  planned_width_ = input->Width();
  return BindScratch();
}

Blob* NetImpl::InputBlob() const {
  if (!store_)
    return nullptr;
  Blob* blob = store_->FindBlob("data_output");
  return blob ? blob : store_->FindBlob("data0_output");
}

int NetImpl::ReshapeInput(int32_t width, int32_t height) {
  Blob* input = InputBlob();
  if (!input)
    return 1;
  std::vector<Blob*> inputs;
  if (graph_->input_count() > 1) {
    Blob* second = store_->FindBlob("data1_output");
    if (!second) {
      Print("can't find %s", "data1");
      return 1;
    }
    inputs.push_back(second);
  }
  inputs.push_back(input);
  for (Blob* blob : inputs) {
    if (!ShapeFits(blob->Num(), height, width, blob->Channel(), 4)) {
      Print("config error!!! input size %d x %d", width, height);
      return 1;
    }
  }
  for (Blob* blob : inputs)
    blob->SetShape(blob->Num(), height, width, blob->Channel(), blob->DataType(), blob->Fl());
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (static_cast<int32_t>(i) < graph_->input_count()) {
      if (layers_[i]->Prepare() != 0)
        return 1;
    } else if (layers_[i]->Init(&store_) != 0) {
      return 1;
    }
  }
  // A smaller input normally fits the last plan; a different aspect ratio can still make
  // one top or the patch matrix larger than before, which then needs a fresh plan.
  bool fits = int64_t{width} * height <= int64_t{planned_width_} * planned_height_ &&
              store_->scratch_request() <= store_->scratch_capacity();
  for (size_t i = 0; fits && i < layers_.size(); ++i)
    fits = layers_[i]->TopBytes() <= planned_top_bytes_[i];
  if (fits) {
    // The windows stay, but a layer's tops are laid out in its window by their sizes,
    // which the new input changed: one top can grow while the others shrink.
    BindTops();
    return 0;
  }
  if (int result = PlanMemory(); result != 0)
    return result;
  planned_width_ = width;
  planned_height_ = height;
  return BindScratch();
}

int NetImpl::PlanMemory() {
  if (!graph_->PlanBlobs()) {
    Print("config error!!! %s", "the activations do not fit in memory");
    return 6;
  }
  if (!store_->PrepareArena(graph_->arena_size())) {
    Print("config error!!! %s", "out of memory for the activations");
    return 6;
  }
  BindTops();
  const std::vector<int32_t>& offsets = graph_->top_offsets();
  planned_top_bytes_.assign(layers_.size(), 0);
  for (size_t i = 0; i < layers_.size(); ++i)
    planned_top_bytes_[i] = offsets[i] >= 0 ? layers_[i]->TopBytes() : 0;
  return 0;
}

void NetImpl::BindTops() {
  uint8_t* base = store_->arena_base();
  const std::vector<int32_t>& offsets = graph_->top_offsets();
  // A layer without a window (no top bytes) gets no address at all.
  for (size_t i = 0; i < layers_.size(); ++i)
    layers_[i]->SetTopData(offsets[i] >= 0 ? base + offsets[i] : nullptr);
}

int NetImpl::BindScratch() {
  if (!store_->EnsureScratch()) {
    Print("config error!!! %s", "out of memory for the scratch buffer");
    return 7;
  }
  for (auto& layer : layers_)
    layer->SetScratch(store_->scratch());
  return 0;
}

}  // namespace nexel
