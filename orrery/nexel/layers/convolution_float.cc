/*
 * Runs the base convolution with float weights and no rescale, first converting a bottom whose
 * floats stand for fixed-point values. LoadWeights decides whether a converted copy is needed,
 * Init sizes it after the base has accepted the shapes, and Forward fills it and passes it to
 * ForwardFrom. Other bottoms go straight through the base Forward.
 */
#include <cmath>

#include "orrery/nexel/layers/convolution.h"
#include "orrery/nexel/log.h"

namespace nexel {

ConvolutionFloatLayer::ConvolutionFloatLayer() {
  float_layer_ = true;
}

ConvolutionFloatLayer::~ConvolutionFloatLayer() = default;

int ConvolutionFloatLayer::Parse(const std::string& line) {
  int result = ConvolutionLayer::Parse(line);
  // Set after the base parse, which reads the declared types from the line.
  declared_weight_type_ = declared_bias_type_ = declared_top_type_ = 4;
  top_blob_->SetRequestedType(4);
  return result;
}

bool ConvolutionFloatLayer::BottomIsFixedPoint() const {
  if (!bottom_blob_)
    return false;
  // A requested type wins over the data type: a float bottom with requested type 2 counts as fixed
  // point.
  const int32_t declared =
      bottom_blob_->RequestedType() != 0 ? bottom_blob_->RequestedType() : bottom_blob_->DataType();
  return declared != 4;
}

int ConvolutionFloatLayer::LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) {
  int result = ConvolutionLayer::LoadWeights(cursor, used, store);
  if (result != 0)
    return result;
  // The type found at load time is kept for the check in Init before bottom_type_ becomes 4, the
  // one value ForwardFrom computes with.
  bottom_actual_type_ = bottom_type_;
  bottom_type_ = 4;
  if (BottomIsFixedPoint())
    float_input_blob_ = std::make_unique<Blob>(layer_name_ + "_float_input");
  return 0;
}

int ConvolutionFloatLayer::Init(StorePtr store) {
  if (bottom_actual_type_ != 4 && bottom_blob_)
    return Reject("bottom holds float values");
  int result = ConvolutionLayer::Init(store);
  if (result != 0)
    return result;
  if (float_input_blob_ &&
      float_input_blob_->Reshape(bottom_blob_->Num(), bottom_blob_->Height(), bottom_blob_->Width(),
                                 bottom_blob_->Channel(), 4, 0) != 0)
    return Reject("memory for the float input");
  return 0;
}

int ConvolutionFloatLayer::Forward() {
  if (!float_input_blob_)
    return ConvolutionLayer::Forward();
  const float* in = bottom_blob_->FloatData();
  float* out = float_input_blob_->FloatData();
  if (!in || !out)
    return 0;
  // The bottom holds values in fixed-point units of its fraction length.
  const float scale = std::ldexp(1.0f, -bottom_blob_->Fl());
  // At fraction length 3 the scale is 0.125 and a stored 20 becomes 2.5. The result goes to a
  // separate blob, so the bottom keeps its units for other readers.
  const int32_t count = bottom_blob_->Count();
  for (int32_t i = 0; i < count; ++i)
    out[i] = in[i] * scale;
  return ForwardFrom(float_input_blob_.get());
}

void ConvolutionFloatLayer::CheckParams() {
  const auto typed = [](int32_t t) { return t == 1 || t == 2 || t == 4; };
  const char* failed = FirstFailedCondition({
      {bias_type_ == 4, "bias_type_ == 4"},
      {typed(weight_type_), "weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4"},
      {top_type_ == 4, "top_type_ == 4"},
      {typed(bottom_type_), "bottom_type_ == 1 || bottom_type_ == 2 || bottom_type_ == 4"},
  });
  if (failed)
    Reject(failed);
}

}  // namespace nexel
