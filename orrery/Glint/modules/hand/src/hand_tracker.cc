/*
 * Runs borrowed networks on crops of one hand and turns their outputs into a tracked box, a
 * gesture, key points and a frame-sized mask. RegressBox comes first for a frame, because it
 * stores the frame size that the other stages use to cut their crops. A stage cuts and resizes a
 * region, converts it to BGR, runs its network and reads the outputs as floats; Segment may skip
 * the network and move the previous mask instead. Gesture averages, key points and the last mask
 * carry over between frames until Reset.
 */
#include "orrery/Glint/modules/hand/src/hand_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "orrery/Glint/modules/hand/inc/hand_result.h"

namespace glint {
namespace hand {
namespace {

using private_utils::predict::NetOutput;

// Size of the key-point network's input and heat maps.
constexpr int kKeypointCrop = 64;
// Mean squared flow below which the mask is carried instead of recomputed.
constexpr float kStillMotion = 0.15f;

// The values of one output as floats, whatever integer type the layer declared.
std::vector<float> OutputValues(const NetOutput& out) {
  std::vector<float> values;
  // A missing or empty output becomes an empty vector, which callers test instead of the data
  // pointer.
  if (!out.data || out.num < 1 || out.height < 1 || out.width < 1 || out.channel < 1)
    return values;
  const size_t count =
      static_cast<size_t>(out.num) * out.height * out.width * static_cast<size_t>(out.channel);
  values.resize(count);
  // Integer layers are fixed point with fl fractional bits: with fl = 7 a raw 64 becomes 64 / 128
  // = 0.5. Float layers are copied without this factor.
  const float unit = std::ldexp(1.0f, -out.fl);
  for (size_t i = 0; i < count; ++i) {
    switch (out.type) {
      case 1:
        values[i] = static_cast<const int8_t*>(out.data)[i] * unit;
        break;
      case 2:
        values[i] = static_cast<const int16_t*>(out.data)[i] * unit;
        break;
      default:
        values[i] = static_cast<const float*>(out.data)[i];
        break;
    }
  }
  return values;
}

// The region of the frame resized to size x size by nearest neighbour.
cv::Mat CropResized(const cv::Mat& frame, const cv::Rect& region, int width, int height) {
  cv::Mat resized;
  // frame(region) is a view on the frame's own pixels, and OpenCV throws if it reaches outside, so
  // callers have to cut the region to the frame first.
  cv::resize(frame(region), resized, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
  return resized;
}

// Runs a network on a crop converted to BGR; false when the network refuses it.
bool RunOnCrop(Predictor* net, const cv::Mat& crop, int format) {
  cv::Mat bgr;
  ConvertColor(crop, format, &bgr);
  if (bgr.empty())
    return false;
  return net->Run(bgr) == 0;
}

}  // namespace

// The mask is square, so one size sets both its width and height. The flow object, grid and mask
// buffers are not made here but in Reset.
HandTracker::HandTracker(int box_crop, int gesture_crop, int mask_size)
    : gesture_crop_(gesture_crop),
      box_crop_(box_crop),
      mask_width_(mask_size),
      mask_height_(mask_size) {}

// Has to run before the first Segment call, which writes into mask_ and uses flow_ and grid_
// without creating them.
bool HandTracker::Reset() {
  current_points_.clear();
  previous_points_.clear();
  gesture_.Reset();
  flow_ = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST);
  flow_map_.create(mask_height_, mask_width_, CV_32FC2);
  grid_.create(mask_height_, mask_width_, CV_32FC2);
  mask_.create(mask_height_, mask_width_, CV_8UC1);
  // Each grid entry holds its own x, y position. cv::remap wants absolute source positions, so
  // MeasureMotion adds the flow to this grid.
  for (int y = 0; y < mask_height_; ++y) {
    cv::Vec2f* row = grid_.ptr<cv::Vec2f>(y);
    for (int x = 0; x < mask_width_; ++x)
      row[x] = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
  }
  // previous_grey_ keeps the old hand's crop, but MeasureMotion ignores it while this flag is
  // false.
  has_previous_mask_ = false;
  run_segmentation_ = true;
  motion_check_ = true;
  return true;
}

int HandTracker::RegressBox(const cv::Mat& frame,
                            const BoxI& previous,
                            const FrameDesc& desc,
                            float scale,
                            RegressionRecord* record) {
  // Stored before any early return: the gesture, key-point and mask stages check their boxes
  // against these members, not against their own desc.
  columns_ = desc.width;
  rows_ = desc.height;
  RegressionSquare square;
  if (!SquareAroundBox(previous, columns_, rows_, scale, &square))
    return -1;
  if (!box_reg_net_)
    return -1;
  const cv::Mat crop = CropResized(frame, cv::Rect(square.x0, square.y0, square.side, square.side),
                                   box_crop_, box_crop_);
  if (!RunOnCrop(box_reg_net_, crop, desc.format))
    return -1;
  const std::vector<float> prob = OutputValues(box_reg_net_->GetOutput("prob"));
  const std::vector<float> margins = OutputValues(box_reg_net_->GetOutput("fc_reg"));
  // margins.data() carries no length, so the four values have to be checked for here.
  if (prob.empty() || margins.size() < 4)
    return -1;
  return ApplyBoxRegression(prob[0], margins.data(), square, columns_, rows_, record);
}

void HandTracker::ClassifyGesture(const cv::Mat& frame,
                                  const BoxI& box,
                                  const FrameDesc& desc,
                                  int* gesture,
                                  std::vector<int>* history,
                                  float smoothing) {
  const int x = std::max(box.x, 0);
  const int y = std::max(box.y, 0);
  // A box touching the far edge loses its last column: with 640 columns, x = 600 and width 40 give
  // w = 39. Boxes reaching past the edge are turned away below.
  const int w = x + box.width >= columns_ ? columns_ - x - 1 : box.width;
  const int h = y + box.height >= rows_ ? rows_ - y - 1 : box.height;
  if (w < 1 || h < 1 || box.x >= columns_ || box.y >= rows_ || box.width < 1 || box.height < 1 ||
      box.x + box.width > columns_ || box.y + box.height > rows_ || !gesture_net_) {
    *gesture = kGestureUnknown;
    return;
  }
  // Resizing to a square first means that a quarter turn leaves the network's input size
  // unchanged.
  const cv::Mat upright = Rotate(
      CropResized(frame, cv::Rect(x, y, w, h), gesture_crop_, gesture_crop_), desc.orientation);
  if (upright.empty() || !RunOnCrop(gesture_net_, upright, desc.format)) {
    *gesture = kGestureUnknown;
    return;
  }
  const std::vector<float> prob = OutputValues(gesture_net_->GetOutput("prob"));
  if (prob.empty()) {
    std::fprintf(stderr, "GLINT_E_LOG ");
    std::fprintf(stderr, "glint nexel prob is null \n");
    return;
  }
  *gesture = gesture_.Update(prob.data(), static_cast<int>(prob.size()), enabled_gestures_,
                             smoothing, history);
}

void HandTracker::PredictKeypoints(const cv::Mat& frame,
                                   const BoxI& box,
                                   const FrameDesc& desc,
                                   std::vector<float>* key_points) {
  BoxI crop_box;
  // On this and the other early returns key_points and current_points_ keep their old contents, so
  // UpdateRotAngle would then work from the last points found.
  if (!keypoint_net_ || !ExpandedCropBox(box, columns_, rows_, &crop_box))
    return;
  cv::Mat crop =
      CropResized(frame, cv::Rect(crop_box.x, crop_box.y, crop_box.width, crop_box.height),
                  kKeypointCrop, kKeypointCrop);
  cv::Mat mirrored;
  // The mirroring comes before the rotation, and MapHeatmapPoint undoes the two together. Changing
  // either step or their order means changing that function too.
  cv::flip(crop, mirrored, 1);
  const cv::Mat upright = Rotate(mirrored, desc.orientation);
  if (upright.empty() || !RunOnCrop(keypoint_net_, upright, desc.format))
    return;
  const NetOutput encode = keypoint_net_->GetOutput("encode");
  const std::vector<float> maps = OutputValues(encode);
  const int count = kHandKeyPointCount;
  // The network supplies all points but the last, one channel each; the last is computed below.
  if (maps.empty() || encode.channel < count - 1)
    return;
  std::vector<PointF> points(kHandKeyPointCount);
  const int mh = encode.height;
  const int mw = encode.width;
  const int channels = encode.channel;
  // Takes the strongest cell of each channel. Values are interleaved, so cell p of channel k sits
  // at p * channels + k, and on a tie the first cell wins.
  for (int k = 0; k < count - 1; ++k) {
    int best = 0;
    for (int p = 1; p < mh * mw; ++p) {
      if (maps[static_cast<size_t>(p) * channels + k] >
          maps[static_cast<size_t>(best) * channels + k])
        best = p;
    }
    // Cell 130 of a map 64 wide is column 2, row 2, which gives 2 / 64 = 0.03125 for both
    // fractions.
    const float fx = static_cast<float>(best % mw) / kKeypointCrop;
    const float fy = static_cast<float>(best / mw) / kKeypointCrop;
    const PointF p = MapHeatmapPoint(fx, fy, crop_box.width, crop_box.height, desc.orientation);
    points[k] = {p.x + crop_box.x, p.y + crop_box.y};
  }
  // Point 21 is no network output but the midpoint of points 0 and 9, taken before smoothing.
  points[21] = {(points[0].x + points[9].x) / 2, (points[0].y + points[9].y) / 2};
  current_points_ = points;
  keypoint_box_size_ = std::max(box.width, box.height);
  // Smooths current_points_ in place and stores the result as the next frame's previous points.
  // The size is that of the tracked box, not of the widened crop.
  SmoothKeypoints(&current_points_, &previous_points_, static_cast<float>(keypoint_box_size_));
  key_points->resize(2 * current_points_.size());
  for (size_t i = 0; i < current_points_.size(); ++i) {
    (*key_points)[2 * i] = current_points_[i].x;
    (*key_points)[2 * i + 1] = current_points_[i].y;
  }
}

void HandTracker::UpdateRotAngle() {
  rot_angle_ = RotAngleFromKeypoints(current_points_);
}

void HandTracker::Segment(const cv::Mat& frame,
                          const BoxI& box,
                          const FrameDesc& desc,
                          cv::Mat* mask) {
  BoxI crop_box;
  if (!seg_net_ || !ExpandedCropBox(box, columns_, rows_, &crop_box))
    return;
  const cv::Rect region(crop_box.x, crop_box.y, crop_box.width, crop_box.height);
  const cv::Mat crop = CropResized(frame, region, mask_width_, mask_height_);
  run_segmentation_ = true;
  if (motion_check_) {
    const float motion = MeasureMotion(crop);
    // Motion is in squared mask pixels: a uniform shift of 0.3 gives 0.09 and carries the mask,
    // one of 0.4 gives 0.16 and runs the network. Without an earlier mask there is nothing to
    // carry, so the network runs.
    if (motion < kStillMotion && has_previous_mask_)
      run_segmentation_ = false;
  }
  if (run_segmentation_) {
    if (!RunOnCrop(seg_net_, crop, desc.format))
      return;
    const NetOutput up2 = seg_net_->GetOutput("up2");
    const std::vector<float> values = OutputValues(up2);
    if (values.size() < static_cast<size_t>(mask_width_) * mask_height_)
      return;
    // OutputValues scaled integer outputs by 2^-fl; multiplying by 2^fl brings back the raw
    // integers that the threshold below is meant for.
    const float unit = up2.type == 1 || up2.type == 2 ? std::ldexp(1.0f, up2.fl) : 1.0f;
    for (int y = 0; y < mask_height_; ++y) {
      uint8_t* row = mask_.ptr<uint8_t>(y);
      for (int x = 0; x < mask_width_; ++x) {
        // The raw signed value of the 8-bit output: 0 background, 1 and above hand.
        const int v =
            static_cast<int>(std::lround(values[static_cast<size_t>(y) * mask_width_ + x] * unit));
        row[x] = v < 0 ? 0 : (v >= 2 ? 255 : static_cast<uint8_t>(v * 255));
      }
    }
    // Averages the new mask with the old one moved to the new position, which damps flicker: a
    // pixel that is 255 in one and 0 in the other ends near 128. MeasureMotion has filled
    // warped_mask_ by now.
    if (has_previous_mask_)
      cv::addWeighted(mask_, 0.5, warped_mask_, 0.5, 0, mask_);
  } else {
    warped_mask_.copyTo(mask_);
  }
  mask_.copyTo(last_mask_);
  has_previous_mask_ = true;
  cv::Mat out = cv::Mat::zeros(rows_, columns_, CV_8UC1);
  // out(region) already has the target size and type, so cv::resize writes straight into the
  // frame-sized mask instead of allocating a new image.
  cv::resize(mask_, out(region), region.size(), 0, 0, cv::INTER_LINEAR);
  *mask = out;
}

float HandTracker::MeasureMotion(const cv::Mat& crop) {
  cv::cvtColor(crop, grey_, crop.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  float motion = 0;
  if (has_previous_mask_ && !previous_grey_.empty()) {
    cv::Mat flow;
    // The flow runs from the current crop back to the previous one, so it tells where each pixel
    // came from. For a hand that moved 3 pixels right it is about -3, and x = 20 samples the last
    // mask at x = 17. Pixels that came from outside become background.
    flow_->calc(grey_, previous_grey_, flow);
    cv::add(grid_, flow, flow_map_);
    cv::remap(last_mask_, warped_mask_, flow_map_, cv::noArray(), cv::INTER_LINEAR,
              cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Scalar squares = cv::sum(flow.mul(flow));
    motion = static_cast<float>((squares[0] + squares[1]) / (mask_width_ * mask_height_));
  }
  // Stored on every call, also without a mask, so that the next call has a crop to compare with.
  grey_.copyTo(previous_grey_);
  return motion;
}

}  // namespace hand
}  // namespace glint
