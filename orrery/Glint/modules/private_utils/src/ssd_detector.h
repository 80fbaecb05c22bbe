// Detector: scales an image so that one side has a fixed length (sides rounded to the
// largest stride), runs the detection network through a Predictor and turns its heads into
// boxes in image pixels with the multi-scale proposal layer. Used by the SDK's worker
// thread only. Lifecycle: Init (config) -> SetMaxSideLen -> InitModel -> Detect per image.
#ifndef ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_DETECTOR_H_
#define ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_DETECTOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "orrery/Glint/modules/private_utils/src/predictor.h"
#include "orrery/Glint/modules/private_utils/src/ssd_config.h"
#include "orrery/Glint/modules/private_utils/src/ssd_multi_scale_proposal_layer.h"
#include "orrery/Glint/modules/utils/src/box_utils.h"

namespace glint {
namespace private_utils {
namespace ssd {

class Detector {
 public:
  Detector();
  virtual ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  int Init(const SsdConfig& config);
  // Only in side mode MaxSide; -104 otherwise.
  int SetMaxSideLen(int32_t length);
  int InitModel(const std::string& description,
                const void* weights,
                size_t weight_size,
                const std::vector<std::string>& box_names,
                const std::vector<std::string>& score_names);
  // Boxes in image pixels, best first. Always 0; a failed inference gives no boxes.
  int Detect(const cv::Mat& image, std::vector<BoxF>* boxes, std::vector<float>* scores);
  int Inference(const cv::Mat& image);

  // The network input size chosen by the last Detect.
  int32_t input_width() const { return input_width_; }
  int32_t input_height() const { return input_height_; }
  float width_scale() const { return width_scale_; }
  float height_scale() const { return height_scale_; }
  int32_t side_mode() const { return side_mode_; }

  // Rounds to a multiple of step; a remainder of exactly half rounds down. Never below one
  // step, so extreme aspect ratios keep a usable input.
  static int32_t RoundToStep(int32_t value, int32_t step);

 protected:
  int32_t step_ = 32;
  int32_t bit_width_ = 8;
  int32_t side_mode_ = MinSide;
  int32_t max_side_len_ = 0;
  int32_t min_side_len_ = 0;
  int32_t image_width_ = 0;
  int32_t image_height_ = 0;
  int32_t input_width_ = 0;
  int32_t input_height_ = 0;
  int32_t raw_input_width_ = 0;
  int32_t raw_input_height_ = 0;
  float width_scale_ = 0;
  float height_scale_ = 0;
  cv::Mat resized_;
  std::vector<std::string> box_names_;
  std::vector<std::string> score_names_;
  std::unique_ptr<predict::Predictor> predictor_;
  std::unique_ptr<MultiScaleProposalLayer> proposal_layer_;

 private:
  void ComputeInputSize();
  std::vector<predict::NetOutput> box_heads_;
  std::vector<predict::NetOutput> score_heads_;
};

}  // namespace ssd
}  // namespace private_utils
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_PRIVATE_UTILS_SRC_SSD_DETECTOR_H_
