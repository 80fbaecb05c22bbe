// HandSDK: one handle of the hand SDK. It owns the hand detector, the five networks (box
// regression A and B, gesture, key points, mask), one HandTracker per hand slot and the
// slots' results of the last frame. The HS_* functions (../inc/hand_sdk_api.h) create it,
// load models into it, run one frame through Tracking and the gesture events, and write the
// HandResult. A handle is used from one thread at a time (orrery's hand worker); no locks.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_HAND_SDK_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_HAND_SDK_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "orrery/Glint/modules/hand/inc/hand_detector.h"
#include "orrery/Glint/modules/hand/inc/hand_result.h"
#include "orrery/Glint/modules/hand/inc/hand_sdk_api.h"
#include "orrery/Glint/modules/hand/src/box_tracking.h"
#include "orrery/Glint/modules/hand/src/gesture_events.h"
#include "orrery/Glint/modules/hand/src/hand_tracker.h"
#include "orrery/Glint/modules/hand/src/two_hand_stage.h"
#include "orrery/Glint/modules/utils/src/image_processing.h"

namespace glint {
namespace hand {

class HandSDK {
 public:
  HandSDK();
  ~HandSDK();
  HandSDK(const HandSDK&) = delete;
  HandSDK& operator=(const HandSDK&) = delete;

  // Sizes the slots (at most two), creates and resets their trackers; no models yet.
  // 0, or -1 when a tracker cannot be reset.
  int Init(int unused);
  // Model loading by type. A type already loaded only rebinds its network to the trackers
  // and returns 0 without reading the file. The type's bit is set even when loading fails.
  int InitDetectModel(const std::string& path);
  int InitBoxRegModel(const std::string& path);
  int InitGestureModel(const std::string& path);
  int InitKeypointModel(const std::string& path);
  int InitSegModel(const std::string& path);
  // One frame: box regression of tracked hands, detection into free slots, the requested
  // stages, duplicate removal. Needs the detection and box-regression bits and a detector.
  void Tracking(void* pixels, const FrameDesc& desc, int flags);
  // Gesture events and the record: seq_action per slot, then the active slots' entries and
  // the count, then (delay above 0) the two-hand stage.
  void WriteResult(int flags, int two_hand_delay, const FrameDesc& desc, HandResult* result);
  // Drops every model, tracker and event state.
  void Release();

  void set_slot_count(int count) { slot_count_ = count; }
  uint32_t loaded_models() const { return loaded_models_; }
  // The mask image of a slot after the last frame (empty without one): the record carries
  // only its size.
  const cv::Mat& SlotMask(int slot) const;
  bool SlotActive(int slot) const;
  const HandTracker* SlotTracker(int slot) const;
  int frame_counter() const { return frame_counter_; }

 private:
  struct Slot {
    BoxF final_box;
    float score = 0;
    float rot_angle = 0;
    int gesture = 0;
    std::vector<int> history;
    std::unique_ptr<HandTracker> tracker;
    bool active = false;
    cv::Mat mask;
    std::vector<float> key_points;
    BoxI previous;
    RegressionRecord regression;
    BoxI blended;
    int track_id = 0;
  };

  // Gesture, key points and mask of one tracked box, as the flags ask and the networks allow.
  void RunStages(Slot* slot, const cv::Mat& frame, const FrameDesc& desc, int flags);
  // Final box, previous box and score of a slot tracked this frame.
  void KeepTracked(Slot* slot, float score);
  // A one-network model (gesture, key points, mask): sets `bit`, loads the file's network
  // unless it exists, binds the networks.
  int InitNetModel(const std::string& path,
                   uint32_t bit,
                   int model_index,
                   int bit_width,
                   std::unique_ptr<Predictor>* net);
  void Detect(const cv::Mat& frame, const FrameDesc& desc, int flags);
  void BindNetworks();
  // Deletes the detector and the five networks.
  void DropModels();
  std::vector<GestureSlotView> GestureViews() const;

  std::vector<Slot> slots_;
  GestureEvents events_;
  float crop_scale_ = 1.6f;
  std::set<int> enabled_gestures_;
  uint32_t loaded_models_ = 0;
  std::unique_ptr<Predictor> box_reg_a_;
  std::unique_ptr<Predictor> box_reg_b_;
  std::unique_ptr<Predictor> gesture_net_;
  std::unique_ptr<Predictor> keypoint_net_;
  std::unique_ptr<Predictor> seg_net_;
  TwoHandStage two_hand_;
  int frame_counter_ = -1;
  int next_track_id_ = 0;
  int slot_count_ = 1;
  float gesture_smoothing_ = 0.7f;
  std::unique_ptr<HandDetector> detector_;
  cv::Mat detection_image_;
  cv::Mat frame_;
};

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_HAND_SDK_H_
