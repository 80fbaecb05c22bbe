// The engine's events to the page's listeners. An event that arrives on the renderer
// thread is emitted at once; elsewhere it is posted there: numbers by value (the same
// operation runs again), texts copied (the emission's log tag then ends in "Inner"). The
// statistics and leave events are always posted with a copy of their record; the volume
// indication copies its speakers. Nothing waits for the renderer thread.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ceflib/common/util/events.h"
#include "pagehost/rtc/vela_bridge.h"

namespace {

// Makes the page's string value. Strings, numbers and booleans can be created with no V8 context
// entered, unlike the objects and arrays of EmitObject and EmitVolumes, which is why handlers can
// build their argument lists directly in the Emit call.
CefRefPtr<CefV8Value> Str(const std::string& text) {
  return CefV8Value::CreateString(text);
}
CefRefPtr<CefV8Value> Int(int value) {
  return CefV8Value::CreateInt(value);
}
CefRefPtr<CefV8Value> Bool(bool value) {
  return CefV8Value::CreateBool(value);
}

// A loss rate as the page's integer: truncated toward zero like any rate within range;
// beyond the integer range the nearest end of it, and a rate that is not a number 0 (no
// loss measured), so odd engine or channel values never make a conversion undefined.
int LossRateOf(float rate) {
  // Must come first: every comparison with a NaN is false, so it would pass both range checks and
  // reach the cast.
  if (std::isnan(rate))
    return 0;
  // The bound is 2 to the power 31, which a float holds exactly, while the largest int,
  // 2147483647, has no float of its own. The largest float below the bound is 2147483520, so
  // whatever passes this check from above fits an int.
  if (rate >= 2147483648.0f)
    return std::numeric_limits<int>::max();
  // The lower end is itself a valid int and an exact float, so including it here gives the same
  // result as the cast would.
  if (rate <= -2147483648.0f)
    return std::numeric_limits<int>::min();
  // Only rates strictly between the two bounds arrive here: 2.9 becomes 2 and -0.5 becomes 0.
  return static_cast<int>(rate);
}

// The ending is appended with no separator: Tag("OnUserJoined", "Inner") gives
// "VelaBridge::OnUserJoinedInner", and an empty ending leaves the plain event name.
std::string Tag(const char* event, const char* ending = "") {
  return std::string("VelaBridge::") + event + ending;
}

void Log(const std::string& tag, const std::string& message) {
  util::SCString(tag, message);
}

// "a b c" of the values, one blank between each two (also beside an empty one).
template <typename... Values>
std::string Joined(const Values&... values) {
  std::string out;
  // A flag instead of a test for empty output, so that an empty first value still gets its blank:
  // Joined("", "1", "2") gives " 1 2", and the position of each field in the log line stays fixed.
  bool first = true;
  auto add = [&out, &first](const std::string& value) {
    if (!first)
      out += " ";
    out += value;
    first = false;
  };
  (add(values), ...);
  // The comma fold above runs add from left to right, so the fields come out in argument order.
  return out;
}

// Also takes the handlers' bool arguments, which convert to int and are logged as 1 or 0.
std::string Num(int value) {
  return std::to_string(value);
}

// "%d %d" within a 256-byte message.
std::string Pair(int first, int second) {
  // Two ints need at most 11 characters each with their signs, plus the blank and the ending zero,
  // so the text is not cut.
  char message[256];
  snprintf(message, sizeof(message), "%d %d", first, second);
  return message;
}

}  // namespace

// The one way out to the page: the other handlers and helpers here reach invokeJSCallback through
// this method. Each call is made from a task given to Hop or Post, and new callers should keep to
// that, since V8 values belong to the renderer thread.
void VelaBridge::Emit(const std::string& listener, const CefV8ValueList& arguments) {
  invokeJSCallback(listener, arguments);
}

// For events without arguments: one log line and one emission with an empty list. Both pointers
// are captured as they are, not copied, and may be read after this method has returned, so pass
// string literals or other text that lives as long as the program.
void VelaBridge::Signal(const char* event, const char* listener) {
  Hop("", [this, event, listener](const char*) {
    Log(Tag(event), "");
    Emit(listener, {});
  });
}

// Emits one object built from name and value pairs. The pairs come from a function, not a finished
// list, so that they are created while the context is entered. Without a context the function is
// not called and the page hears nothing.
void VelaBridge::EmitObject(const char* listener, const std::function<ObjectMembers()>& members) {
  // The local reference keeps the context alive and makes Enter and Exit act on the same one, even
  // if the member changes in between.
  CefRefPtr<CefV8Context> context = m_v8Context;
  if (!context)
    return;
  // CreateObject needs an entered context. Enter and Exit must stay paired, so add no early return
  // between them.
  context->Enter();
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  // The function runs here, before EmitObject returns, which is why the statistics handlers can
  // let it capture their record by reference.
  for (const auto& member : members())
    object->SetValue(member.first, member.second, V8_PROPERTY_ATTRIBUTE_NONE);
  // Left before the emission, so the listener call does not run inside this Enter and Exit pair.
  context->Exit();
  Emit(listener, {object});
}

void VelaBridge::OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) {
  // The captures turn both texts into strings before Hop is called, so a posted task does not read
  // the engine's pointers after this event has returned. Inside the lambda the names mean the
  // copies. The ending is empty when the emission runs at once.
  Hop("Inner", [this, channel = Text(channel), uid = Text(uid), elapsed](const char* ending) {
    Log(Tag("OnJoinChannelSuccess", ending), uid);
    Emit("onJoinChannelSuccess", {Str(channel), Str(uid), Int(elapsed)});
    // Set after the emission, so anything that runs during it still sees the earlier value.
    // OnLeaveChannel clears the flag in the same order.
    joined_ = true;
  });
}

void VelaBridge::OnRejoinChannelSuccess(const char* channel, const char* uid, int elapsed) {
  Hop("Inner", [this, channel = Text(channel), uid = Text(uid), elapsed](const char* ending) {
    // Logs the channel, where the first join logs the uid.
    Log(Tag("OnRejoinChannelSuccess", ending), channel);
    Emit("onRejoinChannelSuccess", {Str(channel), Str(uid), Int(elapsed)});
    // Sets the flag again after a rejoin, whatever it was before.
    joined_ = true;
  });
}

void VelaBridge::OnWarning(int warn) {
  // Only a number is carried, so nothing has to be copied as text, and the log line has the same
  // tag on either path.
  Hop("", [this, warn](const char*) {
    Log(Tag("OnWarning"), Num(warn));
    Emit("onWarning", {Int(warn)});
  });
}

void VelaBridge::OnError(int err) {
  Hop("", [this, err](const char*) {
    Log(Tag("OnError"), Num(err));
    Emit("onError", {Int(err)});
  });
}

// The two 16-bit values widen to int without loss. No log line is written for this event.
void VelaBridge::OnAudioQuality(const char* uid, int quality, uint16_t delay, uint16_t lost) {
  Hop("Inner", [this, uid = Text(uid), quality, delay, lost](const char*) {
    Emit("onAudioQuality", {Str(uid), Int(quality), Int(delay), Int(lost)});
  });
}

// Collects the speakers into owned pairs of uid and volume, then lets EmitVolumes build the page's
// array. With a local user id of "7", the entries ("", 30) and ("9", 12) reach the page as uid "7"
// with volume 30 and uid "9" with volume 12, followed by the count 2 and the total volume.
void VelaBridge::OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                                         unsigned int speaker_number,
                                         int total_volume) {
  // A copy of the entries; off the renderer thread an empty uid becomes the local user id
  // now, on it the builder does the same.
  const bool here = CefCurrentlyOn(TID_RENDERER);
  // Read once before the loop, and only when the event arrives on another thread; on the renderer
  // thread the empty uids stay empty until EmitVolumes fills them in.
  const std::string local = here ? std::string() : local_uid();
  std::vector<std::pair<std::string, uint32_t>> entries;
  // A null array counts as no speakers whatever speaker_number says; the event is still emitted,
  // with an empty array, the count 0 and the total volume.
  for (unsigned int i = 0; speakers && i < speaker_number; ++i) {
    std::string uid = Text(speakers[i].uid);
    if (uid.empty() && !here)
      uid = local;
    // The uid is moved out and is not used again in this pass of the loop.
    entries.emplace_back(std::move(uid), speakers[i].volume);
  }
  Hop("", [this, entries, total_volume](const char*) { EmitVolumes(entries, total_volume); });
}

void VelaBridge::EmitVolumes(const std::vector<std::pair<std::string, uint32_t>>& speakers,
                             int total_volume) {
  // Without a context the whole indication is dropped, as in EmitObject.
  CefRefPtr<CefV8Context> context = m_v8Context;
  if (!context)
    return;
  // Fills in uids that are still empty: those of an event that arrived on the renderer thread, and
  // those of a posted one whose local user id was itself empty at the time.
  const std::string local = local_uid();
  context->Enter();
  // Like the objects in the loop, the array has to be created between Enter and Exit. Its length
  // is set at once and each slot is then filled by index, so the engine's order is kept.
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(speakers.size()));
  for (size_t i = 0; i < speakers.size(); ++i) {
    CefRefPtr<CefV8Value> entry = CefV8Value::CreateObject(nullptr, nullptr);
    entry->SetValue("uid", Str(speakers[i].first.empty() ? local : speakers[i].first),
                    V8_PROPERTY_ATTRIBUTE_NONE);
    entry->SetValue("volume", Int(static_cast<int>(speakers[i].second)),
                    V8_PROPERTY_ATTRIBUTE_NONE);
    array->SetValue(static_cast<int>(i), entry);
  }
  // Pairs with the Enter above; the array is complete by now and is handed to Emit afterwards.
  context->Exit();
  // The count is the number of entries copied, so it always matches the array's length.
  Emit("onAudioVolumeIndication",
       {array, Int(static_cast<int>(speakers.size())), Int(total_volume)});
}

// The engine's statistics are not used: the page gets the event with no arguments. Two log lines
// are written, one on arrival with the local user id and one when the task runs.
void VelaBridge::OnLeaveChannel(const velartc::RtcStats& /*stats*/) {
  Log(Tag("OnLeaveChannel"), local_uid());
  // Always posted, even from the renderer thread.
  Post([this] {
    Log(Tag("OnLeaveChannelOnRenderThread"), "");
    Emit("onLeaveChannel", {});
    // Cleared only in the posted task and after the emission, so joined_ keeps its value from the
    // engine's event until then, even when that event came on the renderer thread.
    joined_ = false;
  });
}

void VelaBridge::OnAudioDeviceStateChanged(const char* device_id,
                                           int device_type,
                                           int device_state) {
  // Remembers whether the engine passed a null id, which the copied string can no longer show. A
  // null id only suppresses the log line; the page is told in either case.
  const bool has_id = device_id != nullptr;
  Hop("Inner", [this, id = Text(device_id), has_id, device_type, device_state](const char* end) {
    if (has_id)
      Log(Tag("OnAudioDeviceStateChanged", end), Joined(id, Num(device_type), Num(device_state)));
    Emit("onAudioDeviceStateChanged", {Str(id), Int(device_type), Int(device_state)});
  });
}

// Carries no data and writes no log line, like the two remote mixing events that follow.
void VelaBridge::OnAudioMixingFinished() {
  Hop("", [this](const char*) { Emit("onAudioMixingFinished", {}); });
}

void VelaBridge::OnRemoteAudioMixingBegin() {
  Hop("", [this](const char*) { Emit("onRemoteAudioMixingBegin", {}); });
}

void VelaBridge::OnRemoteAudioMixingEnd() {
  Hop("", [this](const char*) { Emit("onRemoteAudioMixingEnd", {}); });
}

void VelaBridge::OnAudioEffectFinished(int sound_id) {
  Hop("", [this, sound_id](const char*) { Emit("onAudioEffectFinished", {Int(sound_id)}); });
}

void VelaBridge::OnNetworkQuality(const char* uid, int tx_quality, int rx_quality) {
  Hop("Inner", [this, uid = Text(uid), tx_quality, rx_quality](const char*) {
    Emit("onNetworkQuality", {Str(uid), Int(tx_quality), Int(rx_quality)});
  });
}

void VelaBridge::OnLastmileQuality(int quality) {
  Hop("", [this, quality](const char*) { Emit("onLastmileQuality", {Int(quality)}); });
}

void VelaBridge::OnUserJoined(const char* uid, int elapsed) {
  // The log line is written inside the task, next to the emission, so its tag shows which path the
  // event took.
  Hop("Inner", [this, uid = Text(uid), elapsed](const char* ending) {
    Log(Tag("OnUserJoined", ending), uid);
    Emit("onUserJoined", {Str(uid), Int(elapsed)});
  });
}

void VelaBridge::OnUserOffline(const char* uid, int reason) {
  Hop("Inner", [this, uid = Text(uid), reason](const char* ending) {
    Log(Tag("OnUserOffline", ending), uid);
    // Dropped before the emission, so whatever the page's listener does on this event finds the
    // user's entry in frames_ already gone. Drop runs in the same task as the emission, not on the
    // engine's thread.
    frames_.Drop(uid);
    Emit("onUserOffline", {Str(uid), Int(reason)});
  });
}

void VelaBridge::OnUserMuteAudio(const char* uid, bool muted) {
  Hop("Inner", [this, uid = Text(uid), muted](const char* ending) {
    // The flag is logged as a digit, for example "42 1" for a muted user "42", while the page gets
    // a real boolean.
    Log(Tag("OnUserMuteAudio", ending), Joined(uid, Num(muted)));
    Emit("onUserMuteAudio", {Str(uid), Bool(muted)});
  });
}

// Log only: no listener is called and the flag is not written, so no Hop is needed and the line is
// written on the thread that brought the event.
void VelaBridge::OnUserEnableAudio(const char* uid, bool /*enabled*/) {
  Log(Tag("OnUserEnableAudio"), Text(uid));
}

void VelaBridge::OnUserEnableLocalAudio(const char* uid, bool /*enabled*/) {
  Log(Tag("OnUserEnableLocalAudio"), Text(uid));
}

void VelaBridge::OnApiCallExecuted(int err, const char* api, const char* result) {
  // Both texts are copied, since the task may run after the engine's call has ended.
  Hop("Inner", [this, err, api = Text(api), result = Text(result)](const char*) {
    Emit("onApiCallExecuted", {Int(err), Str(api), Str(result)});
  });
}

void VelaBridge::OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) {
  // The record belongs to the caller and is passed by reference, so the task needs its own copy.
  const velartc::RemoteAudioStats copy = stats;
  // The uid gets a string of its own, and the task reads that one instead of the copied record's
  // uid field.
  const std::string uid = Text(stats.uid);
  Post([this, copy, uid] {
    // Capturing by reference is enough here: EmitObject calls the function before it returns,
    // while the posted task still holds both captures.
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

void VelaBridge::OnConnectionLost() {
  // Signal logs under the first name and calls the page's listener under the second; the two
  // differ only in the case of the first letter.
  Signal("OnConnectionLost", "onConnectionLost");
}

void VelaBridge::OnConnectionInterrupted() {
  Signal("OnConnectionInterrupted", "onConnectionInterrupted");
}

void VelaBridge::OnConnectionBanned() {
  Signal("OnConnectionBanned", "onConnectionBanned");
}

void VelaBridge::OnStreamMessage(const char* uid, int stream_id, const char* data, int32_t length) {
  // The data up to its first zero byte, never past |length| bytes.
  std::string text;
  // strnlen stops at |length|, so the data need not end in a zero byte. Null data or a length of
  // zero or less leaves the text empty, and the event is still emitted.
  if (data && length > 0)
    text.assign(data, strnlen(data, static_cast<size_t>(length)));
  Hop("Inner", [this, uid = Text(uid), stream_id, text, length](const char*) {
    // The length is the engine's own, not that of the text: for the five bytes "ab", zero, "cd"
    // the page gets "ab" and 5.
    Emit("onStreamMessage", {Str(uid), Int(stream_id), Str(text), Int(length)});
  });
}

void VelaBridge::OnStreamMessageError(const char* uid,
                                      int stream_id,
                                      int code,
                                      int missed,
                                      int cached) {
  Hop("Inner", [this, uid = Text(uid), stream_id, code, missed, cached](const char*) {
    Emit("onStreamMessageError", {Str(uid), Int(stream_id), Int(code), Int(missed), Int(cached)});
  });
}

void VelaBridge::OnMediaEngineLoadSuccess() {
  Signal("OnMediaEngineLoadSuccess", "onMediaEngineLoadSuccess");
}

void VelaBridge::OnMediaEngineStartCallSuccess() {
  Signal("OnMediaEngineStartCallSuccess", "onMediaEngineStartCallSuccess");
}

void VelaBridge::OnRequestToken() {
  Signal("OnRequestToken", "onRequestToken");
}

void VelaBridge::OnFirstLocalAudioFrame(int elapsed) {
  Hop("", [this, elapsed](const char*) {
    // The elapsed value goes to the page only; the log line just marks that the event happened.
    Log(Tag("OnFirstLocalAudioFrame"), "");
    Emit("onFirstLocalAudioFrame", {Int(elapsed)});
  });
}

void VelaBridge::OnFirstRemoteAudioFrame(const char* uid, int elapsed) {
  Hop("Inner", [this, uid = Text(uid), elapsed](const char* ending) {
    Log(Tag("OnFirstRemoteAudioFrame", ending), uid);
    Emit("onFirstRemoteAudioFrame", {Str(uid), Int(elapsed)});
  });
}

void VelaBridge::OnActiveSpeaker(const char* uid) {
  Hop("Inner", [this, uid = Text(uid)](const char* ending) {
    Log(Tag("OnActiveSpeaker", ending), uid);
    Emit("onActiveSpeaker", {Str(uid)});
  });
}

void VelaBridge::OnClientRoleChanged(int old_role, int new_role) {
  Hop("", [this, old_role, new_role](const char*) {
    // Old role first, then new: a change from 2 to 1 is logged as "2 1", the same order as the
    // listener's arguments.
    Log(Tag("OnClientRoleChanged"), Joined(Num(old_role), Num(new_role)));
    Emit("onClientRoleChanged", {Int(old_role), Int(new_role)});
  });
}

void VelaBridge::OnAudioDeviceVolumeChanged(int device_type, int volume, bool muted) {
  Hop("", [this, device_type, volume, muted](const char*) {
    Emit("onAudioDeviceVolumeChanged", {Int(device_type), Int(volume), Bool(muted)});
  });
}

void VelaBridge::OnStreamPublished(const char* url, int error) {
  Hop("Inner", [this, url = Text(url), error](const char*) {
    Emit("onStreamPublished", {Str(url), Int(error)});
  });
}

void VelaBridge::OnStreamUnpublished(const char* url) {
  Hop("Inner", [this, url = Text(url)](const char*) { Emit("onStreamUnpublished", {Str(url)}); });
}

void VelaBridge::OnTranscodingUpdated() {
  Hop("", [this](const char*) { Emit("onTranscodingUpdated", {}); });
}

void VelaBridge::OnStreamInjectedStatus(const char* url, const char* uid, int status) {
  Hop("Inner", [this, url = Text(url), uid = Text(uid), status](const char*) {
    Emit("onStreamInjectedStatus", {Str(url), Str(uid), Int(status)});
  });
}

// Goes to the log and not to the page, on the thread that brought it.
void VelaBridge::OnCustomMessage(const char* message) {
  Log(Tag("OnCustomMessage"), Text(message));
}

void VelaBridge::OnConnectionStateChanged(int state, int reason) {
  Hop("", [this, state, reason](const char*) {
    // This tag starts with a lower-case "on", like the listener's name, on both paths.
    Log(Tag("onConnectionStateChanged"), Joined(Num(state), Num(reason)));
    Emit("onConnectionStateChanged", {Int(state), Int(reason)});
  });
}

void VelaBridge::OnMessageReceived(const char* /*uid*/, const char* message) {
  Log(Tag("OnMessageReceived"), Text(message));
}

void VelaBridge::OnMessageSendResult(uint32_t msgid, int /*error*/) {
  // Converted directly and not through Num, because the id is unsigned: 3000000000 does not fit an
  // int and would be logged as a negative number.
  Log(Tag("OnMessageSendResult"), std::to_string(msgid));
}

void VelaBridge::OnTranscodingError(const char* url, int /*error*/) {
  Log(Tag("OnTranscodingError"), Text(url));
}

void VelaBridge::OnProviderEvent(int /*event*/, const char* /*direction*/, const char* message) {
  Log(Tag("OnProviderEvent"), Text(message));
}

void VelaBridge::OnVideoDeviceStateChanged(const char* device_id,
                                           int device_type,
                                           int device_state) {
  Hop("Inner", [this, id = Text(device_id), device_type, device_state](const char* ending) {
    // Logged whether or not the engine passed an id, unlike the audio device event.
    Log(Tag("OnVideoDeviceStateChanged", ending), Joined(id, Num(device_type), Num(device_state)));
    Emit("onVideoDeviceStateChanged", {Str(id), Int(device_type), Int(device_state)});
  });
}

// Written where the event arrives, once, whichever thread delivers it.
void VelaBridge::OnLocalAudioStateChanged(int state, int error) {
  Log(Tag("onLocalAudioStateChanged"), Pair(state, error));
  Hop("", [this, state, error](const char*) {
    Emit("onLocalAudioStateChanged", {Int(state), Int(error)});
  });
}

void VelaBridge::OnLocalVideoStateChanged(int state, int error) {
  // Written before Hop, as for the local audio state: one line on the arriving thread, with no
  // second line or "Inner" tag when the emission is posted.
  Log(Tag("OnLocalVideoStateChanged"), Pair(state, error));
  Hop("", [this, state, error](const char*) {
    Emit("onLocalVideoStateChanged", {Int(state), Int(error)});
  });
}

void VelaBridge::OnFirstLocalVideoFrame(int width, int height, int elapsed) {
  Hop("", [this, width, height, elapsed](const char*) {
    // Only the size is logged; the elapsed time goes to the page alone.
    Log(Tag("OnFirstLocalVideoFrame"), Joined(Num(width), Num(height)));
    Emit("onFirstLocalVideoFrame", {Int(width), Int(height), Int(elapsed)});
  });
}

void VelaBridge::OnFirstLocalScreenFrame(int /*width*/, int /*height*/, int /*elapsed*/) {
  Log(Tag("OnFirstLocalScreenFrame"), "");
}

void VelaBridge::OnFirstRemoteVideoDecoded(const char* uid, int width, int height, int elapsed) {
  // As with the audio device event, a null uid drops only the log line, and the page still gets
  // the size and the elapsed time.
  const bool has_uid = uid != nullptr;
  Hop("Inner", [this, uid = Text(uid), has_uid, width, height, elapsed](const char* ending) {
    if (has_uid)
      Log(Tag("OnFirstRemoteVideoDecoded", ending), Joined(uid, Num(width), Num(height)));
    Emit("onFirstRemoteVideoDecoded", {Str(uid), Int(width), Int(height), Int(elapsed)});
  });
}

void VelaBridge::OnVideoSizeChanged(const char* uid, int width, int height, int rotation) {
  Hop("Inner", [this, uid = Text(uid), width, height, rotation](const char* ending) {
    // The rotation is left out of the log line but is passed to the page.
    Log(Tag("OnVideoSizeChanged", ending), Joined(uid, Num(width), Num(height)));
    Emit("onVideoSizeChanged", {Str(uid), Int(width), Int(height), Int(rotation)});
  });
}

void VelaBridge::OnFirstRemoteVideoFrame(const char* uid, int width, int height, int elapsed) {
  // The same rule as in OnFirstRemoteVideoDecoded, taken before the uid becomes a string.
  const bool has_uid = uid != nullptr;
  Hop("Inner", [this, uid = Text(uid), has_uid, width, height, elapsed](const char* ending) {
    if (has_uid)
      Log(Tag("OnFirstRemoteVideoFrame", ending), Joined(uid, Num(width), Num(height)));
    Emit("onFirstRemoteVideoFrame", {Str(uid), Int(width), Int(height), Int(elapsed)});
  });
}

// Log only: the three numbers are unnamed because nothing reads them.
void VelaBridge::OnFirstRemoteScreenFrame(const char* uid, int, int, int) {
  Log(Tag("OnFirstRemoteScreenFrame"), Text(uid));
}

void VelaBridge::OnUserMuteVideo(const char* uid, bool muted) {
  Hop("Inner", [this, uid = Text(uid), muted](const char* ending) {
    Log(Tag("OnUserMuteVideo", ending), Joined(uid, Num(muted)));
    Emit("onUserMuteVideo", {Str(uid), Bool(muted)});
  });
}

// Unlike OnUserEnableAudio, this event does reach the page, with the flag both logged and emitted.
void VelaBridge::OnUserEnableVideo(const char* uid, bool enabled) {
  Hop("Inner", [this, uid = Text(uid), enabled](const char* ending) {
    Log(Tag("OnUserEnableVideo", ending), Joined(uid, Num(enabled)));
    Emit("onUserEnableVideo", {Str(uid), Bool(enabled)});
  });
}

void VelaBridge::OnUserEnableLocalVideo(const char* uid, bool enabled) {
  Hop("Inner", [this, uid = Text(uid), enabled](const char* ending) {
    Log(Tag("OnUserEnableLocalVideo", ending), Joined(uid, Num(enabled)));
    Emit("onUserEnableLocalVideo", {Str(uid), Bool(enabled)});
  });
}

void VelaBridge::OnLocalVideoStats(const velartc::LocalVideoStats& stats) {
  // There is no uid in what is sent, so a copy of the record is all the task needs.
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
  // Post and not Hop, so that even on the renderer thread the page hears of the statistics in a
  // later task and not inside the engine's call.
  Post([this, copy, uid] {
    // The video loss rate is sent as a double and keeps its fraction, while the audio one goes
    // through LossRateOf: a rate of 2.5 reaches the page as 2.5 for video and as 2 for audio.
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

void VelaBridge::OnCameraReady() {
  Signal("OnCameraReady", "onCameraReady");
}

void VelaBridge::OnCameraFocusAreaChanged(int x, int y, int width, int height) {
  // Four numbers by value, emitted in the order x, y, width, height, with no log line.
  Hop("", [this, x, y, width, height](const char*) {
    Emit("onCameraFocusAreaChanged", {Int(x), Int(y), Int(width), Int(height)});
  });
}

void VelaBridge::OnVideoStopped() {
  Signal("OnVideoStopped", "onVideoStopped");
}

void VelaBridge::OnRemoteAudioTransportStats(const char* uid,
                                             int delay,
                                             int lost,
                                             int rx_kbitrate) {
  // Only the uid needs copying; the three numbers travel by value. The event is not logged.
  Hop("Inner", [this, uid = Text(uid), delay, lost, rx_kbitrate](const char*) {
    Emit("onRemoteAudioTransportStats", {Str(uid), Int(delay), Int(lost), Int(rx_kbitrate)});
  });
}

void VelaBridge::OnRemoteVideoTransportStats(const char* uid,
                                             int delay,
                                             int lost,
                                             int rx_kbitrate) {
  Hop("Inner", [this, uid = Text(uid), delay, lost, rx_kbitrate](const char*) {
    Emit("onRemoteVideoTransportStats", {Str(uid), Int(delay), Int(lost), Int(rx_kbitrate)});
  });
}

void VelaBridge::OnRemoteVideoStateChanged(const char* uid, int state) {
  Hop("Inner", [this, uid = Text(uid), state](const char* ending) {
    // The limit applies to the log line only: snprintf cuts a very long uid to fit and still ends
    // the text with a zero byte, while the page gets the whole uid from the captured string.
    char message[256];
    // For uid "42" and state 2 the message is "42 2". It is logged under
    // "VelaBridge::onRemoteVideoStateChangedInner" when the emission was posted, and under
    // "VelaBridge::OnRemoteVideoStateChanged" when it ran at once.
    snprintf(message, sizeof(message), "%s %d", uid.c_str(), state);
    // Only the delivery's tag has the listener's lower-case "on".
    Log(*ending ? Tag("onRemoteVideoStateChanged", ending) : Tag("OnRemoteVideoStateChanged"),
        message);
    Emit("onRemoteVideoStateChanged", {Str(uid), Int(state)});
  });
}

void VelaBridge::OnRtcProviderSwitchStart() {
  Log(Tag("OnRtcProviderSwitchStart"), "");
  // The listener's name has a capital "On" in the three provider switch events and in
  // OnRtcConfigureEngineFinished, unlike the other listeners here. It is part of what the page is
  // called with, so changing its case changes the name the page has to use.
  Hop("", [this](const char*) { Emit("OnRtcProviderSwitchStart", {}); });
}

void VelaBridge::OnRtcProviderSwitchSuccess() {
  Log(Tag("OnRtcProviderSwitchSuccess"), "");
  Hop("", [this](const char*) { Emit("OnRtcProviderSwitchSuccess", {}); });
}

void VelaBridge::OnRtcProviderSwitchError() {
  Log(Tag("OnRtcProviderSwitchError"), "");
  Hop("", [this](const char*) { Emit("OnRtcProviderSwitchError", {}); });
}

void VelaBridge::OnRtcConfigureEngineFinished(int error_code, const char* reason) {
  // Written on arrival without the error code or the reason, which only the page receives.
  Log(Tag("OnRtcConfigureEngineFinished"), "");
  // The reason is copied before the hop like other texts, but the ending is "" because the task
  // writes no log line that could show it.
  Hop("", [this, error_code, reason = Text(reason)](const char*) {
    Emit("OnRtcConfigureEngineFinished", {Int(error_code), Str(reason)});
  });
}

// The engine's hand-box result, passed on as it came to the AI object, on the calling thread.
void VelaBridge::OnHandDetectResult(velartc::HandBoxResult* result) {
  // Does nothing when there is no AI object. The reference taken here keeps that object alive for
  // the length of the call. The result is neither copied nor posted, so the pointer is handed over
  // while the engine's own call is still running.
  if (CefRefPtr<AIBridge> ai = ai_bridge())
    ai->OnHandDetectResult(result);
}
