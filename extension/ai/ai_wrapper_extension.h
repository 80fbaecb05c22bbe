// AIWrapperExtension: the extension program's built-in extension "AI", the far end of a
// page's forwarded AI calls, and the hand detector of the local camera frames that the
// real-time extension hands it (it is VelaWrapperExtension's frame delegate). Each result
// with hands goes to the parent as the event "OnProcessHand". The effect methods do
// nothing (the vision library applies no effects); only hand init and destroy reach the
// library.
//
// Threads: methods run on the channel's dispatch thread; ApplyEffect and DetectHand on the
// engine's video thread under the real-time extension's wrapper mutex. The hand-ready flag
// is atomic; a mutex keeps hand init and destroy (library call and flag) together.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "extension/rtc/vela_wrapper_extension.h"
#include "extension/sdk/extension_interfaces.h"
#include "liveclass/ai/i420_effect_pass.h"
#include "orrery/include/orrery_api.h"

class AIWrapperExtension : public sdk::extension::IExtension,
                           public VelaWrapperExtension::Delegate {
 public:
  using Callback = sdk::extension::IExtensionMethodCallback;
  using Handler = void (AIWrapperExtension::*)(const std::string& args, Callback* callback);

  // The process's one instance, made on the first call (it registers as the real-time
  // extension's frame delegate).
  static AIWrapperExtension* GetInstance();
  // The event text of |result| for a frame |video_height| high ("" with no hand).
  static std::string HandResultJson(const OrreryHandResult& result, int video_height);

  AIWrapperExtension();
  ~AIWrapperExtension() override;

  // sdk::extension::IExtension.
  int SetHost(sdk::extension::IExtensionManager* manager,
              sdk::extension::IExtensionEventNotify* notify) override;
  int Uninitialize() override;
  int CallMethod(const char* method,
                 int method_length,
                 const char* args,
                 int args_length,
                 Callback* callback) override;

  // The thirteen AI operations, in the order of the page's AI wrapper.
  int orrery_effect_init(const char* work_dir, const char* model_dir);
  int orrery_effect_destroy();
  int orrery_effect_reload(const char* effect_dir);
  int orrery_effect_openBeauty(const char* effect_dir);
  int orrery_effect_openWhiteFilter(const char* effect_dir);
  int orrery_effect_setIntensity(int type, float intensity);
  int orrery_effect_process(int reserved, int width, int height, const uint8_t* in, uint8_t* out);
  bool orrery_effect_is_inited();
  int orrery_effect_enable(bool on);
  bool orrery_effect_is_enable();
  int orrery_hand_init(const char* model_dir);
  void orrery_hand_destroy();
  int orrery_hand_detect(int reserved,
                         int width,
                         int height,
                         const uint8_t* i420,
                         OrreryHandResult* result);

  // VelaWrapperExtension::Delegate: the effect pass and hand detection on local frames.
  void ApplyEffect(velartc::VideoFrame* frame) override;
  void DetectHand(velartc::VideoFrame* frame) override;

  bool hand_ready() const { return hand_ready_; }
  size_t method_count() const { return handlers_.size(); }

 private:
  void SendHandResult(const OrreryHandResult& result, int video_height);

  // Method handlers (the method's name after "OnCallMethod_").
  void OnCallMethod_orrery_effect_init(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_destroy(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_reload(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_openBeauty(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_openWhiteFilter(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_setIntensity(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_process(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_is_inited(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_enable(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_effect_is_enable(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_hand_init(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_hand_destroy(const std::string& args, Callback* callback);
  void OnCallMethod_orrery_hand_detect(const std::string& args, Callback* callback);
  // The three methods of one "effectDir" text.
  void EffectDirMethod(const char* method,
                       int (AIWrapperExtension::*operation)(const char*),
                       const std::string& args,
                       Callback* callback);
  // The report every handler makes before it answers.
  static void Report(const char* method);

  I420EffectPass effect_pass_;  // frame thread (under the real-time extension's mutex)
  sdk::extension::IExtensionManager* manager_ = nullptr;
  sdk::extension::IExtensionEventNotify* notify_ = nullptr;
  std::map<std::string, Handler> handlers_;
  std::atomic<bool> hand_ready_{false};
  std::mutex hand_mutex_;
};
