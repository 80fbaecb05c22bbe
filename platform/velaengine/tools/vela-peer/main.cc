// vela-peer: a second participant of a loopback live class, driven from the command line.
//   vela-peer --channel c --uid teacher [--video pattern|file:a.y4m] [--token t] [--env 0|1|2]
//             --script "join;wait 3;mute-audio;mix a.wav;volume-indication 200;leave"
// --env is the environment mode (0 product, the default; 1 staging; 2 test): only members
// of the same mode share a room.
// It shows its camera (video enabled from the start) and prints one line per event and
// per remote frame on stdout: "OnUserJoined uid=student elapsed=12",
// "frame uid=student seq=17 size=640x360 latency=2",
// "OnAudioVolumeIndication total=16 volume[]=17 volume[student]=16".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/velaengine/tools/vela-peer/peer_script.h"
#include "velartc/vela_engine.h"

namespace {

// Plays one room member from a script and turns what the engine reports into lines of text that
// another process can read. main checks the arguments and the script first, then creates the
// engine with one PrintingHandler for events and frames, and hands the steps to Run. Run works
// through them on the main thread while the engine calls the handler, so step lines and event
// lines interleave on stdout. Both sides share only the engine and stdout, and the handler has to
// live until the engine is destroyed.
int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Keeps no state of its own. Each callback writes its whole line with a single printf, which stdio
// locks per call, so callbacks and the step lines of the main thread cannot split one another's
// lines.
class PrintingHandler : public velartc::IVelaRtcEngineEventHandler,
                        public velartc::IVideoFrameObserver {
 public:
  void OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) override {
    std::printf("OnJoinChannelSuccess channel=%s uid=%s elapsed=%d\n", channel, uid, elapsed);
  }
  void OnLeaveChannel(const velartc::RtcStats& stats) override {
    std::printf("OnLeaveChannel duration=%u txBytes=%u rxBytes=%u\n", stats.duration, stats.txBytes,
                stats.rxBytes);
  }
  void OnRtcStats(const velartc::RtcStats& stats) override {
    std::printf("OnRtcStats duration=%u users=%u txKBitRate=%u rxKBitRate=%u\n", stats.duration,
                stats.userCount, stats.txKBitRate, stats.rxKBitRate);
  }
  void OnLocalAudioStats(const velartc::LocalAudioStats& stats) override {
    std::printf("OnLocalAudioStats sendKBitrate=%d\n", stats.sendKBitrate);
  }
  void OnLocalVideoStats(const velartc::LocalVideoStats& stats) override {
    std::printf("OnLocalVideoStats sentFrameRate=%d size=%dx%d\n", stats.sentFrameRate,
                stats.encodedFrameWidth, stats.encodedFrameHeight);
  }
  void OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) override {
    std::printf("OnRemoteAudioStats uid=%s receivedKBitrate=%d e2eDelay=%d\n", stats.uid,
                stats.receivedKBitrate, stats.e2eDelay);
  }
  void OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) override {
    std::printf("OnRemoteVideoStats uid=%s frameRate=%d e2eDelay=%d\n", stats.uid,
                stats.rendererOutputFrameRate, stats.e2eDelay);
  }
  void OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                               unsigned int count,
                               int total) override {
    // Built up first and printed in one call, as separate printf calls would let another thread's
    // line in between the speakers. With a count of 0 only the total is printed; a speaker with an
    // empty uid appears as "volume[]=17".
    std::string line = "OnAudioVolumeIndication total=" + std::to_string(total);
    for (unsigned int i = 0; i < count; ++i)
      line += " volume[" + std::string(speakers[i].uid) + "]=" + std::to_string(speakers[i].volume);
    std::printf("%s\n", line.c_str());
  }
  void OnActiveSpeaker(const char* uid) override { std::printf("OnActiveSpeaker uid=%s\n", uid); }
  void OnAudioMixingFinished() override { std::printf("OnAudioMixingFinished\n"); }
  void OnRemoteAudioMixingBegin() override { std::printf("OnRemoteAudioMixingBegin\n"); }
  void OnRemoteAudioMixingEnd() override { std::printf("OnRemoteAudioMixingEnd\n"); }
  void OnFirstRemoteAudioFrame(const char* uid, int elapsed) override {
    std::printf("OnFirstRemoteAudioFrame uid=%s elapsed=%d\n", uid, elapsed);
  }
  void OnLogReport(const char* type, const char* content) override {
    std::printf("OnLogReport type=%s content=%s\n", type, content);
  }
  void OnError(int err) override { std::printf("OnError err=%d\n", err); }
  void OnUserJoined(const char* uid, int elapsed) override {
    std::printf("OnUserJoined uid=%s elapsed=%d\n", uid, elapsed);
  }
  void OnUserOffline(const char* uid, int reason) override {
    std::printf("OnUserOffline uid=%s reason=%d\n", uid, reason);
  }
  void OnUserMuteAudio(const char* uid, bool muted) override {
    std::printf("OnUserMuteAudio uid=%s muted=%d\n", uid, muted);
  }
  void OnUserMuteVideo(const char* uid, bool muted) override {
    std::printf("OnUserMuteVideo uid=%s muted=%d\n", uid, muted);
  }
  void OnUserEnableVideo(const char* uid, bool enabled) override {
    std::printf("OnUserEnableVideo uid=%s enabled=%d\n", uid, enabled);
  }
  void OnUserEnableLocalVideo(const char* uid, bool enabled) override {
    std::printf("OnUserEnableLocalVideo uid=%s enabled=%d\n", uid, enabled);
  }
  void OnConnectionStateChanged(int state, int reason) override {
    std::printf("OnConnectionStateChanged state=%d reason=%d\n", state, reason);
  }
  void OnFirstRemoteVideoFrame(const char* uid, int width, int height, int elapsed) override {
    std::printf("OnFirstRemoteVideoFrame uid=%s size=%dx%d\n", uid, width, height);
  }
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override {
    // The stamp takes the first 16 bytes of the row: 4 of sequence, 4 of uid hash, 8 of time. A
    // narrower frame cannot hold it and is passed over like the local ones, without a line.
    if (!uid || !*uid || frame->width < 16)
      return true;  // our own camera
    // The test pattern stamps its first Y row: sequence, uid hash, capture time.
    uint32_t seq = 0;
    uint64_t wall = 0;
    // Lowest byte first: 41 42 0F 00 (hex) gives 65 + 16896 + 983040 = 1000001. The cast comes
    // before the shift because a byte promotes to signed int, where a shift by 24 could reach the
    // sign bit.
    for (int i = 0; i < 4; ++i)
      seq |= static_cast<uint32_t>(frame->yBuffer[i]) << (8 * i);
    // Starts at byte 8, past the uid hash in bytes 4 to 7. The widening to 64 bits has to precede
    // the shift, which goes up to 56.
    for (int i = 0; i < 8; ++i)
      wall |= static_cast<uint64_t>(frame->yBuffer[8 + i]) << (8 * i);
    // The capture time was stamped by the sender, so the difference is taken on the wall clock; a
    // clock adjusted in between shifts the result and can make it negative.
    std::printf("frame uid=%s seq=%u size=%dx%d latency=%lld\n", uid, seq, frame->width,
                frame->height, static_cast<long long>(WallMs() - static_cast<int64_t>(wall)));
    return true;
  }
  bool IsFrameWanted(const char*, int) override { return true; }
};

int Usage() {
  std::fprintf(stderr,
               "usage: vela-peer --channel C --uid U [--video pattern|file:PATH] [--token T] "
               "[--env 0|1|2] --script \"join;wait 3;leave\"\n");
  return 2;
}

// Runs the steps in order and stops at the first negative result, leaving out the rest, a final
// "leave" included; main still destroys the engine then.
int Run(velartc::IVelaRtcEngine* engine, const std::vector<vela_peer::Step>& steps) {
  for (const vela_peer::Step& step : steps) {
    const std::string& c = step.command;
    int rc = 0;
    // Blocks only this thread, so events and frames go on being printed meanwhile. "wait 0.5"
    // sleeps 500 ms; fractions of a millisecond are cut off. rc stays 0, so a wait never ends the
    // script.
    if (c == "wait")
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(step.seconds * 1000)));
    else if (c == "join")
      rc = engine->joinChannel("");
    else if (c == "leave")
      rc = engine->leaveChannel();
    else if (c == "mute-audio" || c == "unmute-audio")
      rc = engine->muteLocalAudioStream(c == "mute-audio");
    else if (c == "mute-video" || c == "unmute-video")
      rc = engine->muteLocalVideoStream(c == "mute-video");
    else if (c == "enable-video")
      rc = engine->enableVideo();
    else if (c == "disable-video")
      rc = engine->disableVideo();
    else if (c == "enable-audio")
      rc = engine->enableAudio();
    else if (c == "disable-audio")
      rc = engine->disableAudio();
    else if (c == "enable-local-video" || c == "disable-local-video")
      rc = engine->enableLocalVideo(c == "enable-local-video");
    else if (c == "preview")
      rc = engine->startPreview();
    else if (c == "stop-preview")
      rc = engine->stopPreview();
    else if (c == "mix")
      rc = engine->startAudioMixing(step.path.c_str(), false, false, 1);
    else if (c == "volume-indication")
      rc = engine->enableAudioVolumeIndication(step.milliseconds, 3);
    // Printed once the call has returned, so events it sets off may already stand above this line.
    // Tests look for this exact text, such as "step join -> 0".
    std::printf("step %s -> %d\n", c.c_str(), rc);
    if (rc < 0)
      return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string channel, uid, video, token, script;
  int env_mode = 0;
  // Takes the arguments in pairs; the bound i + 1 < argc keeps the value's index valid, and a key
  // left without a value is not looked at here.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--channel")
      channel = value;
    else if (key == "--uid")
      uid = value;
    else if (key == "--video")
      video = value;
    else if (key == "--token")
      token = value;
    else if (key == "--script")
      script = value;
    else if (key == "--env" && (value == "0" || value == "1" || value == "2"))
      env_mode = value[0] - '0';
    else
      return Usage();
  }
  // The program name plus whole pairs make argc odd: two pairs give 5. An even argc means a key
  // without its value.
  if (argc % 2 == 0 || channel.empty() || uid.empty() || script.empty())
    return Usage();
  std::vector<vela_peer::Step> steps;
  std::string bad;
  // Parsed in full before an engine exists, so a mistake in a late step is reported without
  // joining the room first.
  if (!vela_peer::ParseScript(script, &steps, &bad)) {
    std::fprintf(stderr, "vela-peer: bad script step \"%s\"\n", bad.c_str());
    return 2;
  }
  // Into a pipe, stdout would be fully buffered: a waiting reader would see lines late, and a
  // killed process would lose them. It has to come before the first output to stdout.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!video.empty())
    setenv("VELA_LB_VIDEO", video.c_str(), 1);  // read by the engine at creation

  SetEnvironmentMode(env_mode);
  PrintingHandler handler;
  velartc::IVelaRtcEngine* engine = CreateVelaRtcEngine("vela-peer", &handler);
  if (!engine) {
    std::fprintf(stderr, "vela-peer: no engine\n");
    return 1;
  }
  // The script runs only if this call and enableVideo both return 0; any other value, positive
  // ones too, goes to the else branch below.
  int rc = engine->configureEngine(token.c_str(), channel.c_str(), uid.c_str(), "", 0, 1);
  VelaRegisterVideoFrameObserver(engine, &handler);
  if (rc == 0)
    rc = engine->enableVideo();
  if (rc == 0)
    rc = Run(engine, steps);
  else
    std::fprintf(stderr, "vela-peer: configure failed (%d)\n", rc);
  // Reached on failure as well, and also ends a script that has no "leave". The handler is a local
  // declared before the engine, so it is still alive during this call.
  DestroyVelaRtcEngine(engine);
  // Engine codes are folded into 1, leaving 2 to mean bad arguments or a bad script.
  return rc == 0 ? 0 : 1;
}
