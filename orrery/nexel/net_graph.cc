/*
 * Turns a textual network description into a list of loaded layers, then gives their outputs
 * windows in one shared arena. ParseConfig records which layer produced each bottom, and PlanBlobs
 * counts those readers down to learn when a window can be reused. Inputs take the first indices
 * and layers follow in line order, so one index serves the layer, bottom and offset tables and
 * also stands for execution order. PlanBlobs needs a parsed graph, yields offsets rather than
 * memory, and can run again after layer sizes change.
 */
#include "orrery/nexel/net_graph.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "orrery/nexel/layer_registry.h"
#include "orrery/nexel/layers/data.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

// Reads one line; false (after a message) when it is longer than the reader's 256
// characters, which would otherwise split it silently into two lines.
bool ReadWholeLine(ConfigReader* reader, std::string* line) {
  *line = reader->ReadLine();
  // A full-length line still passes when it ends in its newline or when the text ends with it.
  if (line->size() == ConfigReader::kMaxToken && line->back() != '\n' && !reader->AtEnd()) {
    Print("config error!!! %s", line->c_str());
    return false;
  }
  return true;
}

// Peeks at the leading words so that the layer class can be chosen; the layer then parses the
// whole line itself.
std::string FirstWord(const std::string& line, std::string* second = nullptr) {
  ConfigReader reader(line);
  std::string first = reader.ReadWord();
  if (second)
    *second = reader.ReadWord();
  return first;
}

}  // namespace

bool NetGraph::ParseConfig(const std::string& text,
                           const uint8_t* weights,
                           size_t weight_length,
                           std::vector<std::shared_ptr<Layer>>* layers,
                           StorePtr store,
                           const std::vector<std::string>& output_names) {
  ConfigReader reader(text);
  std::string header;
  if (!ReadWholeLine(&reader, &header))
    return false;
  if (!header.empty() && (header[0] == 'A' || header[0] == 'B'))
    (*store)->set_weight_mode(header[0]);
  if (!header.empty() && (header[0] == 'A' || header[0] == 'B' || header[0] == 'C')) {
    if (!ReadWholeLine(&reader, &header))
      return false;
  }
  ConfigReader header_reader(header);
  const int32_t input_count = header_reader.ReadInt();
  const int32_t layer_count = header_reader.ReadInt();
  const int32_t check_value = header_reader.ReadInt();
  // Every input and layer needs a line of its own, so larger counts cannot be honest.
  const int64_t total = int64_t{input_count} + layer_count;
  // The text length also caps the tables allocated below: a 40-byte description cannot ask for
  // more than 40 entries.
  if (input_count <= 0 || layer_count <= 0 || header_reader.overflowed() ||
      total > static_cast<int64_t>(text.size())) {
    Print("config error!!! %s", header.c_str());
    return false;
  }

  // Slots stay null until their line is read, so after a failure the caller's vector may still
  // hold null layers.
  layers->assign(static_cast<size_t>(total), nullptr);
  bottoms_.assign(static_cast<size_t>(total), {});
  bottom_producers_.assign(static_cast<size_t>(total), {});
  output_names_ = output_names;
  input_count_ = input_count;

  for (int32_t i = 0; i < input_count; ++i) {
    std::string line;
    if (!ReadWholeLine(&reader, &line))
      return false;
    std::string name;
    const std::string first = FirstWord(line, &name);
    std::shared_ptr<DataLayer> input;
    if (first == "DataV2") {
      input = std::make_shared<DataV2Layer>();
    } else {
      input = std::make_shared<DataLayer>();
      // A lone input without the DataV2 keyword is entered as "data" whatever its first word is;
      // with several inputs that word is the name.
      name = input_count > 1 ? first : "data";
    }
    (*layers)[i] = input;
    layer_names_.push_back(name);
    layer_index_[name] = i;
    // Inputs of multi-input networks are entered too, so that the plan releases their
    // windows after their last reader.
    producers_[name] = i;
    if (input->Parse(line) != 0 || input->Init(store) != 0)
      return false;
  }

  WeightCursor cursor{weights, weight_length};
  for (int32_t line_number = 0; line_number < layer_count; ++line_number) {
    const int32_t h = input_count + line_number;
    std::string line;
    if (!ReadWholeLine(&reader, &line))
      return false;
    std::string name;
    const std::string keyword = FirstWord(line, &name);
    layer_names_.push_back(name);
    layer_index_[name] = h;
    const LayerKind* kind = FindLayerKind(keyword);
    if (!kind) {
      Print("Layer not implemented %s", line.c_str());
      return false;
    }
    std::shared_ptr<Layer> layer = kind->create();
    (*layers)[h] = layer;
    if (layer->Parse(line) != 0)
      return false;
    // Stays 0 for layers without weights, so the cursor does not move for them.
    int32_t used = 0;
    int result =
        kind->weighted ? layer->LoadWeights(cursor, &used, store) : layer->BindBottoms(store);
    if (result != 0)
      return false;
    // Checked before the cursor advances, since subtracting more than remains would wrap the
    // unsigned count.
    if (used < 0 || static_cast<size_t>(used) > cursor.remaining) {
      Print("weight not match net !!!");
      return false;
    }
    // NetImpl::Init calls Init on these same layers again, so a layer's Init must bear repeated
    // calls.
    if (layer->Init(store) != 0)
      return false;
    // A bottom is the blob its name stood for when the layer was bound: a name that a
    // later layer produces again refers to that later blob only from there on.
    for (const std::string& bottom : layer->BottomNames()) {
      bottoms_[h].push_back(bottom);
      bottom_producers_[h].push_back(ProducerOf(bottom));
    }
    // Tops are entered only after the bottoms were looked up. A layer that reads and writes the
    // same name thus records the earlier producer as its bottom, not itself.
    for (const std::string& top : layer->TopNames())
      producers_[top] = h;
    cursor.pos += used;
    cursor.remaining -= static_cast<size_t>(used);
  }

  // Taken before the check value is read, so those four bytes are not included.
  weight_bytes_ = weight_length - cursor.remaining;
  layers_ = *layers;
  // A zero check value in the header turns the comparison off.
  if (check_value != 0) {
    int32_t stored = 0;
    if (cursor.remaining >= 4)
      std::memcpy(&stored, cursor.pos, 4);
    if (cursor.remaining < 4 || stored != check_value) {
      Print("weight not match net !!!");
      return false;
    }
  }
  return true;
}

// Keeps the list ordered by offset and without gaps, so a new block can start where the last one
// ends.
int32_t NetGraph::AllocBlock(std::vector<PlanBlock>* blocks, int32_t size) {
  if (size < 1)
    return -1;
  // A size of 20 becomes 32. The sum is done in 64 bits because a size near the int32 limit would
  // overflow.
  const int64_t rounded = (int64_t{size} + 15) / 16 * 16;
  for (size_t i = 0; i < blocks->size(); ++i) {
    PlanBlock& b = (*blocks)[i];
    if (b.in_use || b.size < rounded)
      continue;
    b.in_use = 1;
    // A free block of 64 bytes at offset 32 asked for 32 keeps offset 32 and leaves a free block
    // of 32 bytes at 64.
    if (b.size > rounded) {
      PlanBlock rest{0, static_cast<int32_t>(b.offset + rounded),
                     static_cast<int32_t>(b.size - rounded)};
      b.size = static_cast<int32_t>(rounded);
      // Copied first because the insertion may move the blocks and leave b dangling.
      const int32_t offset = b.offset;
      blocks->insert(blocks->begin() + static_cast<long>(i) + 1, rest);
      return offset;
    }
    return b.offset;
  }
  const int64_t offset = blocks->empty() ? 0 : int64_t{blocks->back().offset} + blocks->back().size;
  const int64_t end = offset + rounded;
  if (end > std::numeric_limits<int32_t>::max() - 16)
    return -2;  // the plan does not fit in 32 bits
  blocks->push_back({1, static_cast<int32_t>(offset), static_cast<int32_t>(rounded)});
  // Only ever raised, also across repeated plans, so it is the high-water mark of them all.
  arena_size_ = std::max(arena_size_, static_cast<int32_t>(end));
  return static_cast<int32_t>(offset);
}

// An offset inside no block in use changes nothing.
void NetGraph::ReleaseBlock(std::vector<PlanBlock>* blocks, int32_t offset) {
  for (size_t i = 0; i < blocks->size(); ++i) {
    PlanBlock& b = (*blocks)[i];
    if (!b.in_use || offset < b.offset || offset >= b.offset + b.size)
      continue;
    b.in_use = 0;
    size_t at = i;
    // Merging both ways keeps free blocks from being adjacent: freeing 32 to 64 between free runs
    // 0 to 32 and 64 to 96 leaves one free run of 96 bytes.
    if (at > 0 && !(*blocks)[at - 1].in_use) {
      (*blocks)[at - 1].size += (*blocks)[at].size;
      blocks->erase(blocks->begin() + static_cast<long>(at));
      --at;
    }
    if (at + 1 < blocks->size() && !(*blocks)[at + 1].in_use) {
      (*blocks)[at].size += (*blocks)[at + 1].size;
      blocks->erase(blocks->begin() + static_cast<long>(at) + 1);
    }
    // A free block at the end is dropped so that a larger request can start at its offset. With 32
    // bytes freed at offset 32, a request for 64 ends at 96 instead of 128.
    if (at + 1 == blocks->size())
      blocks->pop_back();
    return;
  }
}

// An unknown name yields 0, the first input, and so counts as one of its readers.
int32_t NetGraph::ProducerOf(const std::string& name) const {
  auto it = producers_.find(name);
  return it == producers_.end() ? 0 : it->second;
}

bool NetGraph::IsKeptOutput(int32_t layer) const {
  // The match is on the layer's own name, not on the names of its tops.
  return std::find(output_names_.begin(), output_names_.end(), layers_[layer]->layer_name_) !=
         output_names_.end();
}

int32_t NetGraph::TakenOverProducer(size_t layer, const std::vector<int32_t>& consumers) const {
  if (layer >= bottom_producers_.size())
    return -1;
  const int bottom = layers_[layer]->InPlaceBottom();
  if (bottom < 0 || static_cast<size_t>(bottom) >= bottom_producers_[layer].size())
    return -1;
  // The counts still include this layer's own reads, so 1 means that no other reader is left. A
  // layer reading the same bottom twice sees 2 and gets its own window.
  const int32_t p = bottom_producers_[layer][static_cast<size_t>(bottom)];
  // Only the single top of a producer this layer reads once and last, that no caller
  // keeps, and whose window is exactly the top's size.
  if (p < 0 || static_cast<size_t>(p) >= layer || consumers[static_cast<size_t>(p)] != 1 ||
      IsKeptOutput(p) || top_offsets_[static_cast<size_t>(p)] < 0 ||
      layers_[static_cast<size_t>(p)]->TopNames().size() != 1 ||
      layers_[static_cast<size_t>(p)]->TopBytes() != layers_[layer]->TopBytes())
    return -1;
  return p;
}

// Walks the layers in execution order. Three layers of 32 bytes in a chain, none in place, get
// offsets 0, 32 and 0: the first window is free again once the second layer has run, and the arena
// needs 64 bytes.
bool NetGraph::PlanBlobs() {
  const size_t n = layers_.size();
  std::vector<int32_t> consumers(n, 0);
  for (size_t i = 0; i < n && i < bottom_producers_.size(); ++i) {
    for (const int32_t p : bottom_producers_[i])
      ++consumers[static_cast<size_t>(p)];
  }
  top_offsets_.assign(n, -1);
  std::vector<PlanBlock> blocks;
  for (size_t i = 0; i < n; ++i) {
    const int32_t taken = TakenOverProducer(i, consumers);
    // The top is placed before any bottom is released, so it cannot overlap a bottom the layer is
    // still reading unless it takes that window over.
    const int32_t offset =
        taken >= 0 ? top_offsets_[taken] : AllocBlock(&blocks, layers_[i]->TopBytes());
    // Only -2 is a failure; -1 marks a layer without top bytes and is stored as its offset.
    if (offset == -2)
      return false;
    top_offsets_[i] = offset;
    if (i >= bottom_producers_.size())
      continue;
    for (const int32_t p : bottom_producers_[i]) {
      // Reads are counted off one by one, matching the count above when a bottom is listed twice.
      // A top that nobody reads never reaches this point, so its window, such as that of the final
      // layer, stays reserved.
      if (--consumers[static_cast<size_t>(p)] != 0)
        continue;
      // A window taken over lives on as this layer's top.
      if (p == taken || IsKeptOutput(p))
        continue;
      if (top_offsets_[p] >= 0)
        ReleaseBlock(&blocks, top_offsets_[p]);
    }
  }
  return true;
}

void NetGraph::SetGraphForTesting(std::vector<std::shared_ptr<Layer>> layers,
                                  std::vector<std::vector<std::string>> bottoms,
                                  std::map<std::string, int32_t> producers,
                                  std::vector<std::string> output_names) {
  layers_ = std::move(layers);
  bottoms_ = std::move(bottoms);
  producers_ = std::move(producers);
  // Names are resolved against the finished map, while ParseConfig resolves them as each line is
  // read; a name produced twice would send its earlier readers to the last producer.
  bottom_producers_.assign(bottoms_.size(), {});
  for (size_t i = 0; i < bottoms_.size(); ++i) {
    for (const std::string& bottom : bottoms_[i])
      bottom_producers_[i].push_back(ProducerOf(bottom));
  }
  output_names_ = std::move(output_names);
}

}  // namespace nexel
