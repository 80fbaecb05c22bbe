/*
 * Turns the text of a hand event into a fixed-size record and gives it to whichever bridge is
 * attached. An event passes from the sink's lambda to OnCallMethod, which looks its name up in a
 * table filled by the constructor, and on to OnProcessHand, which parses and delivers it. Parsing
 * is all or nothing: the helper readers return false at the first field they reject, and the
 * half-filled record is dropped. The bridge pointer is copied or swapped under the mutex but
 * called outside it.
 */
#include "pagehost/ai/ai_callback.h"

#include <algorithm>
#include <cstring>

#include <json/json.h>

#include "ceflib/common/util/events.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/ipc/extension_sinks.h"

namespace {

using glint::hand::HandKeyPoint;
using glint::hand::kHandExtensionPointCount;
using glint::hand::kHandKeyPointCount;
using glint::hand::kHandResultEntries;
using glint::hand::OrreryHandInfo;

// JsonCpp's isInt() also accepts a real with a whole value in range, so 3.0 passes and 3.5 fails.
// |out| is untouched on failure.
bool IntMember(const Json::Value& object, const char* key, int32_t* out) {
  if (!object.isMember(key) || !object[key].isInt())
    return false;
  *out = object[key].asInt();
  return true;
}

bool UIntMember(const Json::Value& object, const char* key, uint32_t* out) {
  if (!object.isMember(key) || !object[key].isUInt())
    return false;
  *out = object[key].asUInt();
  return true;
}

// isDouble() is true for integers too, so a score written as 1 is read like 1.0.
bool NumberMember(const Json::Value& object, const char* key, float* out) {
  if (!object.isMember(key) || !object[key].isDouble())
    return false;
  *out = static_cast<float>(object[key].asDouble());
  return true;
}

// An array member (a present, non-null value that is not an array is malformed too).
const Json::Value* ArrayMember(const Json::Value& object, const char* key) {
  if (!object.isMember(key) || !object[key].isArray())
    return nullptr;
  // The pointer leads into |object|, so it is good only while that value lives unchanged.
  return &object[key];
}

// Reads up to |capacity| points {"x", "y", "is_detect"}; false on a malformed one.
bool ReadPoints(const Json::Value& points, HandKeyPoint* out, int capacity) {
  // Surplus points are ignored unchecked. With fewer than |capacity|, the rest of |out| keeps the
  // zeros ParseHandEvent put there.
  const int count = std::min(static_cast<int>(points.size()), capacity);
  for (int j = 0; j < count; ++j) {
    const Json::Value& point = points[j];
    if (!point.isObject() || !NumberMember(point, "x", &out[j].x) ||
        !NumberMember(point, "y", &out[j].y) || !point.isMember("is_detect") ||
        !point["is_detect"].isBool())
      return false;
    out[j].is_detect = point["is_detect"].asBool() ? 1 : 0;
  }
  return true;
}

bool ReadHand(const Json::Value& hand, OrreryHandInfo* entry) {
  if (!hand.isObject() || !IntMember(hand, "id", &entry->id))
    return false;
  const Json::Value& rect = hand.isMember("rect") ? hand["rect"] : Json::Value::nullSingleton();
  if (!rect.isObject())
    return false;
  uint32_t action = 0, seq_action = 0;
  const Json::Value* points = ArrayMember(hand, "key_points");
  const Json::Value* extension = ArrayMember(hand, "key_points_extension");
  if (!IntMember(rect, "left", &entry->rect.left) || !IntMember(rect, "top", &entry->rect.top) ||
      !IntMember(rect, "right", &entry->rect.right) ||
      !IntMember(rect, "bottom", &entry->rect.bottom) || !hand.isMember("action") ||
      !hand["action"].isInt() || !NumberMember(hand, "rot_angle", &entry->rot_angle) ||
      !NumberMember(hand, "score", &entry->score) ||
      !NumberMember(hand, "rot_angle_bothhand", &entry->rot_angle_bothhand) || !points ||
      !extension || !UIntMember(hand, "seq_action", &seq_action) || !hand.isMember("segment") ||
      hand["segment"].isUInt() || !IntMember(hand, "segment_width", &entry->segment_width) ||
      !IntMember(hand, "segment_height", &entry->segment_height))
    return false;
  action = static_cast<uint32_t>(hand["action"].asInt());
  entry->action = static_cast<int32_t>(action);
  // A value above 2147483647 keeps its bits and turns negative: 4294967295 becomes -1.
  entry->seq_action = static_cast<int32_t>(seq_action);
  entry->segment = 0;  // no mask crosses the process boundary
  return ReadPoints(*points, entry->key_points, kHandKeyPointCount) &&
         ReadPoints(*extension, entry->key_points_extension, kHandExtensionPointCount);
}

}  // namespace

AICallback* AICallback::GetInstance() {
  static AICallback* instance = new AICallback();
  return instance;
}

void AICallback::RegisterWithSinks() {
  ipc::ExtensionSinks::GetInstance()->SetEventSink(
      ipc::kOwnerAI, [](const std::string& name, const std::string& data) {
        AICallback::GetInstance()->OnCallMethod(name, data);
      });
}

AICallback::AICallback() {
  handlers_["OnProcessHand"] = &AICallback::OnProcessHand;
  util::SCString("AICallback::AICallback", "");
}

void AICallback::SetAIBridge(CefRefPtr<AIBridge> bridge) {
  util::SCString("AICallback::SetAIBridge", "");
  // Declared before the lock, so it is destroyed after the unlock: the old bridge's reference is
  // dropped outside the mutex, and a bridge destructor that calls back into this object cannot
  // deadlock.
  CefRefPtr<AIBridge> previous;
  std::lock_guard<std::mutex> lock(mutex_);
  previous.swap(bridge_);
  bridge_ = bridge;
}

void AICallback::clear(CefRefPtr<AIBridge> bridge) {
  util::SCString("AICallback::clear", "");
  CefRefPtr<AIBridge> previous;
  std::lock_guard<std::mutex> lock(mutex_);
  // After SetAIBridge(A) and then SetAIBridge(B), a late clear(A) finds B here and changes
  // nothing.
  if (bridge_ == bridge)
    previous.swap(bridge_);
}

CefRefPtr<AIBridge> AICallback::bridge() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bridge_;
}

void AICallback::OnCallMethod(const std::string& name, const std::string& data) {
  // The table needs no lock because it does not change after the constructor.
  auto it = handlers_.find(name);
  if (it != handlers_.end())
    (this->*(it->second))(data);
}

std::unique_ptr<HandResult> AICallback::ParseHandEvent(const std::string& text, int* video_height) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject() ||
      !root.isMember("data") || !root["data"].isObject())
    return nullptr;
  const Json::Value data = root["data"];
  // The height waits in a local until the hands have parsed, so |video_height| is untouched when
  // null is returned.
  int32_t hand_count = 0, height = 0;
  const Json::Value* hands = ArrayMember(data, "OrreryHandInfo_array");
  if (!IntMember(data, "hand_count", &hand_count) || !hands ||
      !IntMember(data, "video_height", &height))
    return nullptr;
  auto result = std::make_unique<HandResult>();
  std::memset(result.get(), 0, sizeof(HandResult));
  // The count comes from the event, not from the array's length: 5 becomes 2 and -1 becomes 0,
  // while a count of 2 with one array element leaves the second entry zero.
  result->hand_count = std::clamp<int32_t>(hand_count, 0, kHandResultEntries);
  const int count = std::min(static_cast<int>(hands->size()), kHandResultEntries);
  for (int i = 0; i < count; ++i) {
    if (!ReadHand((*hands)[i], &result->entries[i]))
      return nullptr;
  }
  *video_height = height;
  return result;
}

void AICallback::OnProcessHand(const std::string& data) {
  int height = 0;
  std::unique_ptr<HandResult> result = ParseHandEvent(data, &height);
  // A count that clamps to 0 stops here, so the bridge gets no call for a frame without hands.
  if (!result || result->hand_count == 0)
    return;
  // The local reference keeps the bridge alive through the call. The mutex is free again by then,
  // so OnHandResult may attach or detach a bridge.
  CefRefPtr<AIBridge> target = bridge();
  if (target)
    target->OnHandResult(std::move(result), height);
}
