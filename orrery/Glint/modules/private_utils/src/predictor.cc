/*
 * Drives one nexel engine through its life. Init creates it and hands over the description,
 * weights and output names, Reshape sets the input size, Run fills the input blob with
 * mean-subtracted pixels and goes forward, and GetOutput hands out blob views. ready_ gates
 * Reshape and Run: a failed engine Init or Reshape clears it, and a successful Init is what sets
 * it again.
 */
#include "orrery/Glint/modules/private_utils/src/predictor.h"

#include <new>

#include "orrery/Glint/modules/utils/src/glint_codes.h"
#include "orrery/Glint/modules/utils/src/image_processing.h"

namespace glint {
namespace private_utils {
namespace predict {

Predictor::Predictor() = default;
Predictor::~Predictor() = default;

int Predictor::Init(const std::string& description,
                    const void* weights,
                    size_t weight_size,
                    const std::vector<std::string>& input_names,
                    const std::vector<std::string>& output_names,
                    int32_t bit_width,
                    int32_t mean) {
  // The new engine is held locally first, so a failed allocation leaves the previous engine, names
  // and ready_ untouched.
  std::unique_ptr<nexel::Thrustor> engine(new (std::nothrow) nexel::Thrustor());
  if (!engine)
    return GLINT_E_ALLOC;
  engine_ = std::move(engine);
  input_names_ = input_names;
  output_names_ = output_names;
  bit_width_ = bit_width;
  mean_ = mean;
  // The length bounds every weight read to the block taken from the model file.
  if (engine_->Init(description, weights, weight_size, output_names) != 0) {
    ready_ = false;
    return GLINT_E_ENGINE;
  }
  ready_ = true;
  return GLINT_OK;
}

int Predictor::Reshape(int32_t width, int32_t height) {
  if (!ready_)
    return GLINT_E_NOT_READY;
  if (engine_->Reshape(width, height) != 0) {
    ready_ = false;
    return GLINT_E_ENGINE;
  }
  return GLINT_OK;
}

int Predictor::Run(const cv::Mat& image) {
  if (!ready_)
    return GLINT_E_NOT_READY;
  if (bit_width_ != 8 && bit_width_ != 16 && bit_width_ != 32)
    return GLINT_E_ARG;
  if (input_names_.empty() || image.depth() != CV_8U)
    return GLINT_E_ARG;
  const nexel::BlobView input = engine_->GetOutput(input_names_[0]);
  // Counts elements, not pixels: 320 columns of 3 channels give 960.
  const int row = image.cols * image.channels();
  // The image must fit the input blob exactly; anything else would write out of bounds.
  const int64_t blob_elems =
      static_cast<int64_t>(input.num) * input.height * input.width * input.channel;
  if (!input.data || blob_elems != static_cast<int64_t>(row) * image.rows)
    return GLINT_E_ARG;
  for (int y = 0; y < image.rows; ++y) {
    // Rows are fetched one by one because a cv::Mat may pad them, while the blob is filled without
    // gaps.
    const uint8_t* src = image.ptr<uint8_t>(y);
    const size_t offset = static_cast<size_t>(y) * row;
    if (bit_width_ == 8) {
      // The offset counts elements, so the cast sets the byte distance. With mean 128, pixels 0
      // and 255 become -128 and 127, just filling int8_t.
      SubtractMeanToInt8(src, static_cast<int8_t*>(input.data) + offset, row, mean_);
    } else if (bit_width_ == 16) {
      SubtractMeanToInt16(src, static_cast<int16_t*>(input.data) + offset, row, mean_);
    } else {
      SubtractMeanToFloat(src, static_cast<float*>(input.data) + offset, row, mean_);
    }
  }
  if (engine_->Forward() != 0)
    return GLINT_E_ENGINE;
  return GLINT_OK;
}

NetOutput Predictor::GetOutput(const std::string& name) {
  NetOutput out;
  if (!engine_)
    return out;
  const nexel::BlobView view = engine_->GetOutput(name);
  out.data = view.data;
  out.num = view.num;
  out.height = view.height;
  out.width = view.width;
  out.channel = view.channel;
  out.type = view.type;
  out.fl = view.fl;
  return out;
}

}  // namespace predict
}  // namespace private_utils
}  // namespace glint
