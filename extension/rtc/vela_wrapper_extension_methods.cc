// The method table of the real-time extension and its handlers. A handler of a method
// without arguments ignores its argument text; one with arguments reads every key (in the
// table's order, each with its type) before it calls its operation, and answers code 2
// with the argument text when any is missing or of another type. A name not in the table
// is answered with code 1.
#include <string>

#include "ceflib/common/util/events.h"
#include "extension/rtc/method_arguments.h"
#include "extension/rtc/vela_wrapper_extension.h"

using VWE = VelaWrapperExtension;

void VWE::InitHandlerMap() {
  handlers_.clear();
  util::SC("VelaWrapperExtension::InitHandlerMap", "");
  handlers_ = {
      {"initialize", &VWE::OnCallMethod_initialize},
      {"release", &VWE::OnCallMethod_release},
      {"configureEngine", &VWE::OnCallMethod_configureEngine},
      {"stopRtc", &VWE::OnCallMethod_stopRtc},
      {"getVersion", &VWE::OnCallMethod_getVersion},
      {"enableVideo", &VWE::OnCallMethod_enableVideo},
      {"disableVideo", &VWE::OnCallMethod_disableVideo},
      {"enableAudio", &VWE::OnCallMethod_enableAudio},
      {"disableAudio", &VWE::OnCallMethod_disableAudio},
      {"startPreview", &VWE::OnCallMethod_startPreview},
      {"stopPreview", &VWE::OnCallMethod_stopPreview},
      {"startAudioRecordingDeviceTest", &VWE::OnCallMethod_startAudioRecordingDeviceTest},
      {"stopAudioRecordingDeviceTest", &VWE::OnCallMethod_stopAudioRecordingDeviceTest},
      {"startEchoTestWithInterval", &VWE::OnCallMethod_startEchoTestWithInterval},
      {"stopEchoTest", &VWE::OnCallMethod_stopEchoTest},
      {"enableAudioVolumeIndication", &VWE::OnCallMethod_enableAudioVolumeIndication},
      {"setChannelProfile", &VWE::OnCallMethod_setChannelProfile},
      {"joinChannel", &VWE::OnCallMethod_joinChannel},
      {"leaveChannel", &VWE::OnCallMethod_leaveChannel},
      {"renewToken", &VWE::OnCallMethod_renewToken},
      {"setVideoProfile", &VWE::OnCallMethod_setVideoProfile},
      {"setVideoEncoderConfiguration", &VWE::OnCallMethod_setVideoEncoderConfiguration},
      {"setClientRole", &VWE::OnCallMethod_setClientRole},
      {"muteLocalAudioStream", &VWE::OnCallMethod_muteLocalAudioStream},
      {"muteRemoteAudioStream", &VWE::OnCallMethod_muteRemoteAudioStream},
      {"muteAllRemoteAudioStreams", &VWE::OnCallMethod_muteAllRemoteAudioStreams},
      {"muteLocalVideoStream", &VWE::OnCallMethod_muteLocalVideoStream},
      {"muteRemoteVideoStream", &VWE::OnCallMethod_muteRemoteVideoStream},
      {"muteAllRemoteVideoStreams", &VWE::OnCallMethod_muteAllRemoteVideoStreams},
      {"startAudioMixing", &VWE::OnCallMethod_startAudioMixing},
      {"stopAudioMixing", &VWE::OnCallMethod_stopAudioMixing},
      {"pauseAudioMixing", &VWE::OnCallMethod_pauseAudioMixing},
      {"resumeAudioMixing", &VWE::OnCallMethod_resumeAudioMixing},
      {"adjustAudioMixingVolume", &VWE::OnCallMethod_adjustAudioMixingVolume},
      {"adjustAudioMixingPlayoutVolume", &VWE::OnCallMethod_adjustAudioMixingPlayoutVolume},
      {"adjustAudioMixingPublishVolume", &VWE::OnCallMethod_adjustAudioMixingPublishVolume},
      {"getAudioMixingDuration", &VWE::OnCallMethod_getAudioMixingDuration},
      {"getAudioMixingCurrentPosition", &VWE::OnCallMethod_getAudioMixingCurrentPosition},
      {"setAudioMixingPosition", &VWE::OnCallMethod_setAudioMixingPosition},
      {"getAudioPlaybackDevices", &VWE::OnCallMethod_getAudioPlaybackDevices},
      {"setAudioPlaybackDevice", &VWE::OnCallMethod_setAudioPlaybackDevice},
      {"getAudioRecordingDevices", &VWE::OnCallMethod_getAudioRecordingDevices},
      {"setAudioRecordingDevice", &VWE::OnCallMethod_setAudioRecordingDevice},
      {"getVideoDevices", &VWE::OnCallMethod_getVideoDevices},
      {"setVideoDevice", &VWE::OnCallMethod_setVideoDevice},
      {"getAudioPlaybackVolume", &VWE::OnCallMethod_getAudioPlaybackVolume},
      {"setAudioPlaybackVolume", &VWE::OnCallMethod_setAudioPlaybackVolume},
      {"getAudioRecordingVolume", &VWE::OnCallMethod_getAudioRecordingVolume},
      {"setAudioRecordingVolume", &VWE::OnCallMethod_setAudioRecordingVolume},
      {"setLogFile", &VWE::OnCallMethod_setLogFile},
      {"setLogFileSize", &VWE::OnCallMethod_setLogFileSize},
      {"setLogFilter", &VWE::OnCallMethod_setLogFilter},
      {"StartPlaybackDeviceTest", &VWE::OnCallMethod_StartPlaybackDeviceTest},
      {"StopPlaybackDeviceTest", &VWE::OnCallMethod_StopPlaybackDeviceTest},
      {"StartAudioDeviceLoopbackTest", &VWE::OnCallMethod_StartAudioDeviceLoopbackTest},
      {"StopAudioDeviceLoopbackTest", &VWE::OnCallMethod_StopAudioDeviceLoopbackTest},
  };
}

void VWE::OnCallMethod_initialize(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string app_id;
  if (!in.Text("appId", &app_id))
    return method_answer::InvalidArguments(callback, args);
  const int result = initialize(app_id);
  setListener(nullptr, nullptr, nullptr);
  method_answer::Ret(callback, result);
}

void VWE::OnCallMethod_release(const std::string&, Callback* callback) {
  method_answer::Ret(callback, release());
}

void VWE::OnCallMethod_configureEngine(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string token, channel, uid;
  int32_t render_id = 0;
  if (!(in.Text("token", &token) && in.Text("channel", &channel) && in.Text("uid", &uid) &&
        in.Int("render_id", &render_id)))
    return method_answer::InvalidArguments(callback, args);
  // A second renderer takes the engine over: the first one's engine ends first.
  if (owner_render_id_ != -1 && owner_render_id_ != render_id)
    stopRtc();
  owner_render_id_ = render_id;
  method_answer::Ret(callback, configureEngine(token, channel, uid));
}

void VWE::OnCallMethod_stopRtc(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t render_id = 0;
  if (!in.Int("render_id", &render_id))
    return method_answer::InvalidArguments(callback, args);
  // Only the renderer that owns the engine stops it; another one gets no answer.
  if (render_id != owner_render_id_)
    return;
  owner_render_id_ = -1;
  removeEffectDelegates(this, this);
  stopRtc();
  method_answer::Ret(callback, 0);
}

void VWE::OnCallMethod_getVersion(const std::string&, Callback* callback) {
  const char* version = GetVersion(nullptr);
  method_answer::RetText(callback, version ? version : "");
}

void VWE::OnCallMethod_enableVideo(const std::string&, Callback* callback) {
  method_answer::Ret(callback, enableVideo());
}

void VWE::OnCallMethod_disableVideo(const std::string&, Callback* callback) {
  method_answer::Ret(callback, disableVideo());
}

void VWE::OnCallMethod_enableAudio(const std::string&, Callback* callback) {
  method_answer::Ret(callback, enableAudio());
}

void VWE::OnCallMethod_disableAudio(const std::string&, Callback* callback) {
  method_answer::Ret(callback, disableAudio());
}

void VWE::OnCallMethod_startPreview(const std::string&, Callback* callback) {
  method_answer::Ret(callback, startPreview());
}

void VWE::OnCallMethod_stopPreview(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopPreview());
}

void VWE::OnCallMethod_startAudioRecordingDeviceTest(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t indicateInterval = 0;
  if (!in.Int("indicateInterval", &indicateInterval))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, startAudioRecordingDeviceTest(indicateInterval));
}

void VWE::OnCallMethod_stopAudioRecordingDeviceTest(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopAudioRecordingDeviceTest());
}

void VWE::OnCallMethod_startEchoTestWithInterval(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t inerval = 0;
  if (!in.Int("inerval", &inerval))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, startEchoTestWithInterval(inerval));
}

void VWE::OnCallMethod_stopEchoTest(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopEchoTest());
}

void VWE::OnCallMethod_enableAudioVolumeIndication(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t interval = 0;
  int32_t smooth = 0;
  if (!(in.Int("interval", &interval) && in.Int("smooth", &smooth)))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, enableAudioVolumeIndication(interval, smooth));
}

void VWE::OnCallMethod_setChannelProfile(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t profile = 0;
  if (!in.Int("profile", &profile))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setChannelProfile(profile));
}

void VWE::OnCallMethod_joinChannel(const std::string&, Callback* callback) {
  method_answer::Ret(callback, joinChannel());
}

void VWE::OnCallMethod_leaveChannel(const std::string&, Callback* callback) {
  method_answer::Ret(callback, leaveChannel());
}

void VWE::OnCallMethod_renewToken(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string token;
  if (!in.Text("token", &token))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, renewToken(token));
}

void VWE::OnCallMethod_setVideoProfile(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t profile = 0;
  bool swapWidthAndHeight = false;
  if (!(in.Int("profile", &profile) && in.Bool("swapWidthAndHeight", &swapWidthAndHeight)))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setVideoProfile(profile, swapWidthAndHeight));
}

void VWE::OnCallMethod_setVideoEncoderConfiguration(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  int32_t kBitrate = 0;
  if (!(in.Int("width", &width) && in.Int("height", &height) && in.Int("fps", &fps) &&
        in.Int("kBitrate", &kBitrate)))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setVideoEncoderConfiguration(width, height, fps, kBitrate));
}

void VWE::OnCallMethod_setClientRole(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t role = 0;
  if (!in.Int("role", &role))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setClientRole(role));
}

void VWE::OnCallMethod_muteLocalAudioStream(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  bool mute = false;
  if (!in.Bool("mute", &mute))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, muteLocalAudioStream(mute));
}

void VWE::OnCallMethod_muteRemoteAudioStream(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string uid;
  bool mute = false;
  if (!(in.Text("uid", &uid) && in.Bool("mute", &mute)))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, muteRemoteAudioStream(uid, mute));
}

void VWE::OnCallMethod_muteAllRemoteAudioStreams(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  bool mute = false;
  if (!in.Bool("mute", &mute))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, muteAllRemoteAudioStreams(mute));
}

void VWE::OnCallMethod_muteLocalVideoStream(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  bool mute = false;
  if (!in.Bool("mute", &mute))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, muteLocalVideoStream(mute));
}

void VWE::OnCallMethod_muteRemoteVideoStream(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string uid;
  bool mute = false;
  if (!(in.Text("uid", &uid) && in.Bool("mute", &mute)))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, muteRemoteVideoStream(uid, mute));
}

void VWE::OnCallMethod_muteAllRemoteVideoStreams(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  bool mute = false;
  if (!in.Bool("mute", &mute))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, muteAllRemoteVideoStreams(mute));
}

void VWE::OnCallMethod_startAudioMixing(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string filePath;
  bool loopback = false;
  bool replace = false;
  int32_t cycle = 0;
  if (!(in.Text("filePath", &filePath) && in.Bool("loopback", &loopback) &&
        in.Bool("replace", &replace) && in.Int("cycle", &cycle)))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, startAudioMixing(filePath, loopback, replace, cycle));
}

void VWE::OnCallMethod_stopAudioMixing(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopAudioMixing());
}

void VWE::OnCallMethod_pauseAudioMixing(const std::string&, Callback* callback) {
  method_answer::Ret(callback, pauseAudioMixing());
}

void VWE::OnCallMethod_resumeAudioMixing(const std::string&, Callback* callback) {
  method_answer::Ret(callback, resumeAudioMixing());
}

void VWE::OnCallMethod_adjustAudioMixingVolume(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t volume = 0;
  if (!in.Int("volume", &volume))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, adjustAudioMixingVolume(volume));
}

void VWE::OnCallMethod_adjustAudioMixingPlayoutVolume(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t volume = 0;
  if (!in.Int("volume", &volume))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, adjustAudioMixingPlayoutVolume(volume));
}

void VWE::OnCallMethod_adjustAudioMixingPublishVolume(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t volume = 0;
  if (!in.Int("volume", &volume))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, adjustAudioMixingPublishVolume(volume));
}

void VWE::OnCallMethod_getAudioMixingDuration(const std::string&, Callback* callback) {
  method_answer::Ret(callback, getAudioMixingDuration());
}

void VWE::OnCallMethod_getAudioMixingCurrentPosition(const std::string&, Callback* callback) {
  method_answer::Ret(callback, getAudioMixingCurrentPosition());
}

void VWE::OnCallMethod_setAudioMixingPosition(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t position = 0;
  if (!in.Int("position", &position))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setAudioMixingPosition(position));
}

void VWE::OnCallMethod_getAudioPlaybackDevices(const std::string&, Callback* callback) {
  method_answer::Devices(callback, getAudioPlaybackDevices());
}

void VWE::OnCallMethod_setAudioPlaybackDevice(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string deviceId;
  if (!in.Text("deviceId", &deviceId))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setAudioPlaybackDevice(deviceId));
}

void VWE::OnCallMethod_getAudioRecordingDevices(const std::string&, Callback* callback) {
  method_answer::Devices(callback, getAudioRecordingDevices());
}

void VWE::OnCallMethod_setAudioRecordingDevice(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string deviceId;
  if (!in.Text("deviceId", &deviceId))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setAudioRecordingDevice(deviceId));
}

void VWE::OnCallMethod_getVideoDevices(const std::string&, Callback* callback) {
  method_answer::Devices(callback, getVideoDevices());
}

void VWE::OnCallMethod_setVideoDevice(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string deviceId;
  if (!in.Text("deviceId", &deviceId))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setVideoDevice(deviceId));
}

void VWE::OnCallMethod_getAudioPlaybackVolume(const std::string&, Callback* callback) {
  method_answer::Ret(callback, getAudioPlaybackVolume());
}

void VWE::OnCallMethod_setAudioPlaybackVolume(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t volume = 0;
  if (!in.Int("volume", &volume))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setAudioPlaybackVolume(volume));
}

void VWE::OnCallMethod_getAudioRecordingVolume(const std::string&, Callback* callback) {
  method_answer::Ret(callback, getAudioRecordingVolume());
}

void VWE::OnCallMethod_setAudioRecordingVolume(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t volume = 0;
  if (!in.Int("volume", &volume))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setAudioRecordingVolume(volume));
}

void VWE::OnCallMethod_setLogFile(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string filePath;
  if (!in.Text("filePath", &filePath))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setLogFile(filePath));
}

void VWE::OnCallMethod_setLogFileSize(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t size = 0;
  if (!in.Int("size", &size))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setLogFileSize(size));
}

void VWE::OnCallMethod_setLogFilter(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t filter = 0;
  if (!in.Int("filter", &filter))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, setLogFilter(filter));
}

void VWE::OnCallMethod_StartPlaybackDeviceTest(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string testAudioFilePath;
  if (!in.Text("testAudioFilePath", &testAudioFilePath))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, StartPlaybackDeviceTest(testAudioFilePath.c_str()));
}

void VWE::OnCallMethod_StopPlaybackDeviceTest(const std::string&, Callback* callback) {
  method_answer::Ret(callback, StopPlaybackDeviceTest());
}

void VWE::OnCallMethod_StartAudioDeviceLoopbackTest(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t indicationInterval = 0;
  if (!in.Int("indicationInterval", &indicationInterval))
    return method_answer::InvalidArguments(callback, args);
  method_answer::Ret(callback, StartAudioDeviceLoopbackTest(indicationInterval));
}

void VWE::OnCallMethod_StopAudioDeviceLoopbackTest(const std::string&, Callback* callback) {
  method_answer::Ret(callback, StopAudioDeviceLoopbackTest());
}
