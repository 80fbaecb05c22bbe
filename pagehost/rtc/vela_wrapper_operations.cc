// The wrapper's call, mixing, stream and host operations: each makes one engine call and
// answers the engine's result unchanged, or -1 without an engine.
#include <string>

#include "ceflib/common/util/events.h"
#include "pagehost/rtc/vela_wrapper.h"

namespace {

std::string Tag(const char* operation) {
  return std::string("VelaWrapper::") + operation;
}

// Gives the log text for a switch, so a mute logs "1" and an unmute "0".
const char* Flag(bool value) {
  return value ? "1" : "0";
}

// Logs |operation| with |message|, then runs |call| on the engine; -1 without one.
template <typename Call>
int Logged(velartc::IVelaRtcEngine* engine,
           const char* operation,
           const std::string& message,
           Call call) {
  // Logged before the engine is checked, so a call made without an engine still leaves a line in
  // the log.
  util::SCString(Tag(operation), message);
  return engine ? call(engine) : -1;
}

// Runs |call| on the engine without a log line; -1 without one.
template <typename Call>
int Quiet(velartc::IVelaRtcEngine* engine, Call call) {
  return engine ? call(engine) : -1;
}

}  // namespace

// The lambda takes its engine by auto pointer, so the call is made on the pointer Logged has
// already checked. The empty message means that the log line holds the operation name alone.
int VelaWrapper::enableVideo() {
  return Logged(engine_, "enableVideo", "", [](auto* e) { return e->enableVideo(); });
}

int VelaWrapper::enableAudio() {
  return Logged(engine_, "enableAudio", "", [](auto* e) { return e->enableAudio(); });
}

int VelaWrapper::disableVideo() {
  return Logged(engine_, "disableVideo", "", [](auto* e) { return e->disableVideo(); });
}

int VelaWrapper::disableAudio() {
  return Logged(engine_, "disableAudio", "", [](auto* e) { return e->disableAudio(); });
}

int VelaWrapper::startPreview() {
  return Logged(engine_, "startPreview", "", [](auto* e) { return e->startPreview(); });
}

int VelaWrapper::stopPreview() {
  return Logged(engine_, "stopPreview", "", [](auto* e) { return e->stopPreview(); });
}

// Makes no engine call and ignores the interval. 0 says just that an engine exists; the test that
// reaches a device is StartRecordingDeviceTest.
int VelaWrapper::startAudioRecordingDeviceTest(int /*indicate_interval*/) {
  return engine_ ? 0 : -1;
}

int VelaWrapper::stopAudioRecordingDeviceTest() {
  return engine_ ? 0 : -1;
}

// Answers 0 with or without an engine and drops the engine's result, so a caller cannot tell from
// it whether the test started.
int VelaWrapper::startEchoTestWithInterval(int interval) {
  if (engine_)
    engine_->startEchoTestWithInterval(interval);
  return 0;
}

int VelaWrapper::stopEchoTest() {
  if (engine_)
    engine_->stopEchoTest();
  return 0;
}

// Logs nothing and passes both values on unchecked. The results come back through
// OnAudioVolumeIndication.
int VelaWrapper::enableAudioVolumeIndication(int interval, int smooth) {
  return Quiet(engine_, [=](auto* e) { return e->enableAudioVolumeIndication(interval, smooth); });
}

int VelaWrapper::setChannelProfile(int profile) {
  return Logged(engine_, "setChannelProfile", std::to_string(profile),
                [profile](auto* e) { return e->setChannelProfile(profile); });
}

// The message is left empty so that the token does not end up in the log.
int VelaWrapper::renewToken(std::string token) {
  return Logged(engine_, "renewToken", "",
                [&token](auto* e) { return e->renewToken(token.c_str()); });
}

int VelaWrapper::setVideoProfile(int profile, bool swap_width_and_height) {
  return Quiet(engine_,
               [=](auto* e) { return e->setVideoProfile(profile, swap_width_and_height); });
}

// Checks for the engine before logging, so without one this leaves no log line, unlike the
// operations that go through Logged.
int VelaWrapper::setVideoEncoderConfiguration(int width, int height, int fps, int k_bitrate) {
  if (!engine_)
    return -1;
  char message[128];
  // Writes for example "1280x720". Two ints take at most 11 characters each, so with the "x" and
  // the final zero the text needs 24 of the 128 bytes.
  snprintf(message, sizeof(message), "%dx%d", width, height);
  util::SCString(Tag("setVideoEncoderConfiguration"), message);
  velartc::VideoEncoderConfiguration config;
  config.width = width;
  config.height = height;
  config.frameRate = fps;
  config.bitrate = k_bitrate;
  // Set explicitly because callers have no parameter for it; k_bitrate goes to bitrate alone.
  config.minBitrate = 0;
  return engine_->setVideoEncoderConfiguration(config, true);
}

int VelaWrapper::setClientRole(int role) {
  return Logged(engine_, "setClientRole", std::to_string(role),
                [role](auto* e) { return e->setClientRole(role); });
}

int VelaWrapper::muteLocalAudioStream(bool mute) {
  return Logged(engine_, "muteLocalAudioStream", Flag(mute),
                [mute](auto* e) { return e->muteLocalAudioStream(mute); });
}

// The log line shows the flag but not the uid, so it does not tell which user was muted.
int VelaWrapper::muteRemoteAudioStream(std::string uid, bool mute) {
  return Logged(engine_, "muteRemoteAudioStream", Flag(mute),
                [&uid, mute](auto* e) { return e->muteRemoteAudioStream(uid.c_str(), mute); });
}

// Sent as one engine call. The wrapper keeps no per-user flags that would have to be brought in
// line with it.
int VelaWrapper::muteAllRemoteAudioStreams(bool mute) {
  return Logged(engine_, "muteAllRemoteAudioStreams", Flag(mute),
                [mute](auto* e) { return e->muteAllRemoteAudioStreams(mute); });
}

int VelaWrapper::muteLocalVideoStream(bool mute) {
  return Logged(engine_, "muteLocalVideoStream", Flag(mute),
                [mute](auto* e) { return e->muteLocalVideoStream(mute); });
}

int VelaWrapper::muteRemoteVideoStream(std::string uid, bool mute) {
  return Logged(engine_, "muteRemoteVideoStream", Flag(mute),
                [&uid, mute](auto* e) { return e->muteRemoteVideoStream(uid.c_str(), mute); });
}

int VelaWrapper::muteAllRemoteVideoStreams(bool mute) {
  return Logged(engine_, "muteAllRemoteVideoStreams", Flag(mute),
                [mute](auto* e) { return e->muteAllRemoteVideoStreams(mute); });
}

// Capturing by reference is fine because Quiet runs the lambda before returning, while file_path
// is still alive.
int VelaWrapper::startAudioMixing(std::string file_path, bool loopback, bool replace, int cycle) {
  return Quiet(engine_, [&](auto* e) {
    return e->startAudioMixing(file_path.c_str(), loopback, replace, cycle);
  });
}

// The engine's result is dropped, so stopping when nothing is playing, or without an engine, still
// answers 0. Pause and resume below do report the engine's result.
int VelaWrapper::stopAudioMixing() {
  if (engine_)
    engine_->stopAudioMixing();
  return 0;
}

int VelaWrapper::pauseAudioMixing() {
  return Quiet(engine_, [](auto* e) { return e->pauseAudioMixing(); });
}

int VelaWrapper::resumeAudioMixing() {
  return Quiet(engine_, [](auto* e) { return e->resumeAudioMixing(); });
}

// The volume goes to the engine as given, with no clamping here. The playout and publish variants
// below do the same through their own engine calls.
int VelaWrapper::adjustAudioMixingVolume(int volume) {
  return Quiet(engine_, [volume](auto* e) { return e->adjustAudioMixingVolume(volume); });
}

int VelaWrapper::adjustAudioMixingPlayoutVolume(int volume) {
  return Quiet(engine_, [volume](auto* e) { return e->adjustAudioMixingPlayoutVolume(volume); });
}

int VelaWrapper::adjustAudioMixingPublishVolume(int volume) {
  return Quiet(engine_, [volume](auto* e) { return e->adjustAudioMixingPublishVolume(volume); });
}

// A -1 may mean that there is no engine or may be the engine's own answer; the two look alike to
// the caller.
int VelaWrapper::getAudioMixingDuration() {
  return Quiet(engine_, [](auto* e) { return e->getAudioMixingDuration(); });
}

int VelaWrapper::getAudioMixingCurrentPosition() {
  return Quiet(engine_, [](auto* e) { return e->getAudioMixingCurrentPosition(); });
}

int VelaWrapper::setAudioMixingPosition(int position) {
  return Quiet(engine_, [position](auto* e) { return e->setAudioMixingPosition(position); });
}

// Returns nothing, so a call without an engine is lost silently. The choice is not stored either
// and has to be made again after a new engine is created.
void VelaWrapper::enableSendDualStream(bool enable) {
  if (engine_)
    engine_->enableSendDualStream(enable);
}

void VelaWrapper::enableRecvDualStream(bool enable) {
  if (engine_)
    engine_->enableRecvDualStream(enable);
}

int VelaWrapper::setRemoteDefaultVideoStreamType(int stream_type) {
  return Quiet(engine_,
               [stream_type](auto* e) { return e->setRemoteDefaultVideoStreamType(stream_type); });
}

// uid is captured by reference and turned into a C string inside the call, so the text lives as
// long as the engine call needs it.
int VelaWrapper::setRemoteVideoStreamType(std::string uid, int stream_type) {
  return Quiet(engine_, [&uid, stream_type](auto* e) {
    return e->setRemoteVideoStreamType(uid.c_str(), stream_type);
  });
}

// All four values are ints captured by copy. Their order has to match the engine's: width, height,
// frame rate, bitrate.
int VelaWrapper::setVideoLowStreamResolution(int width, int height, int frame_rate, int bitrate) {
  return Quiet(engine_, [=](auto* e) {
    return e->setVideoLowStreamResolution(width, height, frame_rate, bitrate);
  });
}

// A different engine call from muteLocalAudioStream; the wrapper does not keep the two settings in
// step.
int VelaWrapper::enableLocalAudio(bool enabled) {
  return Logged(engine_, "enableLocalAudio", Flag(enabled),
                [enabled](auto* e) { return e->enableLocalAudio(enabled); });
}

int VelaWrapper::enableLocalVideo(bool enabled) {
  return Logged(engine_, "enableLocalVideo", Flag(enabled),
                [enabled](auto* e) { return e->enableLocalVideo(enabled); });
}

// Stores the name and makes no engine call, so it has to be set before configureEngine creates the
// engine. An engine that is already running is not told.
int VelaWrapper::setHostName(std::string host) {
  // The log needs host before the move empties it into host_name_.
  util::SCString(Tag("setHostName"), host);
  host_name_ = std::move(host);
  return 0;
}

int VelaWrapper::setRtcWebsocketHostName(const std::string& host) {
  util::SCString(Tag("setRtcWebsocketHostName"), host);
  websocket_host_name_ = host;
  return 0;
}

// Stores the number for the name, so "kEnvSTG" is kept as kEnvStaging and a misspelt name silently
// selects kEnvTest. The answer is 0 in both cases.
int VelaWrapper::setEnvironmentMode(std::string mode) {
  environment_mode_ = EnvironmentModeFromName(mode);
  return 0;
}

int VelaWrapper::setupLocalPublishFallbackOption(int option) {
  return Quiet(engine_, [option](auto* e) { return e->setupLocalPublishFallbackOption(option); });
}

int VelaWrapper::setupRemoteSubscribeFallbackOption(int option) {
  return Quiet(engine_,
               [option](auto* e) { return e->setupRemoteSubscribeFallbackOption(option); });
}

int VelaWrapper::setRemoteUserPriority(const char* uid, int priority) {
  // The capture copies the pointer, not the text. The caller has to keep uid alive until this
  // returns.
  return Quiet(engine_, [=](auto* e) { return e->setRemoteUserPriority(uid, priority); });
}
