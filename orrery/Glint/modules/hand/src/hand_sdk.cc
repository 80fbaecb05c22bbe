/*
 * Runs the hand pipeline on camera frames: it follows known hands by box regression, fills free
 * slots from the detector, runs the requested networks on each box and writes the active slots
 * into the result record. Init must come first, since it drops loaded models and builds the
 * trackers that the model loaders bind networks to. Tracking then updates slots_ for a frame, and
 * WriteResult reads them to derive gesture events and entries. The handle owns the networks, while
 * the trackers hold plain pointers to them, so each change of a network is followed by a new
 * binding or the end of the trackers.
 */
#include "orrery/Glint/modules/hand/src/hand_sdk.h"

#include <cstdio>
#include <new>

#include "orrery/Glint/modules/hand/inc/hand_sdk_codes.h"
#include "orrery/Glint/modules/hand/src/tracking_rules.h"
#include "orrery/Glint/modules/private_utils/src/hand_nets.h"
#include "orrery/Glint/modules/private_utils/src/multi_net_res.h"
#include "orrery/Glint/modules/utils/src/report_assert.h"

namespace glint {
namespace hand {
namespace {

const char kModule[] = "modules\\hand\\src\\HandSDK";
constexpr int kBoxCrop = 160;
constexpr int kGestureCrop = 128;
constexpr int kMaskSize = 128;
constexpr int kMaxSlots = 2;
constexpr int kDetectorMaxSide = 352;

// The model file of one model bit (1, 2, 4, 8, 16 -> entries 0 to 4).
const HandModelInfo& ModelInfo(int index) {
  return HandModels()[index];
}

// Loads one network from the resource's block `index`; 0, -14 or -13.
int LoadNet(const MultiNetRes& res,
            int index,
            HandNet net,
            int bit_width,
            std::unique_ptr<Predictor>* out) {
  // The predictor stays local until its Init succeeds, so a failed load leaves the caller's
  // pointer as it was.
  std::unique_ptr<Predictor> predictor(new (std::nothrow) Predictor());
  if (!predictor)
    return HS_E_NET_ALLOC;
  if (predictor->Init(HandNetDescription(net), res.net_data(index),
                      static_cast<size_t>(res.net_size(index)), {"data"}, HandNetOutputs(net),
                      bit_width, 128) != 0) {
    return HS_E_MODEL;
  }
  *out = std::move(predictor);
  return HS_OK;
}

// Reads a model file of `info`'s version with `count` networks.
bool LoadResource(const std::string& path, const HandModelInfo& info, MultiNetRes* res) {
  return res->Init(static_cast<int32_t>(info.nets.size())) == 0 &&
         res->LoadFile(path.c_str(), info.version) == 0;
}

// One-network models (gesture, key points, mask).
int InitSingleNet(const std::string& path,
                  int model_index,
                  int bit_width,
                  std::unique_ptr<Predictor>* net) {
  const HandModelInfo& info = ModelInfo(model_index);
  MultiNetRes res;
  if (!LoadResource(path, info, &res))
    return HS_E_MODEL;
  std::unique_ptr<Predictor> loaded;
  const int code = LoadNet(res, 0, info.nets[0], bit_width, &loaded);
  if (code != HS_OK)
    return code;
  *net = std::move(loaded);
  return HS_OK;
}

BoxF ToBoxF(const BoxI& box) {
  return {static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.width),
          static_cast<float>(box.height)};
}

}  // namespace

HandSDK::HandSDK() : enabled_gestures_(DefaultEnabledGestures()) {
  two_hand_.CreateTracks();
}

HandSDK::~HandSDK() {
  Release();
}

// The slot count is read only here, so set_slot_count takes effect at the next Init; 0 becomes 1
// and 5 becomes 2. Track ids and the frame counter continue across a repeated Init.
int HandSDK::Init(int /*unused*/) {
  if (slot_count_ > kMaxSlots)
    slot_count_ = kMaxSlots;
  if (slot_count_ < 1)
    slot_count_ = 1;
  loaded_models_ = 0;
  two_hand_.ResetCounter();
  DropModels();
  slots_.clear();
  slots_.resize(slot_count_);
  for (Slot& slot : slots_) {
    slot.tracker.reset(new HandTracker(kBoxCrop, kGestureCrop, kMaskSize));
    if (!slot.tracker->Reset())
      return -1;
  }
  crop_scale_ = 1.6f;
  enabled_gestures_ = DefaultEnabledGestures();
  return HS_OK;
}

// Bound trackers still hold the old addresses after this call, so both callers also discard the
// trackers: Init right afterwards, Release just before.
void HandSDK::DropModels() {
  detector_.reset();
  box_reg_a_.reset();
  box_reg_b_.reset();
  gesture_net_.reset();
  keypoint_net_.reset();
  seg_net_.reset();
}

// Hands out non-owning pointers, null for a network that is not loaded. It must run again whenever
// one of these networks is replaced or reset.
void HandSDK::BindNetworks() {
  for (Slot& slot : slots_) {
    if (!slot.tracker)
      continue;
    slot.tracker->set_box_reg_net(box_reg_a_.get());
    slot.tracker->set_gesture_net(gesture_net_.get());
    slot.tracker->set_enabled_gestures(enabled_gestures_);
    slot.tracker->set_keypoint_net(keypoint_net_.get());
    slot.tracker->set_seg_net(seg_net_.get());
  }
}

int HandSDK::InitDetectModel(const std::string& path) {
  // The bit records that the model was asked for, not that it loaded; Tracking therefore checks
  // detector_ as well.
  loaded_models_ |= kHandModelTypeDetect;
  if (detector_)
    return HS_OK;
  std::unique_ptr<HandDetector> detector(new (std::nothrow) HandDetector());
  if (!detector) {
    ReportAssert("hand_detector_", "InitDetectModel", kModule, __LINE__);
    return HS_E_DETECTOR_ALLOC;
  }
  const HandModelInfo& info = ModelInfo(0);
  MultiNetRes res;
  // The conditions run left to right and stop at the first failure: the detector is prepared, then
  // the file is read, and only then are its network's data used. On failure detector_ stays null,
  // so a later call tries again.
  if (detector->Init() != 0 || detector->SetMaxSideLen(kDetectorMaxSide) != 0 ||
      !LoadResource(path, info, &res) ||
      detector->InitModel(HandNetDescription(HandNet::kDet), res.net_data(0),
                          static_cast<size_t>(res.net_size(0)), DetBoxHeads(),
                          DetScoreHeads()) != 0) {
    return HS_E_DETECT_MODEL;
  }
  detector_ = std::move(detector);
  return HS_OK;
}

int HandSDK::InitBoxRegModel(const std::string& path) {
  loaded_models_ |= kHandModelTypeBoxReg;
  if (!box_reg_a_ || !box_reg_b_) {
    const HandModelInfo& info = ModelInfo(1);
    MultiNetRes res;
    std::unique_ptr<Predictor> a, b;
    if (!LoadResource(path, info, &res) || LoadNet(res, 0, info.nets[0], 16, &a) != HS_OK ||
        LoadNet(res, 1, info.nets[1], 16, &b) != HS_OK) {
      // The two networks are kept as a pair: if either fails to load, both are dropped, and the
      // trackers are rebound so that none keeps a stale pointer.
      box_reg_a_.reset();
      box_reg_b_.reset();
      BindNetworks();
      return HS_E_MODEL;
    }
    box_reg_a_ = std::move(a);
    box_reg_b_ = std::move(b);
  }
  BindNetworks();
  return HS_OK;
}

int HandSDK::InitNetModel(const std::string& path,
                          uint32_t bit,
                          int model_index,
                          int bit_width,
                          std::unique_ptr<Predictor>* net) {
  loaded_models_ |= bit;
  // Only a missing network is loaded, so a failed attempt can be repeated, while a second call
  // after success ignores the path.
  if (!*net) {
    const int code = InitSingleNet(path, model_index, bit_width, net);
    if (code != HS_OK)
      return code;
  }
  BindNetworks();
  return HS_OK;
}

int HandSDK::InitGestureModel(const std::string& path) {
  // The flag that requests a stage per frame also serves as the loaded bit of its model; the same
  // holds for key points and mask.
  return InitNetModel(path, kHandFlagGesture, 2, 8, &gesture_net_);
}

int HandSDK::InitKeypointModel(const std::string& path) {
  return InitNetModel(path, kHandFlagKeyPoints, 3, 16, &keypoint_net_);
}

int HandSDK::InitSegModel(const std::string& path) {
  return InitNetModel(path, kHandFlagSegment, 4, 8, &seg_net_);
}

// Works on slot->blended, which the caller must set first. A stage that is skipped leaves the
// slot's earlier result in place, and the flag checks in FillHandEntry keep results that were not
// requested out of the record.
void HandSDK::RunStages(Slot* slot, const cv::Mat& frame, const FrameDesc& desc, int flags) {
  HandTracker* tracker = slot->tracker.get();
  if ((flags & kHandFlagGesture) && gesture_net_) {
    tracker->set_enabled_gestures(enabled_gestures_);
    tracker->ClassifyGesture(frame, slot->blended, desc, &slot->gesture, &slot->history,
                             gesture_smoothing_);
    TrimGestureHistory(&slot->history);
  }
  if ((flags & kHandFlagKeyPoints) && keypoint_net_) {
    tracker->PredictKeypoints(frame, slot->blended, desc, &slot->key_points);
    tracker->UpdateRotAngle();
    slot->rot_angle = tracker->rot_angle();
  }
  if ((flags & kHandFlagSegment) && seg_net_)
    tracker->Segment(frame, slot->blended, desc, &slot->mask);
}

void HandSDK::KeepTracked(Slot* slot, float score) {
  slot->final_box = ToBoxF(slot->blended);
  // The next frame's regression crops around this box, so the blended box, not the raw regression
  // output, is carried forward.
  slot->previous = slot->blended;
  slot->score = score;
}

void HandSDK::Tracking(void* pixels, const FrameDesc& desc, int flags) {
  if (!detector_) {
    std::fprintf(stderr, "GLINT_E_LOG ");
    std::fprintf(stderr, "glint HandSDK Tracking error, hand_detector_ is nullptr \n");
    return;
  }
  if ((loaded_models_ & (kHandModelTypeDetect | kHandModelTypeBoxReg)) !=
      (kHandModelTypeDetect | kHandModelTypeBoxReg)) {
    return;
  }
  // Starts at -1, so the first frame that passes the checks above is number 0. A frame that
  // WrapFrame refuses is counted too.
  ++frame_counter_;
  cv::Mat wrapped;
  if (!WrapFrame(pixels, desc, &wrapped))
    return;
  // The row may be longer than the frame; crops and detection see the frame's columns only.
  frame_ = wrapped(cv::Rect(0, 0, desc.width, desc.height));
  if (detection_image_.empty())
    detection_image_.create(desc.height, desc.width, CV_8UC3);

  // Known hands are handled before detection, so a slot lost in this loop is already free when
  // Detect looks for one in the same frame.
  int tracked = 0;
  for (Slot& slot : slots_) {
    if (!slot.active)
      continue;
    const int code =
        slot.tracker->RegressBox(frame_, slot.previous, desc, crop_scale_, &slot.regression);
    if (code == 0)
      slot.blended = BlendBox(slot.regression.box, slot.previous);
    // The code has to be tested first: after a failed regression, blended still holds the box of
    // an earlier frame.
    if (code == 0 && slot.blended.width != 0 && slot.blended.height != 0) {
      RunStages(&slot, frame_, desc, flags);
      KeepTracked(&slot, slot.regression.score);
      ++tracked;
    } else {
      // Clears what would leak into the next hand in this slot: with the history empty, its first
      // sequence vote counts as an onset, and its gesture averages build up from zero.
      slot.tracker->ZeroGestureProbabilities();
      slot.previous = BoxI();
      slot.active = false;
      slot.history.clear();
    }
  }

  std::vector<TrackedSlot> views(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    views[i] = {slots_[i].active, slots_[i].final_box, slots_[i].tracker->columns(),
                slots_[i].tracker->rows()};
  }
  if (ShouldDetect(views, tracked))
    Detect(frame_, desc, flags);

  // Detect may have filled slots, so activity and boxes are read again before duplicates are
  // removed. The removal works on the views, and its verdict is copied back below.
  for (size_t i = 0; i < slots_.size(); ++i)
    views[i] = {slots_[i].active, slots_[i].final_box, views[i].columns, views[i].rows};
  RemoveDuplicateSlots(&views);
  for (size_t i = 0; i < slots_.size(); ++i)
    slots_[i].active = views[i].active;
}

void HandSDK::Detect(const cv::Mat& frame, const FrameDesc& desc, int flags) {
  ConvertToBgr(frame, desc, &detection_image_);
  std::vector<BoxF> proposals;
  std::vector<float> scores;
  detector_->Detect(detection_image_, &proposals, &scores);
  // The detector sees an upright image, while slot boxes are in the camera frame's orientation;
  // matching them needs the proposals mapped back first.
  for (BoxF& p : proposals)
    p = MapBoxToFrame(p, detection_image_.cols, detection_image_.rows, desc.orientation);

  const int n = static_cast<int>(slots_.size());
  std::vector<BoxF> tracked_boxes;
  for (const Slot& slot : slots_) {
    if (slot.active)
      tracked_boxes.push_back(slot.final_box);
  }
  std::vector<int> matches;
  MatchProposals(tracked_boxes, proposals, n, &matches);
  // Marks proposals that already belong to a tracked hand, so that one hand does not open a second
  // slot. A negative match means that none was found.
  std::vector<bool> taken(proposals.size(), false);
  for (int m : matches) {
    if (m >= 0)
      taken[m] = true;
  }
  // Looks at no more proposals than there are slots: with two slots, only proposals 0 and 1 can
  // start a hand.
  for (int p = 0; p < n && p < static_cast<int>(proposals.size()); ++p) {
    if (taken[p])
      continue;
    Slot* free_slot = nullptr;
    for (Slot& slot : slots_) {
      if (!slot.active) {
        free_slot = &slot;
        break;
      }
    }
    if (!free_slot)
      continue;
    free_slot->previous = ProposalToBox(proposals[p], desc.width, desc.height);
    if (free_slot->tracker->RegressBox(frame, free_slot->previous, desc, crop_scale_,
                                       &free_slot->regression) != 0) {
      // The slot is still inactive here, so the next proposal can use it, and no track id has been
      // spent.
      continue;
    }
    // A new hand takes the regression box unblended, because previous holds only the detector's
    // proposal and not an earlier tracked position.
    free_slot->blended = free_slot->regression.box;
    free_slot->track_id = next_track_id_++;
    RunStages(free_slot, frame, desc, flags);
    KeepTracked(free_slot, free_slot->regression.score);
    free_slot->active = true;
  }
}

// The history pointers refer into slots_, so the views must be used before the slots are changed
// or cleared.
std::vector<GestureSlotView> HandSDK::GestureViews() const {
  std::vector<GestureSlotView> views(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    views[i].active = s.active;
    views[i].gesture = s.gesture;
    views[i].box = s.final_box;
    views[i].columns = s.tracker ? s.tracker->columns() : 0;
    views[i].rows = s.tracker ? s.tracker->rows() : 0;
    views[i].history = &s.history;
  }
  return views;
}

void HandSDK::WriteResult(int flags,
                          int two_hand_delay,
                          const FrameDesc& desc,
                          HandResult* result) {
  std::vector<int32_t> seq_actions;
  // Advances the stored heights and latches as well as giving the actions, so WriteResult should
  // be called once for each tracked frame.
  events_.ComputeSeqActions(GestureViews(), (flags & kHandFlagGesture) != 0, &seq_actions);
  for (size_t k = 0; k < seq_actions.size() && k < kHandResultEntries; ++k)
    result->entries[k].seq_action = seq_actions[k];
  ClearHandEntries(result);
  int written = 0;
  std::vector<bool> slot_active;
  for (const Slot& slot : slots_) {
    // Gets one value per slot, inactive ones included, while entries are packed: if only slot 1 is
    // active, this holds false, true and the hand goes to entry 0.
    slot_active.push_back(slot.active);
    if (!slot.active || written >= kHandResultEntries)
      continue;
    HandSlotOutput out;
    out.id = slot.track_id;
    out.x = slot.final_box.x;
    out.y = slot.final_box.y;
    out.width = slot.final_box.width;
    out.height = slot.final_box.height;
    out.score = slot.score;
    out.gesture = slot.gesture;
    out.rot_angle = slot.rot_angle;
    // FillHandEntry reads two floats per point without a length check, so a list of any other size
    // is left out. The pointer is borrowed from the slot.
    if (slot.key_points.size() == 2 * kHandKeyPointCount)
      out.key_points = slot.key_points.data();
    if (!slot.mask.empty()) {
      out.mask_width = slot.mask.cols;
      out.mask_height = slot.mask.rows;
    }
    FillHandEntry(out, flags, &result->entries[written]);
    ++written;
  }
  result->hand_count = written;
  // Runs last because it receives the finished entries and count; a frame without hands skips it.
  if (two_hand_delay > 0 && result->hand_count > 0) {
    two_hand_.Run(two_hand_delay, flags, desc.width, desc.height, desc.orientation, slot_active,
                  result);
  }
}

// The trackers go before the models whose networks they point to. The destructor calls this again
// after an explicit Release. The loaded bits stay set, but Tracking stops at the missing detector.
void HandSDK::Release() {
  two_hand_.Release();
  for (Slot& slot : slots_) {
    slot.tracker.reset();
    slot.active = false;
  }
  DropModels();
  slots_.clear();
  events_.Release();
}

const cv::Mat& HandSDK::SlotMask(int slot) const {
  // A static empty image gives the returned reference something lasting to refer to when the index
  // is out of range. A slot's own mask reference ends with the next Init or Release.
  static const cv::Mat kEmpty;
  if (slot < 0 || slot >= static_cast<int>(slots_.size()))
    return kEmpty;
  return slots_[slot].mask;
}

bool HandSDK::SlotActive(int slot) const {
  return slot >= 0 && slot < static_cast<int>(slots_.size()) && slots_[slot].active;
}

// The slot keeps ownership; the pointer is valid until Init or Release destroys the tracker.
const HandTracker* HandSDK::SlotTracker(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(slots_.size()))
    return nullptr;
  return slots_[slot].tracker.get();
}

}  // namespace hand
}  // namespace glint
