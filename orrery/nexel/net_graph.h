// NetGraph: reads a network description, creates and loads its layers, records who
// produces and who reads every blob, and plans the shared activation arena.
//
// Description text, line by line:
//   optional mode line   'A' or 'B' sets the weight mode, 'C' (or no such line) keeps raw
//   header               input count, layer count, check value
//   input lines          "DataV2 <name> ..." or "<name> ..." followed by num, height, width,
//                        channel, declared type, fl, reference fl
//   layer lines          keyword, layer name, then the fields of the layer's class
// Every line is shorter than 256 characters; anything after the last layer line is
// ignored. The weight stream holds the weighted layers' arrays back to back in layer order;
// a nonzero check value is repeated as a little-endian int32 right after the last array.
#ifndef ORRERY_NEXEL_NET_GRAPH_H_
#define ORRERY_NEXEL_NET_GRAPH_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/layer.h"
#include "orrery/nexel/mem_store.h"

namespace nexel {

// One block of the arena plan: a run of bytes in use or free.
struct PlanBlock {
  int32_t in_use;
  int32_t offset;
  int32_t size;
};

class NetGraph {
 public:
  // Parses the description and loads the weights (never reading past weight_length bytes).
  // layers receives one layer per input and layer line. False after printing why.
  bool ParseConfig(const std::string& text,
                   const uint8_t* weights,
                   size_t weight_length,
                   std::vector<std::shared_ptr<Layer>>* layers,
                   StorePtr store,
                   const std::vector<std::string>& output_names);

  // First-fit allocation of size bytes (rounded up to 16) from blocks; -1 for size < 1.
  int32_t AllocBlock(std::vector<PlanBlock>* blocks, int32_t size);
  // Frees the block in use that contains offset, merging it with free neighbours.
  static void ReleaseBlock(std::vector<PlanBlock>* blocks, int32_t offset);
  // Fills the top offsets and raises the arena size. A layer that may compute in place
  // (Layer::InPlaceBottom) shares its bottom's window when it is that window's last reader.
  // False when the arena would not fit in 32 bits.
  bool PlanBlobs();

  const std::vector<std::string>& layer_names() const { return layer_names_; }
  const std::map<std::string, int32_t>& layer_index() const { return layer_index_; }
  const std::map<std::string, int32_t>& producers() const { return producers_; }
  const std::vector<std::vector<std::string>>& bottoms() const { return bottoms_; }
  const std::vector<int32_t>& top_offsets() const { return top_offsets_; }
  int32_t arena_size() const { return arena_size_; }
  size_t weight_bytes() const { return weight_bytes_; }
  int32_t input_count() const { return input_count_; }

  // For tests of the planner: sets the graph without a description (each name produced
  // once).
  void SetGraphForTesting(std::vector<std::shared_ptr<Layer>> layers,
                          std::vector<std::vector<std::string>> bottoms,
                          std::map<std::string, int32_t> producers,
                          std::vector<std::string> output_names);

 private:
  int32_t ProducerOf(const std::string& name) const;
  // Whether the caller asked to keep the layer's top.
  bool IsKeptOutput(int32_t layer) const;
  // The producer whose window the layer's top takes over (see Layer::InPlaceBottom), given
  // the readers each producer has left before the layer runs; -1 when it gets its own.
  int32_t TakenOverProducer(size_t layer, const std::vector<int32_t>& consumers) const;

  std::vector<std::string> layer_names_;
  std::map<std::string, int32_t> layer_index_;
  std::vector<std::shared_ptr<Layer>> layers_;
  std::vector<std::vector<std::string>> bottoms_;
  // Per layer, the producer of each bottom as it was when the layer was read.
  std::vector<std::vector<int32_t>> bottom_producers_;
  // The last producer of each name.
  std::map<std::string, int32_t> producers_;
  std::vector<std::string> output_names_;
  std::vector<int32_t> top_offsets_;
  int32_t arena_size_ = 0;
  size_t weight_bytes_ = 0;
  int32_t input_count_ = 0;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_NET_GRAPH_H_
