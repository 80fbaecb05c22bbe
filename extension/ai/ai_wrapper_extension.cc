/*
 * Answers named AI method calls and turns local camera frames into hand events. CallMethod passes
 * a name and the handler table to the dispatcher; a handler reads its arguments, runs the
 * operation of the same name and replies through the callback. Frames arrive by a separate path:
 * DetectHand packs one, asks the library for hands and sends what it finds through the notifier
 * given to SetHost. The two paths meet in hand_ready_, which the hand init handler sets and the
 * hand destroy handler clears, so frames that come before an init call are skipped.
 */
#include "extension/ai/ai_wrapper_extension.h"

#include <algorithm>
#include <cstring>

#include <json/json.h>

#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/events.h"
#include "extension/rtc/method_arguments.h"
#include "liveclass/ai/i420_packing.h"

namespace {

using glint::hand::kHandExtensionPointCount;
using glint::hand::kHandKeyPointCount;
using glint::hand::kHandResultEntries;

// Reads points[0] to points[count - 1], so |count| must not exceed the array's length. Starting
// from an arrayValue makes a count of 0 come out as [] and not as null.
Json::Value Points(const glint::hand::HandKeyPoint* points, int count) {
  Json::Value out(Json::arrayValue);
  for (int j = 0; j < count; ++j) {
    Json::Value point(Json::objectValue);
    point["x"] = static_cast<double>(points[j].x);
    point["y"] = static_cast<double>(points[j].y);
    point["is_detect"] = points[j].is_detect != 0;
    out.append(point);
  }
  return out;
}

}  // namespace

// The instance is never deleted, so its destructor does not run at exit. The language makes the
// static's initialisation happen once, even when several threads make the first call together.
AIWrapperExtension* AIWrapperExtension::GetInstance() {
  static AIWrapperExtension* instance = new AIWrapperExtension();
  return instance;
}

// Constructing any instance, not just the shared one, makes it the real-time extension's frame
// delegate.
AIWrapperExtension::AIWrapperExtension() {
  util::SCString("AIWrapperExtension::AIWrapperExtension", "");
  VelaWrapperExtension::GetInstance()->SetDelegate(this);
  // The keys are the exact names callers send. A new method can be reached through CallMethod only
  // once it has an entry here, and the test's count of 13 then has to change too.
  handlers_ = {
      {"orrery_effect_init", &AIWrapperExtension::OnCallMethod_orrery_effect_init},
      {"orrery_effect_destroy", &AIWrapperExtension::OnCallMethod_orrery_effect_destroy},
      {"orrery_effect_reload", &AIWrapperExtension::OnCallMethod_orrery_effect_reload},
      {"orrery_effect_openBeauty", &AIWrapperExtension::OnCallMethod_orrery_effect_openBeauty},
      {"orrery_effect_openWhiteFilter",
       &AIWrapperExtension::OnCallMethod_orrery_effect_openWhiteFilter},
      {"orrery_effect_setIntensity", &AIWrapperExtension::OnCallMethod_orrery_effect_setIntensity},
      {"orrery_effect_process", &AIWrapperExtension::OnCallMethod_orrery_effect_process},
      {"orrery_effect_is_inited", &AIWrapperExtension::OnCallMethod_orrery_effect_is_inited},
      {"orrery_effect_enable", &AIWrapperExtension::OnCallMethod_orrery_effect_enable},
      {"orrery_effect_is_enable", &AIWrapperExtension::OnCallMethod_orrery_effect_is_enable},
      {"orrery_hand_init", &AIWrapperExtension::OnCallMethod_orrery_hand_init},
      {"orrery_hand_destroy", &AIWrapperExtension::OnCallMethod_orrery_hand_destroy},
      {"orrery_hand_detect", &AIWrapperExtension::OnCallMethod_orrery_hand_detect},
  };
}

// Clears the delegate so that the real-time extension does not keep a pointer to a destroyed
// object.
AIWrapperExtension::~AIWrapperExtension() {
  VelaWrapperExtension::GetInstance()->SetDelegate(nullptr);
}

// Both pointers are stored without taking ownership, so they must stay valid while this object
// uses them. A null |notify| is accepted: SendHandResult then drops its events.
int AIWrapperExtension::SetHost(sdk::extension::IExtensionManager* manager,
                                sdk::extension::IExtensionEventNotify* notify) {
  manager_ = manager;
  notify_ = notify;
  return 0;
}

int AIWrapperExtension::Uninitialize() {
  return 0;
}

// The lengths are ignored, so |method| has to be NUL-terminated text, and |args| reaches the
// dispatcher as a bare pointer without its size.
int AIWrapperExtension::CallMethod(const char* method,
                                   int /*method_length*/,
                                   const char* args,
                                   int /*args_length*/,
                                   Callback* callback) {
  // Only names in the table are reported. The null check comes first because the lookup builds a
  // std::string from |method|, which must not be done from null.
  if (method && handlers_.count(method))
    util::SCString("AIWrapperExtension::CallMethod", method);
  return method_answer::Dispatch(this, handlers_, method, args, callback);
}

void AIWrapperExtension::Report(const char* method) {
  util::SCString(std::string("AIWrapperExtension::OnCallMethod_") + method, "");
}

// The operations: the effects do nothing here; the hand functions reach the library.
int AIWrapperExtension::orrery_effect_init(const char*, const char*) {
  return 0;
}
int AIWrapperExtension::orrery_effect_destroy() {
  return 0;
}
int AIWrapperExtension::orrery_effect_reload(const char*) {
  return 0;
}
int AIWrapperExtension::orrery_effect_openBeauty(const char*) {
  return 0;
}
int AIWrapperExtension::orrery_effect_openWhiteFilter(const char*) {
  return 0;
}
int AIWrapperExtension::orrery_effect_setIntensity(int, float) {
  return 0;
}
int AIWrapperExtension::orrery_effect_process(int, int, int, const uint8_t*, uint8_t*) {
  return 0;
}
bool AIWrapperExtension::orrery_effect_is_inited() {
  return false;
}
int AIWrapperExtension::orrery_effect_enable(bool) {
  return 0;
}
bool AIWrapperExtension::orrery_effect_is_enable() {
  return false;
}
// The leading :: picks the library's function. Without it the name would mean this member, which
// would call itself without end.
int AIWrapperExtension::orrery_hand_init(const char* model_dir) {
  return ::orrery_hand_init(model_dir);
}
void AIWrapperExtension::orrery_hand_destroy() {
  ::orrery_hand_destroy();
}
int AIWrapperExtension::orrery_hand_detect(int reserved,
                                           int width,
                                           int height,
                                           const uint8_t* i420,
                                           OrreryHandResult* result) {
  return ::orrery_hand_detect(reserved, width, height, i420, result);
}

// Both texts are required. On the first that cannot be read the handler replies with the raw
// arguments as the error text and does not run the operation.
void AIWrapperExtension::OnCallMethod_orrery_effect_init(const std::string& args,
                                                         Callback* callback) {
  Report("orrery_effect_init");
  MethodArguments a(args);
  std::string work, model;
  if (!a.Text("workDir", &work) || !a.Text("modelDir", &model))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, orrery_effect_init(work.c_str(), model.c_str()));
}

// The arguments are not parsed, so even malformed text such as "not json" is answered with a ret
// of 0.
void AIWrapperExtension::OnCallMethod_orrery_effect_destroy(const std::string&,
                                                            Callback* callback) {
  Report("orrery_effect_destroy");
  method_answer::Ret(callback, orrery_effect_destroy());
}

// |method| serves only the report; what runs is |operation|, called on this object. The two must
// therefore be passed as a matching pair.
void AIWrapperExtension::EffectDirMethod(const char* method,
                                         int (AIWrapperExtension::*operation)(const char*),
                                         const std::string& args,
                                         Callback* callback) {
  Report(method);
  MethodArguments a(args);
  std::string dir;
  if (!a.Text("effectDir", &dir))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, (this->*operation)(dir.c_str()));
}

void AIWrapperExtension::OnCallMethod_orrery_effect_reload(const std::string& args,
                                                           Callback* callback) {
  EffectDirMethod("orrery_effect_reload", &AIWrapperExtension::orrery_effect_reload, args,
                  callback);
}

void AIWrapperExtension::OnCallMethod_orrery_effect_openBeauty(const std::string& args,
                                                               Callback* callback) {
  EffectDirMethod("orrery_effect_openBeauty", &AIWrapperExtension::orrery_effect_openBeauty, args,
                  callback);
}

void AIWrapperExtension::OnCallMethod_orrery_effect_openWhiteFilter(const std::string& args,
                                                                    Callback* callback) {
  EffectDirMethod("orrery_effect_openWhiteFilter",
                  &AIWrapperExtension::orrery_effect_openWhiteFilter, args, callback);
}

// The type must be a whole number: 2 is accepted, while 2.5 is answered with error 2 and the raw
// arguments. The intensity is read as a double and narrowed to float for the operation.
void AIWrapperExtension::OnCallMethod_orrery_effect_setIntensity(const std::string& args,
                                                                 Callback* callback) {
  Report("orrery_effect_setIntensity");
  MethodArguments a(args);
  int32_t type = 0;
  double intensity = 0;
  if (!a.Int("intensityType", &type) || !a.Number("fIntensity", &intensity))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, orrery_effect_setIntensity(type, static_cast<float>(intensity)));
}

// Leaves the callback untouched, so the caller receives neither success nor error.
void AIWrapperExtension::OnCallMethod_orrery_effect_process(const std::string&, Callback*) {
  Report("orrery_effect_process");
}

void AIWrapperExtension::OnCallMethod_orrery_effect_is_inited(const std::string&,
                                                              Callback* callback) {
  Report("orrery_effect_is_inited");
  method_answer::RetBool(callback, orrery_effect_is_inited());
}

// Takes a JSON boolean only; {"enable": 1} is answered as invalid arguments and not read as true.
void AIWrapperExtension::OnCallMethod_orrery_effect_enable(const std::string& args,
                                                           Callback* callback) {
  Report("orrery_effect_enable");
  MethodArguments a(args);
  bool on = false;
  if (!a.Bool("enable", &on))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, orrery_effect_enable(on));
}

void AIWrapperExtension::OnCallMethod_orrery_effect_is_enable(const std::string&,
                                                              Callback* callback) {
  Report("orrery_effect_is_enable");
  method_answer::RetBool(callback, orrery_effect_is_enable());
}

void AIWrapperExtension::OnCallMethod_orrery_hand_init(const std::string& args,
                                                       Callback* callback) {
  Report("orrery_hand_init");
  MethodArguments a(args);
  std::string model;
  if (!a.Text("modelDir", &model))
    return method_answer::InvalidArguments(callback, args);
  // Declared outside the locked block so that the answer goes out after the mutex is released.
  // Should the callback lead back into hand init or destroy on the same thread, it would otherwise
  // deadlock on the non-recursive mutex.
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(hand_mutex_);
    result = orrery_hand_init(model.c_str());
    hand_ready_ = true;
  }
  method_answer::Ret(callback, result);
}

// The library's destroy returns nothing, so success carries an empty text and not a {"ret": ...}
// object. The callback may be null and is checked here because it is called directly.
void AIWrapperExtension::OnCallMethod_orrery_hand_destroy(const std::string&, Callback* callback) {
  Report("orrery_hand_destroy");
  {
    std::lock_guard<std::mutex> lock(hand_mutex_);
    orrery_hand_destroy();
    hand_ready_ = false;
  }
  if (callback)
    callback->OnMethodSucceed("", 0);
}

// As with orrery_effect_process, the call is reported and gets no answer; detection itself runs
// from DetectHand.
void AIWrapperExtension::OnCallMethod_orrery_hand_detect(const std::string&, Callback*) {
  Report("orrery_hand_detect");
}

void AIWrapperExtension::ApplyEffect(velartc::VideoFrame* frame) {
  if (!frame || frame->type != 0)
    return;
  // Both questions must be answered true before the pass runs. With the fixed false answers of
  // this class the frame stays as it came.
  if (!orrery_effect_is_inited() || !orrery_effect_is_enable())
    return;
  effect_pass_.Run(frame, [this](int width, int height, const uint8_t* in, uint8_t* out) {
    return orrery_effect_process(0, width, height, in, out);
  });
}

// The cheap tests come first, so a frame that will not be examined costs no allocation or copy.
// Afterwards an event is sent only if at least one hand was found.
void AIWrapperExtension::DetectHand(velartc::VideoFrame* frame) {
  if (!frame || frame->type != 0)
    return;
  if (!ConfigCloud::GetInstance()->GetEnableGesture() || !hand_ready_)
    return;
  // The library call takes a width and height but no strides, so the planes must lie together
  // without row padding. A 320 x 240 frame takes 320 * 240 * 3 / 2 = 115200 bytes. An empty buffer
  // or a failed copy skips the frame.
  std::vector<uint8_t> packed(PackedI420Size(frame->width, frame->height));
  if (packed.empty() || !PackI420(*frame, packed.data()))
    return;
  // Hand destroy is handled on another thread and may have cleared the flag while the frame was
  // being packed, so it is read again before the library call.
  if (!hand_ready_)
    return;
  OrreryHandResult result;
  // The return value of the detection is not used; hand_count alone decides. Zeroing the record
  // makes a call that writes nothing count as no hands.
  std::memset(&result, 0, sizeof(result));
  orrery_hand_detect(0, frame->width, frame->height, packed.data(), &result);
  if (result.hand_count > 0)
    SendHandResult(result, frame->height);
}

std::string AIWrapperExtension::HandResultJson(const OrreryHandResult& result, int video_height) {
  if (result.hand_count <= 0)
    return "";
  // Limits the loop to the entries the record can hold. The limited number is also what goes out
  // as hand_count, so it agrees with the array's length even if the library reports more hands.
  const int count = std::min<int>(result.hand_count, kHandResultEntries);
  Json::Value hands(Json::arrayValue);
  for (int i = 0; i < count; ++i) {
    const glint::hand::OrreryHandInfo& entry = result.entries[i];
    Json::Value hand(Json::objectValue);
    hand["id"] = entry.id;
    Json::Value rect(Json::objectValue);
    rect["left"] = entry.rect.left;
    rect["top"] = entry.rect.top;
    rect["right"] = entry.rect.right;
    rect["bottom"] = entry.rect.bottom;
    hand["rect"] = rect;
    // Written as unsigned, so a set top bit does not appear as a negative number.
    hand["action"] = static_cast<Json::UInt>(entry.action);
    hand["rot_angle"] = static_cast<double>(entry.rot_angle);
    hand["score"] = static_cast<double>(entry.score);
    hand["rot_angle_bothhand"] = static_cast<double>(entry.rot_angle_bothhand);
    // Both point lists have a fixed length whatever was detected, 22 and 2 in the test. Readers
    // must look at each point's is_detect and not at the list's size.
    hand["key_points"] = Points(entry.key_points, kHandKeyPointCount);
    hand["key_points_extension"] = Points(entry.key_points_extension, kHandExtensionPointCount);
    hand["seq_action"] = static_cast<Json::UInt>(entry.seq_action);
    // No mask crosses the library boundary (the record holds a 32-bit zero there).
    hand["segment"] = -1;
    hand["segment_width"] = entry.segment_width;
    hand["segment_height"] = entry.segment_height;
    hands.append(hand);
  }
  Json::Value data(Json::objectValue);
  data["hand_count"] = count;
  data["video_height"] = video_height;
  data["OrreryHandInfo_array"] = hands;
  Json::Value root(Json::objectValue);
  root["data"] = data;
  // The styled form is indented and spans several lines, so the length sent with the event
  // includes that white space.
  return root.toStyledString();
}

// The name and text are passed as pointers with lengths. |text| is a local, so a receiver that
// needs it after Notify returns must copy it.
void AIWrapperExtension::SendHandResult(const OrreryHandResult& result, int video_height) {
  const std::string text = HandResultJson(result, video_height);
  if (text.empty() || !notify_)
    return;
  static const char kEvent[] = "OnProcessHand";
  // sizeof counts the closing NUL: 14 bytes, hence a name length of 13.
  notify_->Notify(kEvent, static_cast<int>(sizeof(kEvent) - 1), text.c_str(),
                  static_cast<int>(text.size()));
}
