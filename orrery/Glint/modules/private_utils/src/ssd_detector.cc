/*
 * Detect picks a network input size from the image's shape, resizes, runs the network through
 * Inference, collects one box head and one score head per level, and scales the resulting
 * proposals back to image pixels. Init must come before SetMaxSideLen, which tests the side mode
 * taken from the config, and before InitModel, which passes the configured bit width on to the
 * predictor. The two scales set by ComputeInputSize link the way into the network with the way
 * back.
 */
#include "orrery/Glint/modules/private_utils/src/ssd_detector.h"

#include <algorithm>
#include <new>

#include <opencv2/imgproc.hpp>

#include "orrery/Glint/modules/utils/src/glint_codes.h"
#include "orrery/Glint/modules/utils/src/report_assert.h"

namespace glint {
namespace private_utils {
namespace ssd {
namespace {

const char kModule[] = "modules\\private_utils\\src\\ssd_detector";

}  // namespace

Detector::Detector() = default;
Detector::~Detector() = default;

int Detector::Init(const SsdConfig& config) {
  proposal_layer_.reset(new (std::nothrow) MultiScaleProposalLayer());
  if (!proposal_layer_) {
    ReportAssert("proposal_layer_", "Init", kModule, 42);
    return GLINT_E_ALLOC;
  }
  const int ret = proposal_layer_->Init(config);
  if (ret != GLINT_OK) {
    ReportAssert("ret == GLINT_OK", "Init", kModule, 47);
    return ret;
  }
  bit_width_ = config.bit_width;
  side_mode_ = config.side_mode;
  // Strides {8, 16, 32} give a step of 32. The empty case is split off because max_element would
  // return end(), which must not be dereferenced.
  step_ =
      config.strides.empty() ? 1 : *std::max_element(config.strides.begin(), config.strides.end());
  // RoundToStep divides by the step, so zero must not get through.
  if (step_ < 1)
    step_ = 1;
  return GLINT_OK;
}

int Detector::SetMaxSideLen(int32_t length) {
  if (side_mode_ != MaxSide) {
    ReportAssert("side_mode_ == SideMode::MaxSide", "SetMaxSideLen", kModule, 85);
    return GLINT_E_ARG;
  }
  max_side_len_ = length;
  return GLINT_OK;
}

int Detector::InitModel(const std::string& description,
                        const void* weights,
                        size_t weight_size,
                        const std::vector<std::string>& box_names,
                        const std::vector<std::string>& score_names) {
  if (!predictor_) {
    predictor_.reset(new (std::nothrow) predict::Predictor());
    if (!predictor_) {
      ReportAssert("predictor_", "InitModel", kModule, 62);
      return GLINT_E_ALLOC;
    }
  }
  box_names_ = box_names;
  score_names_ = score_names;
  // One combined list goes to the engine; the separate name lists are kept so that Detect can
  // fetch each kind of head by level.
  std::vector<std::string> outputs = box_names;
  outputs.insert(outputs.end(), score_names.begin(), score_names.end());
  // Mean 128 centres 8-bit pixels on zero, giving the range -128 to 127.
  const int ret =
      predictor_->Init(description, weights, weight_size, {"data"}, outputs, bit_width_, 128);
  if (ret != GLINT_OK) {
    ReportAssert("ret == GLINT_OK", "InitModel", kModule, 80);
    return ret;
  }
  return GLINT_OK;
}

// With step 32, 208 leaves 16 and goes down to 192, 209 leaves 17 and goes up to 224, and 10 would
// fall to 0 but is raised to 32. The step must be at least 1.
int32_t Detector::RoundToStep(int32_t value, int32_t step) {
  const int32_t r = value % step;
  int32_t rounded = value;
  if (r != 0)
    rounded = r > step / 2 ? value + (step - r) : value - r;
  return std::max(rounded, step);
}

// Fixes one side at the configured length, scales the other by the same factor and rounds it to
// the step. A 1280 x 720 image with max side 320 gets width scale 0.25 and raw height 180, which
// rounds to 192, so the height scale becomes 192 / 720, about 0.267.
void Detector::ComputeInputSize() {
  const int32_t w = image_width_, h = image_height_;
  const bool max_side = side_mode_ == MaxSide;
  const int32_t length = max_side ? max_side_len_ : min_side_len_;
  // Max side: the longer side gets the length; min side: the shorter one.
  const bool fix_height = max_side ? h > w : !(h > w);
  if (fix_height) {
    input_height_ = length;
    height_scale_ = static_cast<float>(static_cast<double>(length) / h);
    raw_input_width_ = static_cast<int32_t>(static_cast<float>(w) * height_scale_);
    input_width_ = RoundToStep(raw_input_width_, step_);
    // Recomputed from the rounded width: the axes are now stretched differently, and Detect needs
    // the true factor of each to map boxes back.
    width_scale_ = static_cast<float>(static_cast<double>(input_width_) / w);
    raw_input_height_ = input_height_;
  } else {
    input_width_ = length;
    width_scale_ = static_cast<float>(static_cast<double>(length) / w);
    raw_input_height_ = static_cast<int32_t>(static_cast<float>(h) * width_scale_);
    input_height_ = RoundToStep(raw_input_height_, step_);
    height_scale_ = static_cast<float>(static_cast<double>(input_height_) / h);
    raw_input_width_ = input_width_;
  }
}

int Detector::Detect(const cv::Mat& image, std::vector<BoxF>* boxes, std::vector<float>* scores) {
  boxes->clear();
  scores->clear();
  image_width_ = image.cols;
  image_height_ = image.rows;
  // An empty image still goes to Inference, which reports it; the result is dropped and the caller
  // gets empty lists.
  if (image.empty() || !proposal_layer_) {
    Inference(image);
    return GLINT_OK;
  }
  ComputeInputSize();
  // Catches a side length still at 0 before cv::resize is asked for an empty size.
  if (input_width_ < 1 || input_height_ < 1)
    return GLINT_OK;
  cv::resize(image, resized_, cv::Size(input_width_, input_height_), 0, 0, cv::INTER_NEAREST);
  if (Inference(resized_) != GLINT_OK)
    return GLINT_OK;
  box_heads_.clear();
  score_heads_.clear();
  // Heads are paired with strides and anchors by position, so both name lists must follow the
  // level order of the config.
  for (const std::string& name : box_names_)
    box_heads_.push_back(predictor_->GetOutput(name));
  for (const std::string& name : score_names_)
    score_heads_.push_back(predictor_->GetOutput(name));
  const std::vector<Proposal> proposals =
      proposal_layer_->GetProposals(box_heads_, score_heads_, input_width_, input_height_);
  const float inv_w = 1.0f / width_scale_, inv_h = 1.0f / height_scale_;
  for (const Proposal& p : proposals) {
    // Divides by the scale and truncates: at scale 0.25, x1 = 40 becomes 160 and x2 = 79 becomes
    // 316. The double reciprocal can differ from width_scale_ in the last bit, so simplifying it
    // may move a truncated coordinate by one.
    const float x1 = static_cast<float>(static_cast<int32_t>(p.x1 / (1.0f / inv_w)));
    const float y1 = static_cast<float>(static_cast<int32_t>(p.y1 / (1.0f / inv_h)));
    const float x2 = static_cast<float>(static_cast<int32_t>(p.x2 / (1.0f / inv_w)));
    const float y2 = static_cast<float>(static_cast<int32_t>(p.y2 / (1.0f / inv_h)));
    // Corners are inclusive, hence the + 1: 160 to 316 is 157 pixels wide.
    boxes->push_back({x1, y1, x2 - x1 + 1, y2 - y1 + 1});
    scores->push_back(p.score);
  }
  return GLINT_OK;
}

int Detector::Inference(const cv::Mat& image) {
  if (image.empty() || !image.data) {
    ReportAssert("!image.empty()", "Inference", kModule, 206);
    return GLINT_E_EMPTY_IMAGE;
  }
  if (!predictor_)
    return GLINT_E_NOT_READY;
  // Reshape has to come first, since Run accepts only an image whose element count equals that of
  // the input blob.
  int ret = predictor_->Reshape(input_width_, input_height_);
  if (ret == GLINT_OK)
    ret = predictor_->Run(image);
  if (ret != GLINT_OK) {
    ReportAssert("ret == GLINT_OK", "Inference", kModule, 213);
    return ret;
  }
  return GLINT_OK;
}

}  // namespace ssd
}  // namespace private_utils
}  // namespace glint
