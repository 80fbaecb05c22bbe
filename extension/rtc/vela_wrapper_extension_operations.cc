// The engine operations of the wrapper: each reports its tag, calls the engine's operation
// of the same name and answers the engine's result unchanged, or -1 without an engine.
#include <string>

#include "ceflib/common/util/events.h"
#include "extension/rtc/vela_wrapper_extension.h"
#include "pagehost/rtc/device_manager_call.h"

namespace {

std::string Tag(const std::string& operation) {
  return "VelaWrapperExtension::" + operation;
}

const char* Flag(bool value) {
  return value ? "1" : "0";
}

// Reports the operation's tag with |message|, then runs |call| on the engine; -1 without.
template <typename Call>
int Forward(velartc::IVelaRtcEngine* engine,
            const char* operation,
            const std::string& message,
            Call call) {
  util::SCString(Tag(operation), message);
  if (!engine)
    return -1;
  return call(engine);
}

}  // namespace

const char* VelaWrapperExtension::GetVersion(int* /*build*/) {
  util::SCString(Tag("GetVersion"), "");
  return engine_ ? engine_->GetVersion(nullptr) : nullptr;
}

int VelaWrapperExtension::enableVideo() {
  return Forward(engine_, "enableVideo", "", [](auto* e) { return e->enableVideo(); });
}

int VelaWrapperExtension::enableAudio() {
  return Forward(engine_, "enableAudio", "", [](auto* e) { return e->enableAudio(); });
}

int VelaWrapperExtension::disableVideo() {
  return Forward(engine_, "disableVideo", "", [](auto* e) { return e->disableVideo(); });
}

int VelaWrapperExtension::disableAudio() {
  return Forward(engine_, "disableAudio", "", [](auto* e) { return e->disableAudio(); });
}

int VelaWrapperExtension::startPreview() {
  return Forward(engine_, "startPreview", "", [](auto* e) { return e->startPreview(); });
}

int VelaWrapperExtension::stopPreview() {
  return Forward(engine_, "stopPreview", "", [](auto* e) { return e->stopPreview(); });
}

int VelaWrapperExtension::startAudioRecordingDeviceTest(int /*indicate_interval*/) {
  return Forward(engine_, "startAudioRecordingDeviceTest", "", [](auto*) { return 0; });
}

int VelaWrapperExtension::stopAudioRecordingDeviceTest() {
  return Forward(engine_, "stopAudioRecordingDeviceTest", "", [](auto*) { return 0; });
}

int VelaWrapperExtension::startEchoTestWithInterval(int interval) {
  util::SCString(Tag("startEchoTestWithInterval") + std::to_string(interval), "");
  if (engine_)
    engine_->startEchoTestWithInterval(interval);
  return 0;
}

int VelaWrapperExtension::stopEchoTest() {
  util::SCString(Tag("stopEchoTest"), "");
  if (engine_)
    engine_->stopEchoTest();
  return 0;
}

int VelaWrapperExtension::enableAudioVolumeIndication(int interval, int smooth) {
  util::SCString(Tag("enableAudioVolumeIndication") + "interval=" + std::to_string(interval) +
                     "smooth=" + std::to_string(smooth),
                 "");
  return engine_ ? engine_->enableAudioVolumeIndication(interval, smooth) : -1;
}

int VelaWrapperExtension::setChannelProfile(int profile) {
  return Forward(engine_, "setChannelProfile", std::to_string(profile),
                 [profile](auto* e) { return e->setChannelProfile(profile); });
}

int VelaWrapperExtension::joinChannel() {
  return JoinEngine(Tag(""));
}

int VelaWrapperExtension::leaveChannel() {
  const int32_t state = join_state_;
  util::SCString(Tag("leaveChannel"), std::to_string(state));
  if (state == kJoinJoining || state == kJoinJoined) {
    SetJoinState(kJoinIdle);
    if (engine_)
      return engine_->leaveChannel();
  }
  util::SCString(Tag("leaveChannel"), "leaveChannel end");
  return -1;
}

int VelaWrapperExtension::renewToken(std::string token) {
  return Forward(engine_, "renewToken", "",
                 [&token](auto* e) { return e->renewToken(token.c_str()); });
}

int VelaWrapperExtension::setVideoProfile(int profile, bool swap_width_and_height) {
  return Forward(engine_, "setVideoProfile", "",
                 [=](auto* e) { return e->setVideoProfile(profile, swap_width_and_height); });
}

int VelaWrapperExtension::setVideoEncoderConfiguration(int width,
                                                       int height,
                                                       int fps,
                                                       int k_bitrate) {
  if (!engine_)
    return -1;
  const std::string tag = Tag("setVideoEncoderConfiguration");
  util::SCString(tag, std::to_string(width) + "x" + std::to_string(height));
  util::SCString(tag + "width=" + std::to_string(width) + " height=" + std::to_string(height) +
                     " fps=" + std::to_string(fps) + " kBitrate=" + std::to_string(k_bitrate),
                 "");
  velartc::VideoEncoderConfiguration config;
  config.width = width;
  config.height = height;
  config.frameRate = fps;
  config.bitrate = k_bitrate;
  config.minBitrate = 0;
  config.degradationPreference = 1;
  return engine_->setVideoEncoderConfiguration(config, true);
}

int VelaWrapperExtension::setClientRole(int role) {
  return Forward(engine_, "setClientRole", std::to_string(role),
                 [role](auto* e) { return e->setClientRole(role); });
}

int VelaWrapperExtension::muteLocalAudioStream(bool mute) {
  return Forward(engine_, "muteLocalAudioStream", Flag(mute),
                 [mute](auto* e) { return e->muteLocalAudioStream(mute); });
}

int VelaWrapperExtension::muteRemoteAudioStream(std::string uid, bool mute) {
  return Forward(engine_, "muteRemoteAudioStream", Flag(mute),
                 [&uid, mute](auto* e) { return e->muteRemoteAudioStream(uid.c_str(), mute); });
}

int VelaWrapperExtension::muteAllRemoteAudioStreams(bool mute) {
  return Forward(engine_, "muteAllRemoteAudioStreams", Flag(mute),
                 [mute](auto* e) { return e->muteAllRemoteAudioStreams(mute); });
}

int VelaWrapperExtension::muteLocalVideoStream(bool mute) {
  return Forward(engine_, "muteLocalVideoStream", Flag(mute),
                 [mute](auto* e) { return e->muteLocalVideoStream(mute); });
}

int VelaWrapperExtension::muteRemoteVideoStream(std::string uid, bool mute) {
  return Forward(engine_, "muteRemoteVideoStream", Flag(mute),
                 [&uid, mute](auto* e) { return e->muteRemoteVideoStream(uid.c_str(), mute); });
}

int VelaWrapperExtension::muteAllRemoteVideoStreams(bool mute) {
  return Forward(engine_, "muteAllRemoteVideoStreams", Flag(mute),
                 [mute](auto* e) { return e->muteAllRemoteVideoStreams(mute); });
}

int VelaWrapperExtension::startAudioMixing(std::string file_path,
                                           bool loopback,
                                           bool replace,
                                           int cycle) {
  return Forward(engine_, "startAudioMixing", "", [&](auto* e) {
    return e->startAudioMixing(file_path.c_str(), loopback, replace, cycle);
  });
}

int VelaWrapperExtension::stopAudioMixing() {
  util::SCString(Tag("stopAudioMixing"), "");
  if (engine_)
    engine_->stopAudioMixing();
  return 0;
}

int VelaWrapperExtension::pauseAudioMixing() {
  return Forward(engine_, "pauseAudioMixing", "", [](auto* e) { return e->pauseAudioMixing(); });
}

int VelaWrapperExtension::resumeAudioMixing() {
  return Forward(engine_, "resumeAudioMixing", "", [](auto* e) { return e->resumeAudioMixing(); });
}

int VelaWrapperExtension::adjustAudioMixingVolume(int volume) {
  return Forward(engine_, "adjustAudioMixingVolume", "",
                 [volume](auto* e) { return e->adjustAudioMixingVolume(volume); });
}

int VelaWrapperExtension::adjustAudioMixingPlayoutVolume(int volume) {
  return Forward(engine_, "adjustAudioMixingPlayoutVolume", "",
                 [volume](auto* e) { return e->adjustAudioMixingPlayoutVolume(volume); });
}

int VelaWrapperExtension::adjustAudioMixingPublishVolume(int volume) {
  return Forward(engine_, "adjustAudioMixingPublishVolume", "",
                 [volume](auto* e) { return e->adjustAudioMixingPublishVolume(volume); });
}

int VelaWrapperExtension::getAudioMixingDuration() {
  return Forward(engine_, "getAudioMixingDuration", "",
                 [](auto* e) { return e->getAudioMixingDuration(); });
}

int VelaWrapperExtension::getAudioMixingCurrentPosition() {
  return Forward(engine_, "getAudioMixingCurrentPosition", "",
                 [](auto* e) { return e->getAudioMixingCurrentPosition(); });
}

int VelaWrapperExtension::setAudioMixingPosition(int position) {
  return Forward(engine_, "setAudioMixingPosition", "",
                 [position](auto* e) { return e->setAudioMixingPosition(position); });
}

VelaDeviceList VelaWrapperExtension::getAudioPlaybackDevices() {
  if (!engine_)
    return {};
  return ReadManagerDevices(
      Tag("getAudioPlaybackDevices"), VelaGetAudioDeviceManager(engine_),
      [](velartc::IAudioDeviceManager* m) { return m->enumeratePlaybackDevices(); });
}

VelaDeviceList VelaWrapperExtension::getAudioRecordingDevices() {
  if (!engine_)
    return {};
  return ReadManagerDevices(
      Tag("getAudioRecordingDevices"), VelaGetAudioDeviceManager(engine_),
      [](velartc::IAudioDeviceManager* m) { return m->enumerateRecordingDevices(); });
}

VelaDeviceList VelaWrapperExtension::getVideoDevices() {
  if (!engine_)
    return {};
  return ReadManagerDevices(
      Tag("getVideoDevices"), VelaGetVideoDeviceManager(engine_),
      [](velartc::IVideoDeviceManager* m) { return m->enumerateVideoDevices(); });
}

int VelaWrapperExtension::setAudioPlaybackDevice(std::string device_id) {
  util::SCString(Tag("setAudioPlaybackDevice"), device_id);
  return WithAudioManager(engine_,
                          [&](auto* m) { return m->setPlaybackDevice(device_id.c_str()); });
}

int VelaWrapperExtension::setAudioRecordingDevice(std::string device_id) {
  util::SCString(Tag("setAudioRecordingDevice"), device_id);
  return WithAudioManager(engine_,
                          [&](auto* m) { return m->setRecordingDevice(device_id.c_str()); });
}

int VelaWrapperExtension::setVideoDevice(std::string device_id) {
  util::SCString(Tag("setVideoDevice"), device_id);
  return WithVideoManager(engine_, [&](auto* m) { return m->setDevice(device_id.c_str()); });
}

int VelaWrapperExtension::getAudioPlaybackVolume() {
  util::SCString(Tag("getAudioPlaybackVolume"), "");
  return WithAudioManager(engine_, [](auto* m) {
    int volume = -1;
    m->getPlaybackDeviceVolume(&volume);
    return volume;
  });
}

int VelaWrapperExtension::setAudioPlaybackVolume(int volume) {
  util::SCString(Tag("setAudioPlaybackVolume"), std::to_string(volume));
  return WithAudioManager(engine_,
                          [volume](auto* m) { return m->setPlaybackDeviceVolume(volume); });
}

int VelaWrapperExtension::getAudioRecordingVolume() {
  if (!engine_)
    return -1;
  int volume = 0;
  if (velartc::IAudioDeviceManager* manager = VelaGetAudioDeviceManager(engine_)) {
    manager->getRecordingDeviceVolume(&volume);
    manager->release();
  }
  util::SCString(Tag("getAudioRecordingVolume") + std::to_string(volume), "");
  return volume;
}

int VelaWrapperExtension::setAudioRecordingVolume(int volume) {
  util::SCString(Tag("setAudioRecordingVolume"), std::to_string(volume));
  return WithAudioManager(engine_,
                          [volume](auto* m) { return m->setRecordingDeviceVolume(volume); });
}

int VelaWrapperExtension::setLogFile(std::string /*file_path*/) {
  util::SCString(Tag("setLogFile"), "");
  return -1;
}

int VelaWrapperExtension::setLogFileSize(int /*size*/) {
  util::SCString(Tag("setLogFileSize"), "");
  return -1;
}

int VelaWrapperExtension::setLogFilter(int /*filter*/) {
  util::SCString(Tag("setLogFilter"), "");
  return 0;
}

int VelaWrapperExtension::StartRecordingDeviceTest(int indication_interval) {
  util::SCString(Tag("StartRecordingDeviceTest"), std::to_string(indication_interval));
  return WithAudioManager(engine_, [indication_interval](auto* m) {
    return m->startRecordingDeviceTest(indication_interval);
  });
}

int VelaWrapperExtension::StopRecordingDeviceTest() {
  util::SCString(Tag("StopRecordingDeviceTest"), "");
  return WithAudioManager(engine_, [](auto* m) { return m->stopRecordingDeviceTest(); });
}

int VelaWrapperExtension::StartPlaybackDeviceTest(const char* test_audio_file_path) {
  const std::string path = test_audio_file_path ? test_audio_file_path : "";
  util::SCString(Tag("StartPlaybackDeviceTest"), path);
  return WithAudioManager(engine_,
                          [&path](auto* m) { return m->startPlaybackDeviceTest(path.c_str()); });
}

int VelaWrapperExtension::StopPlaybackDeviceTest() {
  util::SCString(Tag("StopPlaybackDeviceTest"), "");
  return WithAudioManager(engine_, [](auto* m) { return m->stopPlaybackDeviceTest(); });
}

int VelaWrapperExtension::StartAudioDeviceLoopbackTest(int indication_interval) {
  const int32_t state = join_state_;
  util::SCString("VelaWrapperExtension", std::to_string(state));
  if (state != kJoinIdle)
    return -1;
  return WithAudioManager(engine_, [indication_interval](auto* m) {
    return m->startAudioDeviceLoopbackTest(indication_interval);
  });
}

int VelaWrapperExtension::StopAudioDeviceLoopbackTest() {
  const int32_t state = join_state_;
  util::SCString(Tag("StopAudioDeviceLoopbackTest"), std::to_string(state));
  if (state != kJoinIdle)
    return -1;
  return WithAudioManager(engine_, [](auto* m) { return m->stopAudioDeviceLoopbackTest(); });
}

void VelaWrapperExtension::enableSendDualStream(bool enable) {
  if (engine_)
    engine_->enableSendDualStream(enable);
}

void VelaWrapperExtension::enableRecvDualStream(bool enable) {
  if (engine_)
    engine_->enableRecvDualStream(enable);
}

int VelaWrapperExtension::setRemoteDefaultVideoStreamType(int stream_type) {
  return engine_ ? engine_->setRemoteDefaultVideoStreamType(stream_type) : -1;
}

int VelaWrapperExtension::setRemoteVideoStreamType(std::string uid, int stream_type) {
  return engine_ ? engine_->setRemoteVideoStreamType(uid.c_str(), stream_type) : -1;
}

int VelaWrapperExtension::setVideoLowStreamResolution(int width,
                                                      int height,
                                                      int frame_rate,
                                                      int bitrate) {
  return engine_ ? engine_->setVideoLowStreamResolution(width, height, frame_rate, bitrate) : -1;
}

int VelaWrapperExtension::enableLocalAudio(bool enabled) {
  util::SCString("VelaWrapper::enableLocalAudio", Flag(enabled));
  return engine_ ? engine_->enableLocalAudio(enabled) : -1;
}

int VelaWrapperExtension::enableLocalVideo(bool enabled) {
  util::SCString("VelaWrapper::enableLocalVideo", Flag(enabled));
  return engine_ ? engine_->enableLocalVideo(enabled) : -1;
}

int VelaWrapperExtension::setHostName(std::string host) {
  util::SCString(Tag("setHostName"), host);
  host_name_ = std::move(host);
  return 0;
}

int VelaWrapperExtension::setRtcWebsocketHostName(const std::string& host) {
  util::SCString(Tag("setRtcWebsocketHostName"), host);
  websocket_host_name_ = host;
  return 0;
}

int VelaWrapperExtension::setEnvironmentMode(std::string mode) {
  environment_mode_ = EnvironmentModeFromName(mode);
  return 0;
}

int VelaWrapperExtension::setupLocalPublishFallbackOption(int option) {
  return engine_ ? engine_->setupLocalPublishFallbackOption(option) : -1;
}

int VelaWrapperExtension::setupRemoteSubscribeFallbackOption(int option) {
  return engine_ ? engine_->setupRemoteSubscribeFallbackOption(option) : -1;
}

int VelaWrapperExtension::setRemoteUserPriority(const char* uid, int priority) {
  return engine_ ? engine_->setRemoteUserPriority(uid ? uid : "", priority) : -1;
}
