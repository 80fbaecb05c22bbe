// The shape layers: ConcatLayer ("Concat", joins float bottoms along the channels),
// SliceLayer ("Slice", splits one bottom along the channels, rows or columns),
// ShuffleLayer ("Shuffle", channel shuffle), ShuffleNetLayer ("ShuffleNet", interleaves two
// bottoms' channel halves into two tops), FlattenLayer ("Flatten"), CropLayer ("Crop") and
// ReshapeLayer ("Reshape"). They move data with block copies; only a change of fraction
// length touches single elements. Init refuses geometry that would read or write outside a
// blob (windows beyond the bottom, reshapes that change the element count, slice points
// out of order, bottoms of different sizes).
#ifndef ORRERY_NEXEL_LAYERS_SHAPE_H_
#define ORRERY_NEXEL_LAYERS_SHAPE_H_

#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/layer.h"

namespace nexel {

// Value v of an element type (1 int8, 2 int16, 4 float) moved from fraction length fl_in
// to fl_out: integers by a rounded right shift or a clamped left shift, floats by 2^d.
void Requantize(const uint8_t* src,
                uint8_t* dst,
                int64_t count,
                int32_t type,
                int32_t fl_in,
                int32_t fl_out);

// Copies count elements, requantising when the fraction lengths differ.
void CopyElements(const uint8_t* src,
                  uint8_t* dst,
                  int64_t count,
                  int32_t type,
                  int32_t fl_in,
                  int32_t fl_out);

// A top inherits the bottom's element type and fl; its requested type becomes the
// bottom's requested type, or the bottom's type when that is 0.
void InheritType(const Blob& bottom, Blob* top);

// Tops laid out back to back in one arena window, each rounded up to 16 bytes.
int MultiTopBytes(const std::vector<std::unique_ptr<Blob>>& tops);
void SetMultiTopData(const std::vector<std::unique_ptr<Blob>>& tops, uint8_t* data);

// Reads "T, then T pairs (top name, top fl)" and makes a top blob per pair. False when T
// is negative or above max.
bool ParseTopPairs(LineFields* fields,
                   int32_t max,
                   std::vector<std::string>* names,
                   std::vector<int32_t>* fls,
                   std::vector<std::unique_ptr<Blob>>* tops);

// Finds every bottom ("<name>_output"); the missing name, or null when all are there.
const std::string* FindBottoms(StorePtr store,
                               const std::vector<std::string>& names,
                               std::vector<Blob*>* blobs);

class ConcatLayer : public Layer {
 public:
  ConcatLayer();
  int Parse(const std::string& line) override;
  int BindBottoms(StorePtr store) override;
  int Init(StorePtr store) override;
  int Forward() override;
  int TopBytes() override { return top_blob_->ByteSize(); }
  void SetTopData(uint8_t* data) override { top_blob_->SetExternalData(data); }
  void CheckParams() override;
  std::vector<std::string> BottomNames() const override { return bottom_blob_names_; }
  std::vector<std::string> TopNames() const override { return {top_blob_name_}; }

 private:
  std::vector<std::string> bottom_blob_names_;
  std::string top_blob_name_;
  std::vector<Blob*> bottom_blobs_;
  std::unique_ptr<Blob> top_blob_;
  int32_t top_type_ = 4;
  int32_t declared_top_type_ = 0;
  int32_t top_fl_ = 0;
  // The float copy's arguments, sized at Init so that Forward allocates nothing.
  std::vector<const float*> sources_;
  std::vector<int32_t> counts_;
};

class SliceLayer : public Layer {
 public:
  int Parse(const std::string& line) override;
  int BindBottoms(StorePtr store) override;
  int Init(StorePtr store) override;
  int Forward() override;
  int TopBytes() override { return MultiTopBytes(top_blobs_); }
  void SetTopData(uint8_t* data) override { SetMultiTopData(top_blobs_, data); }
  void CheckParams() override;
  std::vector<std::string> BottomNames() const override { return {bottom_blob_name_}; }
  std::vector<std::string> TopNames() const override { return top_blob_names_; }

  const std::vector<int32_t>& slice_point() const { return slice_point_; }
  Blob* top(size_t i) const { return top_blobs_[i].get(); }

 private:
  std::string bottom_blob_name_;
  Blob* bottom_blob_ = nullptr;
  int32_t slice_axis_ = 1;
  std::vector<int32_t> slice_point_;
  // Points filled from the bottom's size (axes 2 and 3 without points); refilled when a
  // later Init sees another size.
  bool points_filled_ = false;
  std::vector<std::string> top_blob_names_;
  std::vector<std::unique_ptr<Blob>> top_blobs_;
  std::vector<int32_t> top_blob_fl_;
};

class ShuffleLayer : public SingleTopLayer {
 public:
  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;

 private:
  int32_t shuffle_ = 0;
  int32_t group_ = 0;
};

class ShuffleNetLayer : public Layer {
 public:
  int Parse(const std::string& line) override;
  int BindBottoms(StorePtr store) override;
  int Init(StorePtr store) override;
  int Forward() override;
  int TopBytes() override { return MultiTopBytes(top_blobs_); }
  void SetTopData(uint8_t* data) override { SetMultiTopData(top_blobs_, data); }
  void CheckParams() override;
  std::vector<std::string> BottomNames() const override { return bottom_blob_names_; }
  std::vector<std::string> TopNames() const override { return top_blob_names_; }

  Blob* top(size_t i) const { return top_blobs_[i].get(); }

 private:
  std::vector<std::string> bottom_blob_names_;
  std::vector<Blob*> bottom_blobs_;
  int32_t block_ = 0;
  std::vector<std::string> top_blob_names_;
  std::vector<std::unique_ptr<Blob>> top_blobs_;
  std::vector<int32_t> top_blob_fl_;
};

class FlattenLayer : public SingleTopLayer {
 public:
  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
};

class CropLayer : public SingleTopLayer {
 public:
  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;

 private:
  int32_t hoffset_ = 0;
  int32_t woffset_ = 0;
  int32_t coffset_ = 0;
  int32_t hcropsize_ = 0;
  int32_t wcropsize_ = 0;
  int32_t ccropsize_ = 0;
};

class ReshapeLayer : public SingleTopLayer {
 public:
  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
  void CheckParams() override;

 private:
  int32_t target_[4] = {0, 0, 0, 0};
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_SHAPE_H_
