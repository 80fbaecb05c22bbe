// The float normalisation layers: NormalizationLayer ("Normalization", L2 normalisation of
// every channel vector), SymMeanLayer ("SymMean", one similarity score from a square
// matching map), InstanceNormLayer ("InstanceNorm") and BNLayer ("BatchNormalization").
// All four compute in float on the first batch item; a position is one of the H x W pixels
// with its vector of C channels. InstanceNorm and BatchNormalization read their parameter
// arrays from the weight stream as raw floats (they take no per-array header), so Init-time
// validation refuses descriptions whose parameters are not floats or whose stream is in the
// header-carrying 'A' encoding.
#ifndef ORRERY_NEXEL_LAYERS_NORMALIZATION_H_
#define ORRERY_NEXEL_LAYERS_NORMALIZATION_H_

#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/layer.h"
#include "orrery/nexel/layers/norm_params.h"

namespace nexel {

// The fields and plumbing the four layers share: names, one bottom, one owned top.
class NormLayerBase : public SingleTopLayer {
 public:
  NormLayerBase();
  ~NormLayerBase() override;

 protected:
  // Normalization and SymMean: "<layer> bottom error name = <bottom>".
  void ReportMissingBottom() const override;
  // Reads "<keyword> <layer> <bottom> <top> <top type> <top fl>".
  int ParseNamesAndTop(const std::string& line);
  // Shapes the top like the bottom (type top_type_, fl top_fl_) and publishes it under
  // name + "_output".
  void ShapeTopLikeBottom(StorePtr store, const std::string& name);
  // Nonzero after a message unless the bottom is bound, float, and the top type is 4.
  int CheckFloatBottomAndTop() const;
  // The bottom's positions (height x width), each a vector of its channels.
  int64_t Positions() const { return int64_t{bottom_blob_->Height()} * bottom_blob_->Width(); }

  int32_t top_type_ = 0;
  int32_t top_fl_ = 0;
};

class NormalizationLayer : public NormLayerBase {
 public:
  int Parse(const std::string& line) override { return ParseNamesAndTop(line); }
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;
};

class SymMeanLayer : public NormLayerBase {
 public:
  int Parse(const std::string& line) override { return ParseNamesAndTop(line); }
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;
  // The single top is published under the layer name.
  std::vector<std::string> TopNames() const override { return {layer_name_}; }

 private:
  // Per-position and per-channel maxima; sized at Init (grown, never shrunk) so that
  // Forward allocates nothing.
  std::vector<float> row_max_;
  std::vector<float> col_max_;
};

// What InstanceNorm and BatchNormalization share: the line's head (epsilon exponent, affine
// and relu flags) and tail (gamma, beta and top types with their fraction lengths, the
// names), the gamma and beta arrays, and a top shaped like the bottom that keeps the
// bottom's requested type.
class AffineNormLayer : public NormLayerBase {
 public:
  // Reads "<keyword> <layer> <epsilon exponent> <affine> <relu>", the layer's own fields
  // (ParseOwnFields), then "<gamma type> <gamma fl> <beta type> <beta fl> <top type>
  // <top fl> <bottom> <top>", and settles epsilon; nonzero after a message for a number
  // beyond 32 bits.
  int Parse(const std::string& line) override;
  float epsilon() const { return epsilon_; }

 protected:
  // The fields a layer's line carries between the relu flag and the gamma type.
  virtual void ParseOwnFields(LineFields* fields) {}
  // Binds the bottom and takes its channel count for the parameters; 3 after the message
  // when the bottom is missing.
  int BindParamBottom(StorePtr store);
  // Makes the gamma and beta arrays of num x the parameters' channels and reads them, in
  // that order; false after a message.
  bool ReadGammaBeta(ParamReader* reader, int32_t num);
  // ShapeTopLikeBottom under the top's name, the top asked for in the bottom's requested
  // type (or its type).
  void ShapeTopAsBottom(StorePtr store);

  int32_t epsilon_exponent_ = 0;
  float epsilon_ = 1.0f;
  bool affine_ = false, relu_term_ = false;
  int32_t gamma_type_ = 0, gamma_fl_ = 0;
  int32_t beta_type_ = 0, beta_fl_ = 0;
  int32_t param_channels_ = 0;
  std::unique_ptr<Blob> gamma_blob_, beta_blob_;
};

class InstanceNormLayer : public AffineNormLayer {
 public:
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;

 private:
  // Per-channel sums and sums of squares, sized at Init.
  std::vector<float> mean_;
  std::vector<float> square_;
};

class BNLayer : public AffineNormLayer {
 public:
  int LoadWeights(const WeightCursor& cursor, int32_t* used, StorePtr store) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;

  // After LoadWeights: gamma / sqrt(var + epsilon) and beta - mean x that, per channel.
  const Blob* scale_blob() const { return gamma_blob_.get(); }
  const Blob* shift_blob() const { return beta_blob_.get(); }

 private:
  // "<mean type> <mean fl> <var type> <var fl>".
  void ParseOwnFields(LineFields* fields) override;

  int32_t mean_type_ = 0, mean_fl_ = 0;
  int32_t var_type_ = 0, var_fl_ = 0;
  std::unique_ptr<Blob> mean_blob_, var_blob_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_NORMALIZATION_H_
