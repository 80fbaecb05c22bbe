// WeightedLayer: what the layers with a weight array and a bias share (Convolution and its
// variants, the depthwise family, InnerProduct): the fields that end every such line (bias
// and relu flags, the weight, bias and top types with their fraction lengths, the names),
// the weight and bias blobs, and the steps of reading, loading and checking them. Each layer
// keeps its own line head, shapes and Forward.
#ifndef ORRERY_NEXEL_LAYERS_WEIGHTED_LAYER_H_
#define ORRERY_NEXEL_LAYERS_WEIGHTED_LAYER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "orrery/nexel/layer.h"

namespace nexel {

class WeightedLayer : public SingleTopLayer {
 public:
  WeightedLayer();
  ~WeightedLayer() override;

 protected:
  // How a layer's line ends beyond the shared fields.
  struct TailRules {
    // The top must carry the layer's name: another name is reported and replaced by it.
    bool top_named_after_layer;
    // The layer computes in float whatever the line declares (see ComputeInFloat).
    bool compute_in_float;
  };
  // Which types CheckParams accepts (FailedTypesAndNames).
  enum class TypeRule {
    kFloatBias,  // bias 4; weights, top and bottom of one type among 1, 2 and 4
    kTypedBias,  // bias 1, 2 or 4; weights, top and bottom of one type among 1, 2 and 4
    kAllFloat,   // everything 4
  };

  // Reads the line's first two fields: the keyword and the layer's name.
  void ParseName(LineFields* fields);
  // Reads the fields that end the line (LineFields::WeightedTail) and applies the rules;
  // Parse's result (nonzero after a message for a number beyond 32 bits).
  int ParseTail(LineFields* fields, TailRules rules);
  // Nonzero after a message unless the declared weight, bias (when there is one) and top
  // types are 1, 2 or 4 and float weights come with a float bias.
  int CheckDeclaredTypes() const;
  // The bytes the layer's arrays take at the cursor: count weights of decode_type (the
  // stream's encoding applied), then the bias when the layer has one (num_kernel_ values
  // of bias_elem bytes).
  struct ArrayBytes {
    int64_t weights = 0;
    int64_t bias = 0;
  };
  // Measures the arrays; false after a message unless both lie within the stream.
  bool ArraysWithin(const WeightCursor& cursor,
                    const MemStore& store,
                    int64_t count,
                    int32_t decode_type,
                    int32_t bias_elem,
                    ArrayBytes* bytes) const;
  // Copies rows x row_length values of `type` (4: floats, 1 or 2: integers) from src into
  // rows of row_stride floats at dst.
  static void CopyWeightRows(const uint8_t* src,
                             int32_t type,
                             int64_t rows,
                             int64_t row_length,
                             int64_t row_stride,
                             float* dst);
  // Decodes rows x row_length weights of decode_type at the cursor (the stream's encoding
  // applied) into rows of row_stride floats at dst. Nonzero after a message.
  int DecodeWeightRows(const WeightCursor& cursor,
                       const MemStore& store,
                       int64_t rows,
                       int64_t row_length,
                       int64_t row_stride,
                       int32_t decode_type,
                       float* dst) const;
  // Fills the bias blob's num_kernel_ floats from pos: raw floats, or integers of the
  // declared bias type aligned to the accumulator's fraction length
  // (weight fl - bias fl + bottom fl, which range_condition names). Nonzero after a message.
  int FillBias(const uint8_t* pos, bool raw_floats, const char* range_condition);
  // The first of the type rows of `rule` and the three name rows that fails, or null.
  const char* FailedTypesAndNames(TypeRule rule) const;
  // The first of the three name rows (layer, bottom, top) that fails, or null.
  const char* FailedNames() const;

  std::unique_ptr<Blob> weight_blob_, bias_blob_;
  int32_t num_kernel_ = 0;
  bool bias_term_ = false, relu_term_ = false;
  // The compute types (4 once ComputeInFloat has run) and the fraction lengths.
  int32_t weight_type_ = 0, weight_fl_ = 0;
  int32_t bias_type_ = 0, bias_fl_ = 0;
  int32_t top_type_ = 0, top_fl_ = 0;
  int32_t bottom_type_ = 0, bottom_fl_ = 0;
  // The types the line declared (set by ComputeInFloat).
  int32_t declared_weight_type_ = 0, declared_bias_type_ = 0, declared_top_type_ = 0;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_WEIGHTED_LAYER_H_
