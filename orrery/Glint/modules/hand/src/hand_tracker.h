// HandTracker: the per-slot state of hand tracking and the network runs on one hand's crops.
// Each HandSDK slot owns one; HandSDK::Tracking calls RegressBox every frame and the
// requested stages (gesture, key points, mask) on the tracked box. The networks are owned by
// HandSDK and only borrowed here. Worker thread only; no locks.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_HAND_TRACKER_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_HAND_TRACKER_H_

#include <set>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include "orrery/Glint/modules/hand/src/box_tracking.h"
#include "orrery/Glint/modules/hand/src/gesture_smoothing.h"
#include "orrery/Glint/modules/hand/src/keypoint_geometry.h"
#include "orrery/Glint/modules/private_utils/src/predictor.h"
#include "orrery/Glint/modules/utils/src/image_processing.h"

namespace glint {
namespace hand {

using private_utils::predict::Predictor;

class HandTracker {
 public:
  // Crop sizes: box regression (square side), gesture network and mask network inputs.
  HandTracker(int box_crop, int gesture_crop, int mask_size);
  HandTracker(const HandTracker&) = delete;
  HandTracker& operator=(const HandTracker&) = delete;

  // Back to the state of a new hand: no key points or gesture averages, no previous mask,
  // a fresh dense-flow object and identity grid. Always true.
  bool Reset();

  void set_box_reg_net(Predictor* net) { box_reg_net_ = net; }
  void set_gesture_net(Predictor* net) { gesture_net_ = net; }
  void set_keypoint_net(Predictor* net) { keypoint_net_ = net; }
  void set_seg_net(Predictor* net) { seg_net_ = net; }
  void set_enabled_gestures(const std::set<int>& enabled) { enabled_gestures_ = enabled; }

  // Runs box regression on the square around `previous` (side = longer side x scale).
  // 0 tracked, -1 lost; the record follows ApplyBoxRegression.
  int RegressBox(const cv::Mat& frame,
                 const BoxI& previous,
                 const FrameDesc& desc,
                 float scale,
                 RegressionRecord* record);

  // The gesture of the hand in `box`: the smoothed class, 19 when none is confident; the
  // fast vote is appended to `history`. A missing "prob" output leaves `gesture` as it is.
  void ClassifyGesture(const cv::Mat& frame,
                       const BoxI& box,
                       const FrameDesc& desc,
                       int* gesture,
                       std::vector<int>* history,
                       float smoothing);

  // The 22 smoothed key points of the hand in `box`, as x, y pairs in frame pixels.
  // Nothing happens when the widened box leaves nothing of the frame.
  void PredictKeypoints(const cv::Mat& frame,
                        const BoxI& box,
                        const FrameDesc& desc,
                        std::vector<float>* key_points);
  // The rotation of the current key points (from points 9 and 12).
  void UpdateRotAngle();

  // The hand mask of the frame: a frame-sized 8-bit image with the mask network's output
  // placed over the widened box. Frames whose crop barely moves reuse the previous mask
  // carried along the dense flow instead of running the network.
  void Segment(const cv::Mat& frame, const BoxI& box, const FrameDesc& desc, cv::Mat* mask);
  // Mean squared dense flow between this crop and the previous one (0 without a previous
  // mask); also warps the last mask along the flow.
  float MeasureMotion(const cv::Mat& crop);

  // A lost hand: both gesture averages keep their length but become zeros.
  void ZeroGestureProbabilities() { gesture_.ZeroProbabilities(); }

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  float rot_angle() const { return rot_angle_; }
  // Whether the last Segment call ran the mask network (false: the mask was carried).
  bool ran_segmentation() const { return run_segmentation_; }

 private:
  std::vector<PointF> current_points_;
  std::vector<PointF> previous_points_;
  float rot_angle_ = 0;
  GestureSmoothing gesture_;
  int columns_ = 0;
  int rows_ = 0;
  Predictor* box_reg_net_ = nullptr;
  Predictor* gesture_net_ = nullptr;
  Predictor* keypoint_net_ = nullptr;
  Predictor* seg_net_ = nullptr;
  int keypoint_box_size_ = 0;
  int gesture_crop_;
  int box_crop_;
  cv::Ptr<cv::DISOpticalFlow> flow_;
  cv::Mat grid_;
  cv::Mat flow_map_;
  cv::Mat grey_;
  cv::Mat previous_grey_;
  cv::Mat mask_;
  cv::Mat last_mask_;
  cv::Mat warped_mask_;
  bool has_previous_mask_ = false;
  bool run_segmentation_ = true;
  bool motion_check_ = true;
  int mask_width_;
  int mask_height_;
  std::set<int> enabled_gestures_;
};

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_HAND_TRACKER_H_
