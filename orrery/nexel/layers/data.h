// DataLayer and DataV2Layer: the network's inputs. The caller writes int8, int16 or float
// values at the start of the input blob; Forward turns integer inputs into floats in the
// input's fixed-point units (value x 2^(fl - reference fl)) for the layers downstream.
#ifndef ORRERY_NEXEL_LAYERS_DATA_H_
#define ORRERY_NEXEL_LAYERS_DATA_H_

#include <memory>

#include "orrery/nexel/layer.h"
#include "orrery/nexel/mem_store.h"

namespace nexel {

class DataLayer : public Layer {
 public:
  DataLayer();
  ~DataLayer() override;

  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Prepare() override;
  int Forward() override;
  int TopBytes() override { return top_->ByteSize(); }
  void SetTopData(uint8_t* data) override { top_->SetExternalData(data); }
  std::vector<std::string> TopNames() const override { return {layer_name_}; }

  Blob* top() const { return top_.get(); }
  int32_t declared_type() const { return declared_type_; }

 protected:
  // The seven numbers after the name.
  void ParseNumbers(LineFields* fields);
  int FinishParse(const LineFields& fields);

  std::unique_ptr<Blob> top_;
  int32_t num_ = 0;
  int32_t height_ = 0;
  int32_t width_ = 0;
  int32_t channel_ = 0;
  int32_t fl_ = 0;
  int32_t compute_type_ = 4;
  int32_t ref_fl_ = 0;
  int32_t declared_type_ = 0;
  AlignedBuffer conversion_;
  int32_t conversion_capacity_ = 0;
};

class DataV2Layer : public DataLayer {
 public:
  int Parse(const std::string& line) override;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_DATA_H_
