// Predictor: one nexel network driven by the hand detector. It remembers the input and
// output names, the bit width in which the network takes its input (8, 16 or 32) and the
// mean subtracted from 8-bit pixels, fills the input blob from an image and runs the
// network. Used by one thread at a time.
#ifndef ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_PREDICTOR_H_
#define ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_PREDICTOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "orrery/nexel/thrustor.h"

namespace glint {
namespace private_utils {
namespace predict {

// One output blob; height before width, unlike the engine's view.
struct NetOutput {
  void* data = nullptr;
  int32_t num = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t channel = 0;
  int32_t type = 0;
  int32_t fl = 0;
};

class Predictor {
 public:
  Predictor();
  virtual ~Predictor();
  Predictor(const Predictor&) = delete;
  Predictor& operator=(const Predictor&) = delete;

  // 0; -103 when the engine cannot be created; -105 when it rejects the description or the
  // weights. The weights are read no further than weight_size bytes.
  int Init(const std::string& description,
           const void* weights,
           size_t weight_size,
           const std::vector<std::string>& input_names,
           const std::vector<std::string>& output_names,
           int32_t bit_width,
           int32_t mean);
  int Reshape(int32_t width, int32_t height);
  // Fills the first input from the 8-bit image and runs the network.
  int Run(const cv::Mat& image);
  NetOutput GetOutput(const std::string& name);

  bool ready() const { return ready_; }

 private:
  bool ready_ = false;
  std::unique_ptr<nexel::Thrustor> engine_;
  int32_t bit_width_ = 8;
  int32_t mean_ = 0;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
};

}  // namespace predict
}  // namespace private_utils
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_PREDICTOR_H_
