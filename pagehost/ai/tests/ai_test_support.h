// Stand-ins for the AI object's tests: an AI wrapper that records its calls (and can play
// the effect library that rewrites frames), and a delegate that records what the AI object
// asks of the live-class object.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "pagehost/ai/ai_bridge.h"
#include "pagehost/ai/ai_wrapper_base.h"

// Its log and its switches steer the bridge's tests: the calls that initialise, open or set
// something are noted as text, while the per-frame calls keep their data in the public fields
// below. The log vector belongs to the test and must outlive the wrapper.
class RecordingAIWrapper : public AIWrapperBase {
 public:
  explicit RecordingAIWrapper(std::vector<std::string>* calls, bool forwarding = false)
      : calls_(calls), forwarding_(forwarding) {}

  bool IsForwarding() const override { return forwarding_; }
  int orrery_effect_init(const char*, const char*) override { return Note("effect_init"); }
  int orrery_effect_destroy() override { return Note("effect_destroy"); }
  int orrery_effect_reload(const char*) override { return Note("effect_reload"); }
  int orrery_effect_openBeauty(const char* dir) override {
    return Note(std::string("openBeauty ") + dir);
  }
  int orrery_effect_openWhiteFilter(const char* dir) override {
    return Note(std::string("openWhiteFilter ") + dir);
  }
  int orrery_effect_setIntensity(int type, float intensity) override {
    return Note("setIntensity " + std::to_string(type) + " " + std::to_string(intensity));
  }
  // Writes |process_fill| into every output byte and answers |process_result|.
  int orrery_effect_process(int, int, int, const uint8_t*, uint8_t* out) override {
    // Counted before the result is looked at, so a refused frame counts as well. Output is written
    // just when process_result is 0, and then process_size bytes of it; with the default size of 0
    // nothing is written, and a size above the caller's buffer would overrun it.
    ++processed;
    if (process_result == 0)
      std::memset(out, process_fill, process_size);
    return process_result;
  }
  // One switch answers both this and orrery_effect_is_enable, so a test cannot play a library that
  // is initialised but disabled.
  bool orrery_effect_is_inited() override { return effects_on; }
  int orrery_effect_enable(bool) override { return Note("effect_enable"); }
  bool orrery_effect_is_enable() override { return effects_on; }
  int orrery_hand_init(const char* dir) override { return Note(std::string("hand_init ") + dir); }
  void orrery_hand_destroy() override { Note("hand_destroy"); }
  int orrery_hand_detect(int,
                         int width,
                         int height,
                         const uint8_t* i420,
                         HandResult* out) override {
    // Expects rows packed without padding: it reads width x height x 3 / 2 bytes, 460800 for 640 x
    // 480, and the caller's buffer must hold that many. The frame is copied because the caller may
    // reuse its buffer.
    detected.assign(i420, i420 + static_cast<size_t>(width) * height * 3 / 2);
    *out = answer;
    return 0;
  }

  bool effects_on = false;
  int process_result = 0;
  uint8_t process_fill = 0;
  size_t process_size = 0;
  int processed = 0;
  std::vector<uint8_t> detected;  // the last packed frame handed to detection
  HandResult answer{};

 private:
  // Answers 0 so that a call returning Note's result reports success.
  int Note(const std::string& call) {
    calls_->push_back(call);
    return 0;
  }
  std::vector<std::string>* calls_;
  bool forwarding_;
};

// Getters answer with fixed values, so a test knows what the page should hear. Not every call is
// logged: the hand detection pair and the getters for position, z-order and rotation leave no
// trace, which matters when a whole list is compared.
class RecordingDelegate : public AIBridge::Delegate {
 public:
  int StartHandDetect() override { return 0; }
  int StopHandDetect() override { return 0; }
  void SetColorFilter(std::string path) override { calls.push_back("SetColorFilter " + path); }
  void SetColorFilterIntensity(double value) override {
    calls.push_back("SetColorFilterIntensity " + std::to_string(value));
  }
  void SetCustomBackground(std::string a, std::string b) override {
    calls.push_back("SetCustomBackground " + a + " " + b);
  }
  int addInfoSticker(std::string panel, std::string id, int callback_id) override {
    calls.push_back("addInfoSticker " + panel + " " + id + " " + std::to_string(callback_id));
    // A fixed sticker id, the same for each add, which the page function hears when the answer is
    // immediate.
    return 42;
  }
  void removeInfoSticker(int s) override { calls.push_back("remove " + std::to_string(s)); }
  bool getInfoStickerBoundingbox(int s, float* l, float* t, float* r, float* b, int cb) override {
    // The callback id goes into the log as the last number, so a test can see which id the bridge
    // gave out and answer it later.
    calls.push_back("box " + std::to_string(s) + " " + std::to_string(cb));
    *l = 1, *t = 2, *r = 3, *b = 4;
    return true;
  }
  // Logs the name without the numbers; a test that needs the values overrides this, as well as the
  // position and rotation setters.
  void setInfoStickerScale(int, float, float) override { calls.push_back("setScale"); }
  bool getInfoStickerScale(int s, float* x, float* y, int cb) override {
    calls.push_back("scale " + std::to_string(s) + " " + std::to_string(cb));
    *x = 0.5f, *y = 0.25f;
    return true;
  }
  void setInfoStickerPosition(int, float, float) override { calls.push_back("setPosition"); }
  bool getInfoStickerPosition(int, float* x, float* y, int) override {
    *x = 1, *y = 1;
    return true;
  }
  void setInfoStickerZOrder(int, int) override { calls.push_back("setZ"); }
  bool getInfoStickerZOrder(int, int* z, int) override {
    *z = 3;
    return true;
  }
  void setInfoStickerRotation(int, float) override { calls.push_back("setRotation"); }
  bool getInfoStickerRotation(int, float* angle, int) override {
    *angle = 90;
    return true;
  }
  void setInfoStickerVisible(int s, bool v) override {
    calls.push_back("visible " + std::to_string(s) + " " + (v ? "1" : "0"));
  }

  std::vector<std::string> calls;
};
