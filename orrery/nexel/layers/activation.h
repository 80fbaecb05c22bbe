// The activation layers: SoftmaxLayer ("Softmax", over the channels of each position),
// SigmoidLayer ("Sigmoid") and TanhLayer ("Tanh"), element by element through one
// ElementActivationLayer. A float bottom that stands for fixed-point values (requested type 1
// or 2) is scaled to real values in place.
#ifndef ORRERY_NEXEL_LAYERS_ACTIVATION_H_
#define ORRERY_NEXEL_LAYERS_ACTIVATION_H_

#include <cstdint>
#include <memory>

#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/layer.h"

namespace nexel {

// What the three share: one bottom, one top of the bottom's shape.
class ActivationLayer : public SingleTopLayer {
 public:
 protected:
  // Shapes and publishes the top (type 4, the given fraction length).
  int ShapeTop(StorePtr store, int32_t fl);
  // Scales a float bottom whose requested type (or type) is not float by 2^-fl in place.
  void ScaleFixedPointBottom();

  // Eight-lane vector math (AVX2), chosen when the layer is made.
  const bool eight_lane_math_ = UseAvx2Fma();
};

class SoftmaxLayer : public ActivationLayer {
 public:
  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;
};

// Sigmoid and Tanh: one kernel element by element over the whole bottom, into a top of the
// bottom's shape with the line's fraction length. Their lines differ in one field: Sigmoid's
// carries the top type before the fraction length (read and kept, the top is float).
class ElementActivationLayer : public ActivationLayer {
 public:
  using Kernel = void (*)(const float* x, float* out, int64_t n, bool wide);

  ElementActivationLayer(Kernel kernel, bool line_has_top_type)
      : kernel_(kernel), line_has_top_type_(line_has_top_type) {}
  int Parse(const std::string& line) override;
  int Init(StorePtr store) override { return ShapeTop(store, top_fl_); }
  int Forward() override;

 private:
  const Kernel kernel_;
  const bool line_has_top_type_;
  int32_t top_type_ = 0;
  int32_t top_fl_ = 0;
};

class SigmoidLayer : public ElementActivationLayer {
 public:
  SigmoidLayer();
};

class TanhLayer : public ElementActivationLayer {
 public:
  TanhLayer();
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_ACTIVATION_H_
