// VelaBridge's hand-written engine-event handlers: the events marked page=hook in
// liveclass/engine_events.def, whose handling is not one page event of the event's own
// arguments (the generated handlers are the rest), and the emission helpers all share.
// The statistics and leave events are always posted with a copy of their record; the volume
// indication copies its speakers; a stream message passes its data up to the first zero
// byte. Nothing waits for the renderer thread.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pagehost/rtc/live_monitor_log.h"
#include "pagehost/rtc/vela_bridge_event_text.h"

using namespace vela_bridge_events;

namespace {

// A loss rate as the page's integer: truncated toward zero like any rate within range;
// beyond the integer range the nearest end of it, and a rate that is not a number 0 (no
// loss measured), so odd engine or channel values never make a conversion undefined.
int LossRateOf(float rate) {
  if (std::isnan(rate))
    return 0;
  if (rate >= 2147483648.0f)
    return std::numeric_limits<int>::max();
  if (rate <= -2147483648.0f)
    return std::numeric_limits<int>::min();
  return static_cast<int>(rate);
}

}  // namespace

void VelaBridge::Emit(const std::string& listener, const CefV8ValueList& arguments) {
  invokeJSCallback(listener, arguments);
}

void VelaBridge::EmitObject(const char* listener, const std::function<ObjectMembers()>& members) {
  CefRefPtr<CefV8Context> context = m_v8Context;
  if (!context)
    return;
  context->Enter();
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  for (const auto& member : members())
    object->SetValue(member.first, member.second, V8_PROPERTY_ATTRIBUTE_NONE);
  context->Exit();
  Emit(listener, {object});
}

void VelaBridge::OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                                         unsigned int speaker_number,
                                         int total_volume) {
  // A copy of the entries; off the renderer thread an empty uid becomes the local user id
  // now, on it the builder does the same.
  const bool here = CefCurrentlyOn(TID_RENDERER);
  const std::string local = here ? std::string() : local_uid();
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (unsigned int i = 0; speakers && i < speaker_number; ++i) {
    std::string uid = Text(speakers[i].uid);
    if (uid.empty() && !here)
      uid = local;
    entries.emplace_back(std::move(uid), speakers[i].volume);
  }
  Hop("", [this, entries, total_volume](const char*) { EmitVolumes(entries, total_volume); });
}

void VelaBridge::EmitVolumes(const std::vector<std::pair<std::string, uint32_t>>& speakers,
                             int total_volume) {
  CefRefPtr<CefV8Context> context = m_v8Context;
  if (!context)
    return;
  const std::string local = local_uid();
  context->Enter();
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(speakers.size()));
  for (size_t i = 0; i < speakers.size(); ++i) {
    CefRefPtr<CefV8Value> entry = CefV8Value::CreateObject(nullptr, nullptr);
    entry->SetValue("uid", Str(speakers[i].first.empty() ? local : speakers[i].first),
                    V8_PROPERTY_ATTRIBUTE_NONE);
    entry->SetValue("volume", Int(static_cast<int>(speakers[i].second)),
                    V8_PROPERTY_ATTRIBUTE_NONE);
    array->SetValue(static_cast<int>(i), entry);
  }
  context->Exit();
  Emit("onAudioVolumeIndication",
       {array, Int(static_cast<int>(speakers.size())), Int(total_volume)});
}

void VelaBridge::OnLeaveChannel(const velartc::RtcStats& /*stats*/) {
  Log(Tag("OnLeaveChannel"), local_uid());
  // Always posted, even from the renderer thread.
  Post([this] {
    Log(Tag("OnLeaveChannelOnRenderThread"), "");
    Emit("onLeaveChannel", {});
    joined_ = false;
  });
}

// The user's frame slot goes before the page hears the user left.
void VelaBridge::OnUserOffline(const char* uid, int reason) {
  Hop("Inner", [this, uid = Text(uid), reason](const char* ending) {
    Log(Tag("OnUserOffline", ending), uid);
    frames_.Drop(uid);
    Emit("onUserOffline", {Str(uid), Int(reason)});
  });
}

void VelaBridge::OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) {
  const velartc::RemoteAudioStats copy = stats;
  const std::string uid = Text(stats.uid);
  Post([this, copy, uid] {
    EmitObject("onRemoteAudioStats", [&copy, &uid]() -> ObjectMembers {
      return {{"uid", Str(uid)},
              {"stallCount", Int(copy.stallCount)},
              {"stallDuration", Int(copy.stallDuration)},
              {"e2eDelay", Int(copy.e2eDelay)},
              {"audioLossRate", Int(LossRateOf(copy.audioLossRate))},
              {"statsInterval", Int(copy.statsInterval)},
              {"receivedKBitrate", Int(copy.receivedKBitrate)}};
    });
  });
}

void VelaBridge::OnStreamMessage(const char* uid, int stream_id, const char* data, int32_t length) {
  // The data up to its first zero byte, never past |length| bytes.
  std::string text;
  if (data && length > 0)
    text.assign(data, strnlen(data, static_cast<size_t>(length)));
  Hop("Inner", [this, uid = Text(uid), stream_id, text, length](const char*) {
    Emit("onStreamMessage", {Str(uid), Int(stream_id), Str(text), Int(length)});
  });
}

void VelaBridge::OnLocalVideoStats(const velartc::LocalVideoStats& stats) {
  const velartc::LocalVideoStats copy = stats;
  Post([this, copy] {
    EmitObject("onLocalVideoStats", [&copy]() -> ObjectMembers {
      return {{"sentKBitrate", Int(copy.sentKBitrate)},
              {"sentFrameRate", Int(copy.sentFrameRate)},
              {"encoderOutputFrameRate", Int(copy.encoderOutputFrameRate)},
              {"rendererOutputFrameRate", Int(copy.rendererOutputFrameRate)},
              {"targetKBitrate", Int(copy.targetKBitrate)},
              {"targetFrameRate", Int(copy.targetFrameRate)},
              {"statsInterval", Int(copy.statsInterval)}};
    });
  });
}

void VelaBridge::OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) {
  const velartc::RemoteVideoStats copy = stats;
  const std::string uid = Text(stats.uid);
  Post([this, copy, uid] {
    EmitObject("onRemoteVideoStats", [&copy, &uid]() -> ObjectMembers {
      return {{"uid", Str(uid)},
              {"e2eDelay", Int(copy.e2eDelay)},
              {"width", Int(copy.width)},
              {"height", Int(copy.height)},
              {"receivedKBitrate", Int(copy.receivedKBitrate)},
              {"decoderOutputFrameRate", Int(copy.decoderOutputFrameRate)},
              {"rendererOutputFrameRate", Int(copy.rendererOutputFrameRate)},
              {"videoLossRate", CefV8Value::CreateDouble(copy.videoLossRate)},
              {"stallCount", Int(copy.stallCount)},
              {"stallDuration", Int(copy.stallDuration)},
              {"isScreen", Bool(copy.isScreen)},
              {"statsInterval", Int(copy.statsInterval)}};
    });
  });
}

void VelaBridge::OnRemoteVideoStateChanged(const char* uid, int state) {
  Hop("Inner", [this, uid = Text(uid), state](const char* ending) {
    char message[256];
    snprintf(message, sizeof(message), "%s %d", uid.c_str(), state);
    // Only the delivery's tag has the listener's lower-case "on".
    Log(*ending ? Tag("onRemoteVideoStateChanged", ending) : Tag("OnRemoteVideoStateChanged"),
        message);
    Emit("onRemoteVideoStateChanged", {Str(uid), Int(state)});
  });
}

// The engine's hand-box result, passed on as it came to the AI object, on the calling thread.
void VelaBridge::OnHandDetectResult(velartc::HandBoxResult* result) {
  if (CefRefPtr<AIBridge> ai = ai_bridge())
    ai->OnHandDetectResult(result);
}

// The engine's monitoring records (live_monitor_log.h), on the delivering thread.
void VelaBridge::OnLogReport(const char* log_type, const char* log_content) {
  live_monitor::Send(live_monitor::BuildRecord(log_type, log_content, report_entries()));
}
