// The layers that combine two bottoms into one top: EltwiseLayer ("Eltwise", element-wise
// sum), EltwiseProdLayer ("EltwiseProd", element-wise product), FusionLayer ("Fusion", adds
// a per-channel vector to a feature map), SEScaleLayer ("SEScale", multiplies a feature map
// by a per-channel vector) and MatrixMulLayer ("MatrixMul", the product of two blobs read as
// matrices). Init refuses bottoms whose sizes or element types the computation cannot read
// or whose result the top cannot hold.
#ifndef ORRERY_NEXEL_LAYERS_ELEMENTWISE_H_
#define ORRERY_NEXEL_LAYERS_ELEMENTWISE_H_

#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/kernels/gemm.h"
#include "orrery/nexel/layer.h"

namespace nexel {

// What the four element-wise layers share: two bottoms, one top, and the description line
// "name bottom0 bottom1 top type fl relu".
class TwoBottomLayer : public Layer {
 public:
  TwoBottomLayer(bool relu_default, bool float_compute);
  int Parse(const std::string& line) override;
  // Prints "Can not find layer name = <bottom> !!!" and returns 3 when a bottom is missing.
  int BindBottoms(StorePtr store) override;
  int TopBytes() override { return top_blob_->ByteSize(); }
  void SetTopData(uint8_t* data) override { top_blob_->SetExternalData(data); }
  std::vector<std::string> BottomNames() const override { return bottom_blob_names_; }
  std::vector<std::string> TopNames() const override { return {top_blob_name_}; }
  Blob* top_blob() const { return top_blob_.get(); }

 protected:
  // Shapes the top as bottom 0 with the compute type and top fl, registered as
  // publish_name + "_output".
  int ShapeTop(StorePtr store, const std::string& publish_name);
  // Both bottoms bound and of one element type (1, 2 or 4).
  int CheckBottomTypes() const;
  // Bottom 1 is a per-channel vector of bottom 0: same num and channels, 1 x 1.
  int CheckChannelVector() const;

  std::vector<std::string> bottom_blob_names_;
  std::string top_blob_name_;
  Blob* bottom_blobs_[2] = {nullptr, nullptr};
  std::unique_ptr<Blob> top_blob_;
  int32_t top_type_ = 4;
  int32_t top_fl_ = 0;
  bool relu_term_;
  // The type written in the description; the top's requested type for the sums.
  int32_t declared_top_type_ = 0;

 private:
  bool float_compute_;
};

class EltwiseLayer : public TwoBottomLayer {
 public:
  EltwiseLayer() : TwoBottomLayer(true, true) {}
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;
};

class EltwiseProdLayer : public TwoBottomLayer {
 public:
  EltwiseProdLayer() : TwoBottomLayer(true, true) {}
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;
};

class FusionLayer : public TwoBottomLayer {
 public:
  FusionLayer() : TwoBottomLayer(false, false) {}
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;
  // Each sum reads one value just before writing it in its place, so a top of the feature
  // map's size may replace it.
  int InPlaceBottom() const override { return 0; }
  // The result is published under the layer's own name.
  std::vector<std::string> TopNames() const override { return {layer_name_}; }
};

class SEScaleLayer : public TwoBottomLayer {
 public:
  SEScaleLayer() : TwoBottomLayer(false, false) {}
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;
  // The product reads each value once, just before writing it in its place, so the
  // feature map may be scaled where it lies.
  int InPlaceBottom() const override { return 0; }
};

class MatrixMulLayer : public Layer {
 public:
  MatrixMulLayer();
  ~MatrixMulLayer() override;
  int Parse(const std::string& line) override;
  // Prints "<layer>  bottom error name = <bottom>" and returns 3 when a bottom is missing.
  int BindBottoms(StorePtr store) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void SetScratch(uint8_t* scratch) override;
  int TopBytes() override { return top_blob_->ByteSize(); }
  void SetTopData(uint8_t* data) override { top_blob_->SetExternalData(data); }
  std::vector<std::string> BottomNames() const override { return bottom_blob_names_; }
  std::vector<std::string> TopNames() const override { return {top_blob_name_}; }
  Blob* top_blob() const { return top_blob_.get(); }

 private:
  // The matrix of bottom i as the product reads it: the bottom's first item, or its
  // transposed copy in the staging blob.
  const uint8_t* Operand(int i) const;
  template <typename T>
  void ProductFixed(int32_t low, int32_t high);

  std::vector<std::string> bottom_blob_names_;
  int32_t transpose_[2] = {0, 0};
  std::unique_ptr<Blob> staging_[2];
  std::string top_blob_name_;
  Blob* bottom_blobs_[2] = {nullptr, nullptr};
  std::unique_ptr<Blob> top_blob_;
  int32_t top_type_ = 4;
  int32_t top_fl_ = 0;
  // The product's sizes: A' is rows_ x depth_, B' cols_ x depth_.
  int32_t rows_ = 0, cols_ = 0, depth_ = 0;
  bool shaped_ = false;
  std::unique_ptr<Gemm> gemm_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_ELEMENTWISE_H_
