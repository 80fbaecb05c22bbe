// The engine events: each goes unchanged to the event listener, under the wrapper mutex
// so that none reaches a listener once it is cleared. The join, rejoin and leave events
// set the join state first.
#include "pagehost/rtc/vela_wrapper.h"

// Defined in this source file because the calls that instantiate it are here; a use from another
// source file would not link. The call runs before PassEvent returns, which is why the handlers
// below can capture their arguments by reference.
template <typename Call>
void VelaWrapper::PassEvent(Call call) {
  // Held for the whole callback, not just for reading the pointer. Otherwise a listener could be
  // removed and deleted between the check and the call. The price is that a listener must not call
  // setListener, removeListener or stopRtc from inside an event on the same thread, since that
  // would lock the mutex again.
  std::lock_guard<std::mutex> lock(mutex_);
  // With no listener set the event is dropped. Nothing is queued, so a listener set later does not
  // hear of earlier events.
  if (event_listener_)
    call(event_listener_);
}

void VelaWrapper::OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) {
  // Kept outside PassEvent so that the state changes even when no listener is set. A listener that
  // reacts by calling leaveChannel then already finds the joined state.
  JoinedByEvent();
  PassEvent([&](auto* l) { l->OnJoinChannelSuccess(channel, uid, elapsed); });
}

void VelaWrapper::OnRejoinChannelSuccess(const char* channel, const char* uid, int elapsed) {
  // A rejoin is treated like a first join, so the loopback tests are refused again and
  // leaveChannel is accepted.
  JoinedByEvent();
  PassEvent([&](auto* l) { l->OnRejoinChannelSuccess(channel, uid, elapsed); });
}

// An error leaves the join state alone. A failed join does not return to idle through this event.
void VelaWrapper::OnError(int err) {
  PassEvent([&](auto* l) { l->OnError(err); });
}

void VelaWrapper::OnAudioQuality(const char* uid, int quality, uint16_t delay, uint16_t lost) {
  PassEvent([&](auto* l) { l->OnAudioQuality(uid, quality, delay, lost); });
}

// speakers is an array and speaker_number its length, so the two must be passed on together. The
// array is not copied, and a listener that needs it later has to copy the entries.
void VelaWrapper::OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                                          unsigned int speaker_number,
                                          int total_volume) {
  PassEvent([&](auto* l) { l->OnAudioVolumeIndication(speakers, speaker_number, total_volume); });
}

void VelaWrapper::OnLeaveChannel(const velartc::RtcStats& stats) {
  // Runs even when the listeners are gone. StopCall clears them straight after leaveChannel, so a
  // leave event that comes later still updates the state but reaches nobody.
  LeftByEvent();
  PassEvent([&](auto* l) { l->OnLeaveChannel(stats); });
}

// The stats are the engine's object passed by reference, so a listener on another thread's
// schedule must copy what it wants to keep.
void VelaWrapper::OnRtcStats(const velartc::RtcStats& stats) {
  PassEvent([&](auto* l) { l->OnRtcStats(stats); });
}

// The wrapper keeps no device list to update here. A listener that wants the new list has to ask
// the device getters again.
void VelaWrapper::OnAudioDeviceStateChanged(const char* device_id,
                                            int device_type,
                                            int device_state) {
  PassEvent([&](auto* l) { l->OnAudioDeviceStateChanged(device_id, device_type, device_state); });
}

// The wrapper holds no mixing state, so the end of a file is known to the listener alone.
void VelaWrapper::OnAudioMixingFinished() {
  PassEvent([](auto* l) { l->OnAudioMixingFinished(); });
}

void VelaWrapper::OnRemoteAudioMixingBegin() {
  PassEvent([](auto* l) { l->OnRemoteAudioMixingBegin(); });
}

void VelaWrapper::OnRemoteAudioMixingEnd() {
  PassEvent([](auto* l) { l->OnRemoteAudioMixingEnd(); });
}

// sound_id is passed on without checking that such an effect was started through this wrapper.
void VelaWrapper::OnAudioEffectFinished(int sound_id) {
  PassEvent([&](auto* l) { l->OnAudioEffectFinished(sound_id); });
}

// uid is forwarded even when null or empty. OnVideoFrame turns a null uid into an empty name for
// its own tracking, but events get no such treatment.
void VelaWrapper::OnNetworkQuality(const char* uid, int tx_quality, int rx_quality) {
  PassEvent([&](auto* l) { l->OnNetworkQuality(uid, tx_quality, rx_quality); });
}

void VelaWrapper::OnLastmileQuality(int quality) {
  PassEvent([&](auto* l) { l->OnLastmileQuality(quality); });
}

// No list of users is kept. A listener set after this event has to learn of users already present
// in some other way.
void VelaWrapper::OnUserJoined(const char* uid, int elapsed) {
  PassEvent([&](auto* l) { l->OnUserJoined(uid, elapsed); });
}

// Concerns the user named by uid and does not touch the wrapper's own join state, which changes on
// OnLeaveChannel.
void VelaWrapper::OnUserOffline(const char* uid, int reason) {
  PassEvent([&](auto* l) { l->OnUserOffline(uid, reason); });
}

// Reports a change by the named user. It is separate from muteRemoteAudioStream, whose setting the
// wrapper does not record either.
void VelaWrapper::OnUserMuteAudio(const char* uid, bool muted) {
  PassEvent([&](auto* l) { l->OnUserMuteAudio(uid, muted); });
}

void VelaWrapper::OnUserEnableAudio(const char* uid, bool enabled) {
  PassEvent([&](auto* l) { l->OnUserEnableAudio(uid, enabled); });
}

void VelaWrapper::OnUserEnableLocalAudio(const char* uid, bool enabled) {
  PassEvent([&](auto* l) { l->OnUserEnableLocalAudio(uid, enabled); });
}

// Comes in addition to the value an operation returned when it was called, and the wrapper does
// not match the two. api and result are lent for the length of the call.
void VelaWrapper::OnApiCallExecuted(int err, const char* api, const char* result) {
  PassEvent([&](auto* l) { l->OnApiCallExecuted(err, api, result); });
}

void VelaWrapper::OnLocalAudioStats(const velartc::LocalAudioStats& stats) {
  PassEvent([&](auto* l) { l->OnLocalAudioStats(stats); });
}

void VelaWrapper::OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) {
  PassEvent([&](auto* l) { l->OnRemoteAudioStats(stats); });
}

// A lost connection does not reset the join state, so leaveChannel still goes to the engine and a
// loopback test is still refused.
void VelaWrapper::OnConnectionLost() {
  PassEvent([](auto* l) { l->OnConnectionLost(); });
}

void VelaWrapper::OnConnectionInterrupted() {
  PassEvent([](auto* l) { l->OnConnectionInterrupted(); });
}

// Does not end the call by itself: the engine stays in place and the join state is unchanged until
// a leave event or release.
void VelaWrapper::OnConnectionBanned() {
  PassEvent([](auto* l) { l->OnConnectionBanned(); });
}

void VelaWrapper::OnRefreshRecordingServiceStatus(int status) {
  PassEvent([&](auto* l) { l->OnRefreshRecordingServiceStatus(status); });
}

// data travels with its length, and the wrapper neither reads nor copies it. A listener should use
// length instead of relying on a terminating zero, and copy the bytes if it needs them after
// returning.
void VelaWrapper::OnStreamMessage(const char* uid,
                                  int stream_id,
                                  const char* data,
                                  int32_t length) {
  PassEvent([&](auto* l) { l->OnStreamMessage(uid, stream_id, data, length); });
}

// Five values of which three are neighbouring ints, so a swapped order would compile without a
// warning. Keep code, missed and cached in the listener's order.
void VelaWrapper::OnStreamMessageError(const char* uid,
                                       int stream_id,
                                       int code,
                                       int missed,
                                       int cached) {
  PassEvent([&](auto* l) { l->OnStreamMessageError(uid, stream_id, code, missed, cached); });
}

void VelaWrapper::OnMediaEngineLoadSuccess() {
  PassEvent([](auto* l) { l->OnMediaEngineLoadSuccess(); });
}

void VelaWrapper::OnMediaEngineStartCallSuccess() {
  PassEvent([](auto* l) { l->OnMediaEngineStartCallSuccess(); });
}

// The wrapper does not renew anything itself. The listener has to get a token and hand it to
// renewToken, and should do so after returning, as the mutex is held during this call.
void VelaWrapper::OnRequestToken() {
  PassEvent([](auto* l) { l->OnRequestToken(); });
}

void VelaWrapper::OnFirstLocalAudioFrame(int elapsed) {
  PassEvent([&](auto* l) { l->OnFirstLocalAudioFrame(elapsed); });
}

// Independent of the first-frame tracking in OnVideoFrame, which looks at video frames alone.
void VelaWrapper::OnFirstRemoteAudioFrame(const char* uid, int elapsed) {
  PassEvent([&](auto* l) { l->OnFirstRemoteAudioFrame(uid, elapsed); });
}

void VelaWrapper::OnActiveSpeaker(const char* uid) {
  PassEvent([&](auto* l) { l->OnActiveSpeaker(uid); });
}

// The old and new role are both ints, so their order matters. Neither is stored, and setClientRole
// does not wait for this event.
void VelaWrapper::OnClientRoleChanged(int old_role, int new_role) {
  PassEvent([&](auto* l) { l->OnClientRoleChanged(old_role, new_role); });
}

// Arrives for changes the engine notices. The volume getters read from the device manager and do
// not use this value.
void VelaWrapper::OnAudioDeviceVolumeChanged(int device_type, int volume, bool muted) {
  PassEvent([&](auto* l) { l->OnAudioDeviceVolumeChanged(device_type, volume, muted); });
}

void VelaWrapper::OnStreamPublished(const char* url, int error) {
  PassEvent([&](auto* l) { l->OnStreamPublished(url, error); });
}

void VelaWrapper::OnStreamUnpublished(const char* url) {
  PassEvent([&](auto* l) { l->OnStreamUnpublished(url); });
}

void VelaWrapper::OnTranscodingUpdated() {
  PassEvent([](auto* l) { l->OnTranscodingUpdated(); });
}

// response and error are separate ints and both go to the listener, which has to judge the answer
// from the pair.
void VelaWrapper::OnPublishingRequestAnswered(const char* owner, int response, int error) {
  PassEvent([&](auto* l) { l->OnPublishingRequestAnswered(owner, response, error); });
}

void VelaWrapper::OnPublishingRequestReceived(const char* uid) {
  PassEvent([&](auto* l) { l->OnPublishingRequestReceived(uid); });
}

void VelaWrapper::OnUnpublishingRequestReceived(const char* owner) {
  PassEvent([&](auto* l) { l->OnUnpublishingRequestReceived(owner); });
}

void VelaWrapper::OnStreamInjectedStatus(const char* url, const char* uid, int status) {
  PassEvent([&](auto* l) { l->OnStreamInjectedStatus(url, uid, status); });
}

// The content goes to the listener but is not written to the wrapper's own log.
void VelaWrapper::OnLogReport(const char* log_type, const char* log_content) {
  PassEvent([&](auto* l) { l->OnLogReport(log_type, log_content); });
}

// The stream description is passed by reference and no stream list is kept, so an add and its
// removal have to be paired by the listener.
void VelaWrapper::OnStreamRemove(const velartc::StreamInfo& stream) {
  PassEvent([&](auto* l) { l->OnStreamRemove(stream); });
}

void VelaWrapper::OnStreamAdd(const velartc::StreamInfo& stream) {
  PassEvent([&](auto* l) { l->OnStreamAdd(stream); });
}

// options is the engine's object and is lent for the call, like stream_id.
void VelaWrapper::OnStreamSubscribed(int state_code,
                                     const char* stream_id,
                                     const velartc::SubscribeOptions& options) {
  PassEvent([&](auto* l) { l->OnStreamSubscribed(state_code, stream_id, options); });
}

void VelaWrapper::OnStreamPublishSucceed(const char* stream_id) {
  PassEvent([&](auto* l) { l->OnStreamPublishSucceed(stream_id); });
}

void VelaWrapper::OnAudioRouteChanged(int routing) {
  PassEvent([&](auto* l) { l->OnAudioRouteChanged(routing); });
}

void VelaWrapper::OnCustomMessage(const char* message) {
  PassEvent([&](auto* l) { l->OnCustomMessage(message); });
}

void VelaWrapper::OnConnectionStateChanged(int state, int reason) {
  PassEvent([&](auto* l) { l->OnConnectionStateChanged(state, reason); });
}

void VelaWrapper::OnMessageReceived(const char* uid, const char* message) {
  PassEvent([&](auto* l) { l->OnMessageReceived(uid, message); });
}

// msgid is what ties this result to a sent message; the wrapper keeps no record of message ids.
void VelaWrapper::OnMessageSendResult(uint32_t msgid, int error) {
  PassEvent([&](auto* l) { l->OnMessageSendResult(msgid, error); });
}

void VelaWrapper::OnTranscodingError(const char* url, int error) {
  PassEvent([&](auto* l) { l->OnTranscodingError(url, error); });
}

void VelaWrapper::OnProviderEvent(int event, const char* direction, const char* message) {
  PassEvent([&](auto* l) { l->OnProviderEvent(event, direction, message); });
}

// Has the same parameters as OnAudioDeviceStateChanged but goes to a different listener method, so
// video changes must not be routed there.
void VelaWrapper::OnVideoDeviceStateChanged(const char* device_id,
                                            int device_type,
                                            int device_state) {
  PassEvent([&](auto* l) { l->OnVideoDeviceStateChanged(device_id, device_type, device_state); });
}

void VelaWrapper::OnLocalAudioStateChanged(int state, int error) {
  PassEvent([&](auto* l) { l->OnLocalAudioStateChanged(state, error); });
}

void VelaWrapper::OnLocalVideoStateChanged(int state, int error) {
  PassEvent([&](auto* l) { l->OnLocalVideoStateChanged(state, error); });
}

void VelaWrapper::OnFirstLocalVideoFrame(int width, int height, int elapsed) {
  PassEvent([&](auto* l) { l->OnFirstLocalVideoFrame(width, height, elapsed); });
}

void VelaWrapper::OnFirstLocalScreenFrame(int width, int height, int elapsed) {
  PassEvent([&](auto* l) { l->OnFirstLocalScreenFrame(width, height, elapsed); });
}

void VelaWrapper::OnFirstRemoteVideoDecoded(const char* uid, int width, int height, int elapsed) {
  PassEvent([&](auto* l) { l->OnFirstRemoteVideoDecoded(uid, width, height, elapsed); });
}

void VelaWrapper::OnVideoSizeChanged(const char* uid, int width, int height, int rotation) {
  PassEvent([&](auto* l) { l->OnVideoSizeChanged(uid, width, height, rotation); });
}

// Passed on whether or not a video listener is set. Events and frames have separate listeners, and
// either may be present without the other.
void VelaWrapper::OnFirstRemoteVideoFrame(const char* uid, int width, int height, int elapsed) {
  PassEvent([&](auto* l) { l->OnFirstRemoteVideoFrame(uid, width, height, elapsed); });
}

void VelaWrapper::OnFirstRemoteScreenFrame(const char* uid, int width, int height, int elapsed) {
  PassEvent([&](auto* l) { l->OnFirstRemoteScreenFrame(uid, width, height, elapsed); });
}

void VelaWrapper::OnUserMuteVideo(const char* uid, bool muted) {
  PassEvent([&](auto* l) { l->OnUserMuteVideo(uid, muted); });
}

void VelaWrapper::OnUserEnableVideo(const char* uid, bool enabled) {
  PassEvent([&](auto* l) { l->OnUserEnableVideo(uid, enabled); });
}

void VelaWrapper::OnUserEnableLocalVideo(const char* uid, bool enabled) {
  PassEvent([&](auto* l) { l->OnUserEnableLocalVideo(uid, enabled); });
}

void VelaWrapper::OnLocalVideoStats(const velartc::LocalVideoStats& stats) {
  PassEvent([&](auto* l) { l->OnLocalVideoStats(stats); });
}

void VelaWrapper::OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) {
  PassEvent([&](auto* l) { l->OnRemoteVideoStats(stats); });
}

void VelaWrapper::OnCameraReady() {
  PassEvent([](auto* l) { l->OnCameraReady(); });
}

// Four ints in the order x, y, width, height. The compiler would not notice a swap.
void VelaWrapper::OnCameraFocusAreaChanged(int x, int y, int width, int height) {
  PassEvent([&](auto* l) { l->OnCameraFocusAreaChanged(x, y, width, height); });
}

void VelaWrapper::OnVideoStopped() {
  PassEvent([](auto* l) { l->OnVideoStopped(); });
}

// Differs from the video version below in the listener method alone, so a change to one usually
// belongs in both.
void VelaWrapper::OnRemoteAudioTransportStats(const char* uid,
                                              int delay,
                                              int lost,
                                              int rx_kbitrate) {
  PassEvent([&](auto* l) { l->OnRemoteAudioTransportStats(uid, delay, lost, rx_kbitrate); });
}

void VelaWrapper::OnRemoteVideoTransportStats(const char* uid,
                                              int delay,
                                              int lost,
                                              int rx_kbitrate) {
  PassEvent([&](auto* l) { l->OnRemoteVideoTransportStats(uid, delay, lost, rx_kbitrate); });
}

void VelaWrapper::OnRemoteVideoStateChanged(const char* uid, int state) {
  PassEvent([&](auto* l) { l->OnRemoteVideoStateChanged(uid, state); });
}

// A provider switch leaves engine_ and the join state as they are. The start, success and error
// events are passed on and trigger nothing here.
void VelaWrapper::OnRtcProviderSwitchStart() {
  PassEvent([](auto* l) { l->OnRtcProviderSwitchStart(); });
}

void VelaWrapper::OnRtcProviderSwitchSuccess() {
  PassEvent([](auto* l) { l->OnRtcProviderSwitchSuccess(); });
}

void VelaWrapper::OnRtcProviderSwitchError() {
  PassEvent([](auto* l) { l->OnRtcProviderSwitchError(); });
}

// The way a listener hears how the configuration ended, since configureEngine itself answers 0 in
// any case. The reason text is lent for the call.
void VelaWrapper::OnRtcConfigureEngineFinished(int error_code, const char* reason) {
  PassEvent([&](auto* l) { l->OnRtcConfigureEngineFinished(error_code, reason); });
}

// The pointer is not const and is passed on without a null check, so the listener sees the
// engine's own result object and must check it itself.
void VelaWrapper::OnHandDetectResult(velartc::HandBoxResult* result) {
  PassEvent([&](auto* l) { l->OnHandDetectResult(result); });
}
