// NetImpl: what stands behind a Thrustor. Owns the layers, the graph and the store; runs
// the parser and the memory plan, reshapes the input and hands out the scratch buffer.
#ifndef ORRERY_NEXEL_NET_IMPL_H_
#define ORRERY_NEXEL_NET_IMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/layer.h"
#include "orrery/nexel/mem_store.h"
#include "orrery/nexel/net_graph.h"

namespace nexel {

class NetImpl {
 public:
  // 0 on success; 4 when the description or the weights are rejected; other nonzero
  // values when the network cannot be planned.
  int Init(const std::string& description,
           const uint8_t* weights,
           size_t weight_length,
           const std::vector<std::string>& output_names);
  // 0, or nonzero (after a message) when a layer cannot take the new input size.
  int ReshapeInput(int32_t width, int32_t height);
  int PlanMemory();
  // Points every layer's tops into its window of the current plan.
  void BindTops();
  int BindScratch();
  // The input blob: that of "data", or else that of "data0".
  Blob* InputBlob() const;

  bool ready_ = false;
  std::vector<std::shared_ptr<Layer>> layers_;
  std::shared_ptr<NetGraph> graph_;
  std::shared_ptr<MemStore> store_;
  int32_t planned_width_ = 0;
  int32_t planned_height_ = 0;

 private:
  // Byte sizes of the windows the last plan gave each layer.
  std::vector<int32_t> planned_top_bytes_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_NET_IMPL_H_
