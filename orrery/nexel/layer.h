// Layer: the base of every operation in a nexel network. The parser creates a layer per
// description line and calls Parse, then LoadWeights (weighted layers) or BindBottoms,
// then Init; the network runs Init again after parsing and after each input reshape, the
// memory plan hands out TopBytes-sized arena windows (SetTopData) and the shared scratch
// buffer (SetScratch), and Forward runs once per inference in description order.
#ifndef ORRERY_NEXEL_LAYER_H_
#define ORRERY_NEXEL_LAYER_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/config_reader.h"
#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/mem_store.h"

namespace nexel {

class NetImpl;
using StorePtr = std::shared_ptr<MemStore>*;

class Layer {
 public:
  Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Reads the layer's description line. Nonzero when the line cannot describe a layer
  // (a number beyond 32 bits); the layer has printed why.
  virtual int Parse(const std::string& line) { return 0; }
  // Shapes and registers the tops from the bottoms; nonzero, after a message, when the
  // parameters or the bottoms' shapes make the layer impossible.
  virtual int Init(StorePtr store) { return 0; }
  virtual int Prepare() { return 0; }
  virtual void Hook() {}
  virtual int Forward() { return 0; }
  virtual int TopBytes() { return 0; }
  virtual void SetTopData(uint8_t* data) {}
  virtual void SetScratch(uint8_t* scratch) {}
  // The bottom (by index) whose arena window the top may take over when this layer is the
  // last reader of that bottom and both are the same size, or -1. A layer that answers
  // must compute correctly with its top and that bottom at one address.
  virtual int InPlaceBottom() const { return -1; }
  virtual ~Layer() = default;
  // Prints a diagnosis of the parsed parameters; the load sequence does not call it.
  virtual void CheckParams() {}

  // Weighted layers read their arrays at cursor (never beyond its remaining bytes) and
  // report the bytes consumed in used; other layers find their bottoms in BindBottoms.
  virtual int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
    *used = 0;
    return 0;
  }
  virtual int BindBottoms(StorePtr store) { return 0; }

  virtual std::vector<std::string> BottomNames() const { return {}; }
  virtual std::vector<std::string> TopNames() const { return {}; }

  void set_owner(NetImpl* owner) { owner_ = owner; }

  std::string layer_name_;

 protected:
  // Prints "<layer> parameters error in <condition>" and returns 1, for Init and Parse
  // failures.
  int Reject(const char* condition) const;
  // The bottom registered as name + "_output", or null after printing the missing-bottom
  // message.
  Blob* FindBottom(StorePtr store, const std::string& name) const;

  NetImpl* owner_ = nullptr;
  // Whether the layer's kernels may use eight-lane AVX vectors, settled when the layer is
  // made (as the network is initialised), so that a later change of the kernel limit
  // leaves initialised networks as they are.
  const bool wide_vectors_ = UseAvx();
};

// One row of a layer's parameter check: whether the condition holds, and its text as the
// check's message names it.
struct ParamCondition {
  bool holds;
  const char* text;
};
// The text of the first row whose condition does not hold, or null when every row holds.
const char* FirstFailedCondition(std::initializer_list<ParamCondition> rows);

// What every layer with one bottom and one owned top shares: the names, the bound bottom,
// the top blob and the four methods that answer for them.
class SingleTopLayer : public Layer {
 public:
  SingleTopLayer();
  ~SingleTopLayer() override;
  int TopBytes() override;
  void SetTopData(uint8_t* data) override;
  std::vector<std::string> BottomNames() const override { return {bottom_blob_name_}; }
  std::vector<std::string> TopNames() const override { return {top_blob_name_}; }
  // Finds "<bottom>_output"; returns 3 after ReportMissingBottom when it is missing.
  int BindBottoms(StorePtr store) override;
  Blob* top_blob() const { return top_blob_.get(); }

 protected:
  // Prints the family's missing-bottom message; by default
  // "Can not find layer name = <bottom> !!!".
  virtual void ReportMissingBottom() const;

  std::string bottom_blob_name_;
  std::string top_blob_name_;
  Blob* bottom_blob_ = nullptr;
  std::unique_ptr<Blob> top_blob_;
};

// Reads a description line field by field; every field is taken only while tokens remain,
// so a short line leaves the caller's defaults in place.
class LineFields {
 public:
  explicit LineFields(const std::string& line) : reader_(line) {}
  void Int(int32_t* value) {
    if (reader_.HasMore())
      *value = reader_.ReadInt();
  }
  void Flag(bool* value) {
    int32_t v = *value ? 1 : 0;
    Int(&v);
    *value = v != 0;
  }
  void Word(std::string* value) {
    if (reader_.HasMore())
      *value = reader_.ReadWord();
  }
  // The fields that end every weighted layer's line: the bias and relu flags, the weight,
  // bias and top types each followed by its fraction length, then the bottom and top
  // names.
  void WeightedTail(bool* bias_term,
                    bool* relu_term,
                    int32_t* weight_type,
                    int32_t* weight_fl,
                    int32_t* bias_type,
                    int32_t* bias_fl,
                    int32_t* top_type,
                    int32_t* top_fl,
                    std::string* bottom,
                    std::string* top) {
    Flag(bias_term);
    Flag(relu_term);
    Int(weight_type);
    Int(weight_fl);
    Int(bias_type);
    Int(bias_fl);
    Int(top_type);
    Int(top_fl);
    Word(bottom);
    Word(top);
  }
  bool overflowed() const { return reader_.overflowed(); }

 private:
  ConfigReader reader_;
};

// Weighted layers compute in float whatever their line declares: the declared weight,
// bias and top types are kept aside, the compute types become 4 and the top is asked for
// in the declared top type.
inline void ComputeInFloat(int32_t* weight_type,
                           int32_t* bias_type,
                           int32_t* top_type,
                           int32_t* declared_weight_type,
                           int32_t* declared_bias_type,
                           int32_t* declared_top_type,
                           Blob* top) {
  *declared_weight_type = *weight_type;
  *declared_bias_type = *bias_type;
  *declared_top_type = *top_type;
  *weight_type = *bias_type = *top_type = 4;
  top->SetRequestedType(*declared_top_type);
}

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYER_H_
