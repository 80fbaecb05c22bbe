// The engine operations of the call, mixing, device and stream ranges, for the wrappers
// that drive an engine in their own process: each makes one call of the engine or one of
// its device managers and answers its result unchanged, or -1 without an engine. What each
// reports goes by the wrapper's log rule (VelaOperationLog).
#include <string>

#include "ceflib/common/util/events.h"
#include "liveclass/rtc/device_manager_call.h"
#include "liveclass/rtc/vela_wrapper_base.h"

namespace {

// Both results are string literals, so the pointer stays valid after the return; callers pass it
// straight into a std::string message.
const char* Flag(bool value) {
  return value ? "1" : "0";
}

}  // namespace

// Reports whatever the every_operation rule says. Prefix and operation are joined with nothing
// between them, so the prefix must bring its own separator: "VelaWrapper::" and "enableVideo" give
// the tag "VelaWrapper::enableVideo".
void VelaWrapperBase::LogOperation(const std::string& operation, const std::string& message) const {
  util::SCString(operation_log_.prefix + operation, message);
}

// Both texts are already built by the caller when the rule is tested, so a quiet operation pays
// for its formatting even when nothing is reported.
void VelaWrapperBase::LogQuietOperation(const std::string& operation,
                                        const std::string& message) const {
  if (operation_log_.every_operation)
    LogOperation(operation, message);
}

// The build argument is ignored: the engine is given a null pointer in its place, and the caller's
// variable is never written. The text returned is the engine's own pointer, not a copy.
const char* VelaWrapperBase::GetVersion(int* /*build*/) {
  LogOperation("GetVersion", "");
  return engine_ ? engine_->GetVersion(nullptr) : nullptr;
}

// Reports before the engine is tested, so a call made without an engine still leaves its line in
// the log and then answers -1. Keep that order if the log is to show what was asked rather than
// what was done.
int VelaWrapperBase::enableVideo() {
  LogOperation("enableVideo", "");
  return OnEngine([](auto* e) { return e->enableVideo(); });
}

int VelaWrapperBase::enableAudio() {
  LogOperation("enableAudio", "");
  return OnEngine([](auto* e) { return e->enableAudio(); });
}

int VelaWrapperBase::disableVideo() {
  LogOperation("disableVideo", "");
  return OnEngine([](auto* e) { return e->disableVideo(); });
}

int VelaWrapperBase::disableAudio() {
  LogOperation("disableAudio", "");
  return OnEngine([](auto* e) { return e->disableAudio(); });
}

int VelaWrapperBase::startPreview() {
  LogOperation("startPreview", "");
  return OnEngine([](auto* e) { return e->startPreview(); });
}

int VelaWrapperBase::stopPreview() {
  LogOperation("stopPreview", "");
  return OnEngine([](auto* e) { return e->stopPreview(); });
}

// The engine has no recording test of its own: 0 with an engine.
int VelaWrapperBase::startAudioRecordingDeviceTest(int /*indicate_interval*/) {
  LogQuietOperation("startAudioRecordingDeviceTest", "");
  return engine_ ? 0 : -1;
}

// Makes no engine call, like the start above, so 0 says only that an engine exists, not that a
// test was running.
int VelaWrapperBase::stopAudioRecordingDeviceTest() {
  LogQuietOperation("stopAudioRecordingDeviceTest", "");
  return engine_ ? 0 : -1;
}

int VelaWrapperBase::startEchoTestWithInterval(int interval) {
  // The interval is joined to the tag and the message stays empty: an interval of 2 is reported as
  // "startEchoTestWithInterval2".
  LogQuietOperation("startEchoTestWithInterval" + std::to_string(interval), "");
  if (engine_)
    engine_->startEchoTestWithInterval(interval);
  // The engine's result is dropped and a missing engine is not reported, so callers can't read
  // success from this 0. stopEchoTest and stopAudioMixing answer in the same way.
  return 0;
}

int VelaWrapperBase::stopEchoTest() {
  LogQuietOperation("stopEchoTest", "");
  if (engine_)
    engine_->stopEchoTest();
  return 0;
}

int VelaWrapperBase::enableAudioVolumeIndication(int interval, int smooth) {
  // The arguments go into the tag with no separators: interval 200 and smooth 3 end it with
  // "enableAudioVolumeIndicationinterval=200smooth=3".
  LogQuietOperation("enableAudioVolumeIndicationinterval=" + std::to_string(interval) +
                        "smooth=" + std::to_string(smooth),
                    "");
  return OnEngine([=](auto* e) { return e->enableAudioVolumeIndication(interval, smooth); });
}

int VelaWrapperBase::setChannelProfile(int profile) {
  LogOperation("setChannelProfile", std::to_string(profile));
  return OnEngine([profile](auto* e) { return e->setChannelProfile(profile); });
}

int VelaWrapperBase::renewToken(std::string token) {
  // The message is left empty so that the token's text does not reach the log.
  LogOperation("renewToken", "");
  // Capturing the parameter by reference is enough because OnEngine runs the lambda before it
  // returns; the token only has to outlive the engine call itself.
  return OnEngine([&token](auto* e) { return e->renewToken(token.c_str()); });
}

int VelaWrapperBase::setVideoProfile(int profile, bool swap_width_and_height) {
  LogQuietOperation("setVideoProfile", "");
  return OnEngine([=](auto* e) { return e->setVideoProfile(profile, swap_width_and_height); });
}

int VelaWrapperBase::setVideoEncoderConfiguration(int width, int height, int fps, int k_bitrate) {
  // Tested before the reports, unlike most operations here, so a call without an engine leaves no
  // line in the log.
  if (!engine_)
    return -1;
  // Two reports may follow one call. The size alone, such as "640x480", is reported under either
  // rule; the second line, with frame rate and bitrate in its tag, appears only when
  // every_operation is set. A wrapper with that flag therefore logs both.
  LogOperation("setVideoEncoderConfiguration",
               std::to_string(width) + "x" + std::to_string(height));
  LogQuietOperation("setVideoEncoderConfigurationwidth=" + std::to_string(width) +
                        " height=" + std::to_string(height) + " fps=" + std::to_string(fps) +
                        " kBitrate=" + std::to_string(k_bitrate),
                    "");
  velartc::VideoEncoderConfiguration config;
  config.width = width;
  config.height = height;
  config.frameRate = fps;
  config.bitrate = k_bitrate;
  config.minBitrate = 0;
  // Comes from the wrapper's VelaOperationLog, not from the caller, so two wrappers given the same
  // size, rate and bitrate can still configure their engines differently. A wrapper that sets
  // nothing gets 1.
  config.degradationPreference = operation_log_.degradation_preference;
  return engine_->setVideoEncoderConfiguration(config, true);
}

int VelaWrapperBase::setClientRole(int role) {
  LogOperation("setClientRole", std::to_string(role));
  return OnEngine([role](auto* e) { return e->setClientRole(role); });
}

int VelaWrapperBase::muteLocalAudioStream(bool mute) {
  LogOperation("muteLocalAudioStream", Flag(mute));
  return OnEngine([mute](auto* e) { return e->muteLocalAudioStream(mute); });
}

int VelaWrapperBase::muteRemoteAudioStream(std::string uid, bool mute) {
  // Only the flag is reported, not the user, so muting two different users leaves two identical
  // lines. muteRemoteVideoStream does the same.
  LogOperation("muteRemoteAudioStream", Flag(mute));
  return OnEngine([&uid, mute](auto* e) { return e->muteRemoteAudioStream(uid.c_str(), mute); });
}

int VelaWrapperBase::muteAllRemoteAudioStreams(bool mute) {
  LogOperation("muteAllRemoteAudioStreams", Flag(mute));
  return OnEngine([mute](auto* e) { return e->muteAllRemoteAudioStreams(mute); });
}

int VelaWrapperBase::muteLocalVideoStream(bool mute) {
  LogOperation("muteLocalVideoStream", Flag(mute));
  return OnEngine([mute](auto* e) { return e->muteLocalVideoStream(mute); });
}

int VelaWrapperBase::muteRemoteVideoStream(std::string uid, bool mute) {
  LogOperation("muteRemoteVideoStream", Flag(mute));
  return OnEngine([&uid, mute](auto* e) { return e->muteRemoteVideoStream(uid.c_str(), mute); });
}

int VelaWrapperBase::muteAllRemoteVideoStreams(bool mute) {
  LogOperation("muteAllRemoteVideoStreams", Flag(mute));
  return OnEngine([mute](auto* e) { return e->muteAllRemoteVideoStreams(mute); });
}

int VelaWrapperBase::startAudioMixing(std::string file_path,
                                      bool loopback,
                                      bool replace,
                                      int cycle) {
  // None of the arguments is reported, even under every_operation; the file path in particular
  // stays out of the log.
  LogQuietOperation("startAudioMixing", "");
  return OnEngine(
      [&](auto* e) { return e->startAudioMixing(file_path.c_str(), loopback, replace, cycle); });
}

int VelaWrapperBase::stopAudioMixing() {
  LogQuietOperation("stopAudioMixing", "");
  if (engine_)
    engine_->stopAudioMixing();
  return 0;
}

int VelaWrapperBase::pauseAudioMixing() {
  LogQuietOperation("pauseAudioMixing", "");
  return OnEngine([](auto* e) { return e->pauseAudioMixing(); });
}

int VelaWrapperBase::resumeAudioMixing() {
  LogQuietOperation("resumeAudioMixing", "");
  return OnEngine([](auto* e) { return e->resumeAudioMixing(); });
}

int VelaWrapperBase::adjustAudioMixingVolume(int volume) {
  LogQuietOperation("adjustAudioMixingVolume", "");
  return OnEngine([volume](auto* e) { return e->adjustAudioMixingVolume(volume); });
}

int VelaWrapperBase::adjustAudioMixingPlayoutVolume(int volume) {
  LogQuietOperation("adjustAudioMixingPlayoutVolume", "");
  return OnEngine([volume](auto* e) { return e->adjustAudioMixingPlayoutVolume(volume); });
}

int VelaWrapperBase::adjustAudioMixingPublishVolume(int volume) {
  LogQuietOperation("adjustAudioMixingPublishVolume", "");
  return OnEngine([volume](auto* e) { return e->adjustAudioMixingPublishVolume(volume); });
}

int VelaWrapperBase::getAudioMixingDuration() {
  // Asks the engine first and reports afterwards, because the report depends on the answer.
  // Without an engine the -1 passes through the same change test as a real duration.
  const int duration = OnEngine([](auto* e) { return e->getAudioMixingDuration(); });
  // The gate is asked whatever the log rule says, so it keeps following the answers while quiet
  // reports are off. A page polling an unchanged duration adds no further lines.
  if (answer_log_.Changed("getAudioMixingDuration", duration))
    LogQuietOperation("getAudioMixingDuration", std::to_string(duration));
  return duration;
}

int VelaWrapperBase::getAudioMixingCurrentPosition() {
  const int position = OnEngine([](auto* e) { return e->getAudioMixingCurrentPosition(); });
  // The gate compares a key derived from the position rather than the position itself, since a
  // playing file's position differs at nearly every poll. The report then carries the exact
  // position, not the key.
  if (answer_log_.Changed("getAudioMixingCurrentPosition", MixingPositionLogKey(position)))
    LogQuietOperation("getAudioMixingCurrentPosition", std::to_string(position));
  return position;
}

int VelaWrapperBase::setAudioMixingPosition(int position) {
  LogQuietOperation("setAudioMixingPosition", "");
  return OnEngine([position](auto* e) { return e->setAudioMixingPosition(position); });
}

VelaDeviceList VelaWrapperBase::getAudioPlaybackDevices() {
  // An empty list also stands for a missing engine, so by itself it does not show that the machine
  // has no playback devices.
  if (!engine_)
    return {};
  return ReadManagerDevices(
      operation_log_.prefix + "getAudioPlaybackDevices", VelaGetAudioDeviceManager(engine_),
      [](velartc::IAudioDeviceManager* m) { return m->enumeratePlaybackDevices(); });
}

VelaDeviceList VelaWrapperBase::getAudioRecordingDevices() {
  if (!engine_)
    return {};
  // The tag is joined with the prefix here because ReadManagerDevices is handed the complete tag
  // instead of going through LogOperation.
  return ReadManagerDevices(
      operation_log_.prefix + "getAudioRecordingDevices", VelaGetAudioDeviceManager(engine_),
      [](velartc::IAudioDeviceManager* m) { return m->enumerateRecordingDevices(); });
}

VelaDeviceList VelaWrapperBase::getVideoDevices() {
  if (!engine_)
    return {};
  // Cameras come from the video device manager, a different interface from the one behind the two
  // audio lists, so the lambda takes that type.
  return ReadManagerDevices(
      operation_log_.prefix + "getVideoDevices", VelaGetVideoDeviceManager(engine_),
      [](velartc::IVideoDeviceManager* m) { return m->enumerateVideoDevices(); });
}

// The id is the second text of a VelaDevice, not the displayed name. It is reported in full before
// the manager is sought, so a failed choice can still be found in the log.
int VelaWrapperBase::setAudioPlaybackDevice(std::string device_id) {
  LogOperation("setAudioPlaybackDevice", device_id);
  return WithAudioManager(engine_,
                          [&](auto* m) { return m->setPlaybackDevice(device_id.c_str()); });
}

int VelaWrapperBase::setAudioRecordingDevice(std::string device_id) {
  LogOperation("setAudioRecordingDevice", device_id);
  return WithAudioManager(engine_,
                          [&](auto* m) { return m->setRecordingDevice(device_id.c_str()); });
}

int VelaWrapperBase::setVideoDevice(std::string device_id) {
  LogOperation("setVideoDevice", device_id);
  return WithVideoManager(engine_, [&](auto* m) { return m->setDevice(device_id.c_str()); });
}

// -1 without an engine or a manager.
int VelaWrapperBase::getAudioPlaybackVolume() {
  const int volume = WithAudioManager(engine_, [](auto* m) {
    // The device call's own result is not looked at; starting from -1 means that a call which
    // writes no volume is answered as a failure.
    int volume = -1;
    m->getPlaybackDeviceVolume(&volume);
    return volume;
  });
  if (answer_log_.Changed("getAudioPlaybackVolume", volume))
    LogQuietOperation("getAudioPlaybackVolume", std::to_string(volume));
  return volume;
}

// -1 without an engine; without a manager the value's start, 0.
int VelaWrapperBase::getAudioRecordingVolume() {
  // Returns ahead of the change test, so unlike the playback getter a missing engine is neither
  // remembered by the gate nor reported.
  if (!engine_)
    return -1;
  int volume = 0;
  if (velartc::IAudioDeviceManager* manager = VelaGetAudioDeviceManager(engine_)) {
    // The result of this call is ignored too, but the start value differs from the playback
    // getter's: if nothing is written, the answer is 0, not -1.
    manager->getRecordingDeviceVolume(&volume);
    // This getter obtains the manager itself instead of using WithAudioManager, so it must also
    // release it, once and after the last use. An early return added inside this block would have
    // to release it as well.
    manager->release();
  }
  // A changed volume is reported inside the tag, with an empty message: 128 gives
  // "getAudioRecordingVolume128". The playback getter puts its number in the message instead.
  if (answer_log_.Changed("getAudioRecordingVolume", volume))
    LogQuietOperation("getAudioRecordingVolume" + std::to_string(volume), "");
  return volume;
}

int VelaWrapperBase::setAudioPlaybackVolume(int volume) {
  LogOperation("setAudioPlaybackVolume", std::to_string(volume));
  return WithAudioManager(engine_,
                          [volume](auto* m) { return m->setPlaybackDeviceVolume(volume); });
}

int VelaWrapperBase::setAudioRecordingVolume(int volume) {
  LogOperation("setAudioRecordingVolume", std::to_string(volume));
  return WithAudioManager(engine_,
                          [volume](auto* m) { return m->setRecordingDeviceVolume(volume); });
}

// The engine keeps no log file of the page's choosing.
int VelaWrapperBase::setLogFile(std::string /*file_path*/) {
  LogQuietOperation("setLogFile", "");
  return -1;
}

// Answers -1 even with an engine, as setLogFile does; the size is not used.
int VelaWrapperBase::setLogFileSize(int /*size*/) {
  LogQuietOperation("setLogFileSize", "");
  return -1;
}

// Answers 0 with or without an engine, although the filter is neither stored nor passed on.
int VelaWrapperBase::setLogFilter(int /*filter*/) {
  LogQuietOperation("setLogFilter", "");
  return 0;
}

int VelaWrapperBase::StartRecordingDeviceTest(int indication_interval) {
  LogQuietOperation("StartRecordingDeviceTest", std::to_string(indication_interval));
  return WithAudioManager(engine_, [indication_interval](auto* m) {
    return m->startRecordingDeviceTest(indication_interval);
  });
}

int VelaWrapperBase::StopRecordingDeviceTest() {
  LogQuietOperation("StopRecordingDeviceTest", "");
  return WithAudioManager(engine_, [](auto* m) { return m->stopRecordingDeviceTest(); });
}

int VelaWrapperBase::StartPlaybackDeviceTest(const char* test_audio_file_path) {
  // A null path becomes an empty text here, because building a std::string from null is undefined.
  // The local copy also serves both the report and the engine call.
  const std::string path = test_audio_file_path ? test_audio_file_path : "";
  LogQuietOperation("StartPlaybackDeviceTest", path);
  return WithAudioManager(engine_,
                          [&path](auto* m) { return m->startPlaybackDeviceTest(path.c_str()); });
}

int VelaWrapperBase::StopPlaybackDeviceTest() {
  LogQuietOperation("StopPlaybackDeviceTest", "");
  return WithAudioManager(engine_, [](auto* m) { return m->stopPlaybackDeviceTest(); });
}

// The loopback test runs only while idle (-1 otherwise).
int VelaWrapperBase::StartAudioDeviceLoopbackTest(int indication_interval) {
  // Read once into a local: engine event threads may change join_state_ at any moment, and the
  // state reported must be the one the decision below is based on.
  const int32_t state = join_state_;
  // The tag comes whole from the log rule, without the prefix in front, and is reported under
  // either rule. The message is the join state, so a refused start can be explained from the log:
  // "1" means it came while joining, "2" while joined.
  util::SCString(operation_log_.loopback_start_tag, std::to_string(state));
  if (state != kJoinIdle)
    return -1;
  return WithAudioManager(engine_, [indication_interval](auto* m) {
    return m->startAudioDeviceLoopbackTest(indication_interval);
  });
}

int VelaWrapperBase::StopAudioDeviceLoopbackTest() {
  const int32_t state = join_state_;
  LogOperation("StopAudioDeviceLoopbackTest", std::to_string(state));
  // The stop follows the same idle rule as the start: while joining or joined it is reported with
  // the state and answered -1, and the device manager is not asked.
  if (state != kJoinIdle)
    return -1;
  return WithAudioManager(engine_, [](auto* m) { return m->stopAudioDeviceLoopbackTest(); });
}

// Nothing is reported and nothing is returned, so a call made without an engine passes unnoticed
// by the caller. The setting is not kept for a later engine either.
void VelaWrapperBase::enableSendDualStream(bool enable) {
  if (engine_)
    engine_->enableSendDualStream(enable);
}

void VelaWrapperBase::enableRecvDualStream(bool enable) {
  if (engine_)
    engine_->enableRecvDualStream(enable);
}

// From here on the stream type, resolution, fallback and priority operations make no report under
// either rule; their answer is the only trace they leave.
int VelaWrapperBase::setRemoteDefaultVideoStreamType(int stream_type) {
  return OnEngine(
      [stream_type](auto* e) { return e->setRemoteDefaultVideoStreamType(stream_type); });
}

int VelaWrapperBase::setRemoteVideoStreamType(std::string uid, int stream_type) {
  return OnEngine([&uid, stream_type](auto* e) {
    return e->setRemoteVideoStreamType(uid.c_str(), stream_type);
  });
}

int VelaWrapperBase::setVideoLowStreamResolution(int width,
                                                 int height,
                                                 int frame_rate,
                                                 int bitrate) {
  return OnEngine(
      [=](auto* e) { return e->setVideoLowStreamResolution(width, height, frame_rate, bitrate); });
}

// Both engine wrappers report these two under the in-process wrapper's tag.
int VelaWrapperBase::enableLocalAudio(bool enabled) {
  util::SCString("VelaWrapper::enableLocalAudio", Flag(enabled));
  return OnEngine([enabled](auto* e) { return e->enableLocalAudio(enabled); });
}

int VelaWrapperBase::enableLocalVideo(bool enabled) {
  util::SCString("VelaWrapper::enableLocalVideo", Flag(enabled));
  return OnEngine([enabled](auto* e) { return e->enableLocalVideo(enabled); });
}

// Only stores the name; an engine that already exists is not told. CreateEngine fills the host
// name from the configuration only when it is empty, so a name meant to take precedence must be
// set before the engine is created.
int VelaWrapperBase::setHostName(std::string host) {
  LogOperation("setHostName", host);
  // The move must come after the report, which still needs the text.
  host_name_ = std::move(host);
  return 0;
}

int VelaWrapperBase::setRtcWebsocketHostName(const std::string& host) {
  LogOperation("setRtcWebsocketHostName", host);
  // Copied, since the parameter is a const reference here; the caller's string is left as it was.
  websocket_host_name_ = host;
  return 0;
}

int VelaWrapperBase::setEnvironmentMode(std::string mode) {
  // Matching is by the page's names, not the configuration's: "kEnvSTG" gives 1, while "stg", an
  // empty text or a misspelling gives 2, the test environment. No text is refused, and the 0
  // returned does not show which mode was chosen.
  environment_mode_ = EnvironmentModeFromName(mode);
  return 0;
}

int VelaWrapperBase::setupLocalPublishFallbackOption(int option) {
  return OnEngine([option](auto* e) { return e->setupLocalPublishFallbackOption(option); });
}

int VelaWrapperBase::setupRemoteSubscribeFallbackOption(int option) {
  return OnEngine([option](auto* e) { return e->setupRemoteSubscribeFallbackOption(option); });
}

int VelaWrapperBase::setRemoteUserPriority(const char* uid, int priority) {
  // A null user id reaches the engine as an empty text. The lambda copies the pointer, not the
  // characters, which is enough because it runs before this method returns.
  return OnEngine([=](auto* e) { return e->setRemoteUserPriority(uid ? uid : "", priority); });
}
