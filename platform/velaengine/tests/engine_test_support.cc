/*
 * Records engine callbacks and video frames under one mutex so that a test thread can block until
 * a condition holds over what has arrived. Callbacks are flattened into a name, a text and an int
 * by Recorder::Add, while frames go to a list of their own; both wake the same waiters. Around
 * this sit helpers that query the engine's call log, write a test tone, count shared-memory rooms
 * and run a second process. EngineEnv must come before a Peer or a room count, since the child
 * inherits the environment and RoomsInNamespace reads the name space from it.
 */
#include "platform/velaengine/tests/engine_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/velaengine/tests/room_cleanup.h"
#include "velartc/vela_loopback.h"

extern char** environ;

namespace velatest {

// Common path of the On... callbacks, except OnVideoFrame. A null text is stored as an empty
// string, and the calling thread's id is kept so that a test can check where a callback ran. An
// event arriving after Close() raises the late count but is still stored.
void Recorder::Add(const char* name, const char* text, int value) {
  if (closed_)
    late_++;
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(SeenEvent{name, text ? text : "", value, std::this_thread::get_id()});
  changed_.notify_all();
}

void Recorder::Mark(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(SeenEvent{name, "", 0, std::this_thread::get_id()});
  changed_.notify_all();
}

// The predicate is tested at once, so events that came before the call count too. It runs with
// mutex_ held and must work only on the vector it is given: calling Find, Events or Mark from
// inside it would deadlock.
bool Recorder::WaitEvents(const std::function<bool(const std::vector<SeenEvent>&)>& pred,
                          int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return pred(events_); });
}

// Shares changed_ with the events, so a new event also wakes this wait; the predicate is then
// simply tested again. The same ban on calling back into the recorder applies.
bool Recorder::WaitFrames(const std::function<bool(const std::vector<SeenFrame>&)>& pred,
                          int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return pred(frames_); });
}

bool Recorder::Find(const std::string& name, const std::string& text, SeenEvent* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const SeenEvent& e : events_) {
    if (e.name == name && (text.empty() || e.text == text)) {
      if (out)
        *out = e;
      return true;
    }
  }
  return false;
}

std::vector<SeenFrame> Recorder::Frames(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SeenFrame> out;
  for (const SeenFrame& f : frames_) {
    if (f.uid == uid)
      out.push_back(f);
  }
  return out;
}

std::vector<SeenEvent> Recorder::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// Channel and uid share one text, for example "room/u1", so a Find for this event must give both
// parts joined or leave the text empty.
void Recorder::OnJoinChannelSuccess(const char* channel, const char* uid, int elapsed) {
  Add("JoinChannelSuccess", (std::string(channel) + "/" + uid).c_str(), elapsed);
}
// The byte count becomes the text and the duration the value.
void Recorder::OnLeaveChannel(const velartc::RtcStats& stats) {
  Add("LeaveChannel", std::to_string(stats.txBytes).c_str(), static_cast<int>(stats.duration));
}
void Recorder::OnRtcStats(const velartc::RtcStats& stats) {
  Add("RtcStats", std::to_string(stats.userCount).c_str(), static_cast<int>(stats.duration));
}
void Recorder::OnLocalAudioStats(const velartc::LocalAudioStats& stats) {
  Add("LocalAudioStats", "", stats.sendKBitrate);
}
void Recorder::OnLocalVideoStats(const velartc::LocalVideoStats& stats) {
  Add("LocalVideoStats", "", stats.sentFrameRate);
}
void Recorder::OnRemoteAudioStats(const velartc::RemoteAudioStats& stats) {
  Add("RemoteAudioStats", stats.uid, stats.e2eDelay);
}
// Two speakers, "a" at 10 and the local one with an empty uid at 35, give "a=10;=35". A count of
// zero gives an empty text.
void Recorder::OnAudioVolumeIndication(const velartc::SpeakerVolume* speakers,
                                       unsigned int count,
                                       int total) {
  std::string text;
  for (unsigned int i = 0; i < count; ++i)
    text +=
        (i ? ";" : "") + std::string(speakers[i].uid) + "=" + std::to_string(speakers[i].volume);
  Add("AudioVolumeIndication", text.c_str(), total);
}
void Recorder::OnActiveSpeaker(const char* uid) {
  Add("ActiveSpeaker", uid, 0);
}
void Recorder::OnAudioMixingFinished() {
  Add("AudioMixingFinished", "", 0);
}
void Recorder::OnRemoteAudioMixingBegin() {
  Add("RemoteAudioMixingBegin", "", 0);
}
void Recorder::OnRemoteAudioMixingEnd() {
  Add("RemoteAudioMixingEnd", "", 0);
}
void Recorder::OnFirstRemoteAudioFrame(const char* uid, int elapsed) {
  Add("FirstRemoteAudioFrame", uid, elapsed);
}
void Recorder::OnWarning(int warn) {
  Add("Warning", "", warn);
}
void Recorder::OnError(int err) {
  Add("Error", "", err);
}
void Recorder::OnUserJoined(const char* uid, int elapsed) {
  Add("UserJoined", uid, elapsed);
}
void Recorder::OnUserOffline(const char* uid, int reason) {
  Add("UserOffline", uid, reason);
}
void Recorder::OnUserMuteAudio(const char* uid, bool muted) {
  Add("UserMuteAudio", uid, muted);
}
void Recorder::OnUserMuteVideo(const char* uid, bool muted) {
  Add("UserMuteVideo", uid, muted);
}
void Recorder::OnUserEnableLocalVideo(const char* uid, bool enabled) {
  Add("UserEnableLocalVideo", uid, enabled);
}
// The state is the value and the reason is the text, so Find can select by reason but a test must
// compare the state itself.
void Recorder::OnConnectionStateChanged(int state, int reason) {
  Add("ConnectionStateChanged", std::to_string(reason).c_str(), state);
}
void Recorder::OnLocalVideoStateChanged(int state, int error) {
  Add("LocalVideoStateChanged", std::to_string(error).c_str(), state);
}
void Recorder::OnFirstLocalVideoFrame(int width, int height, int elapsed) {
  Add("FirstLocalVideoFrame", (std::to_string(width) + "x" + std::to_string(height)).c_str(),
      elapsed);
}
// Only the width is kept, as the value; height and elapsed are dropped.
void Recorder::OnFirstRemoteVideoFrame(const char* uid, int width, int height, int elapsed) {
  Add("FirstRemoteVideoFrame", uid, width);
}
void Recorder::OnLogReport(const char* type, const char* content) {
  Add("LogReport", (std::string(type) + "|" + content).c_str(), 0);
}

void Recorder::OnRemoteVideoStats(const velartc::RemoteVideoStats& stats) {
  Add("RemoteVideoStats", stats.uid, stats.e2eDelay);
}
// Two profiles with the last at 15 fps give 2 * 100 + 15 = 215; a stream without profiles gives 0,
// and the check also keeps the index from becoming -1.
void Recorder::OnStreamAdd(const velartc::StreamInfo& stream) {
  // The value: profile count, then the last profile's fps.
  int fps =
      stream.profileCount > 0 ? static_cast<int>(stream.profiles[stream.profileCount - 1].fps) : 0;
  Add("StreamAdd", stream.userId, stream.profileCount * 100 + fps);
}

// Copies the samples into a SeenFrame before taking the lock, so only the push is guarded. The Y
// plane must hold at least 16 bytes and the U and V planes one each. A null uid is stored as
// "(null)", unlike events, where it becomes empty.
bool Recorder::OnVideoFrame(const char* uid, velartc::VideoFrame* frame) {
  if (closed_)
    late_++;
  SeenFrame f;
  f.uid = uid ? uid : "(null)";
  f.width = frame->width;
  f.height = frame->height;
  f.yStride = frame->yStride;
  f.uStride = frame->uStride;
  f.renderTimeMs = frame->renderTimeMs;
  f.firstRow.assign(frame->yBuffer, frame->yBuffer + 16);
  // Reads the first four Y bytes as a little-endian number: 1, 2, 0, 0 gives 1 + 2 * 256 = 513.
  for (int i = 0; i < 4; ++i)
    f.sequence |= static_cast<uint32_t>(frame->yBuffer[i]) << (8 * i);
  f.u00 = frame->uBuffer[0];
  f.v00 = frame->vBuffer[0];
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.push_back(std::move(f));
  changed_.notify_all();
  return true;
}

// Calls twice: first without a buffer to learn the length, then with one extra byte for the
// terminator, which the final resize cuts off again.
std::string CallLogOf(velartc::IVelaRtcEngine* engine) {
  int n = VelaLoopback_CallLog(engine, nullptr, 0);
  std::string text(n + 1, '\0');
  VelaLoopback_CallLog(engine, text.data(), n + 1);
  text.resize(n);
  return text;
}

size_t CallCountOf(velartc::IVelaRtcEngine* engine, const std::string& op) {
  const std::string log = CallLogOf(engine);
  // The closing quote is part of the search text, so an op whose name merely starts with |op| is
  // not counted.
  const std::string entry = "\"op\":\"" + op + "\"";
  size_t count = 0;
  for (size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1))
    ++count;
  return count;
}

// The tone is 440 Hz whatever the sample rate, with the same sample in each channel. At 48000 Hz,
// 2 channels and 20 ms there are 960 frames and 3840 data bytes.
void WriteWav(const std::string& path, int rate, int channels, int ms) {
  // Widened to 64 bits because 48000 * 60000, one minute, already exceeds a 32-bit int.
  const uint32_t frames = static_cast<uint32_t>(static_cast<int64_t>(rate) * ms / 1000);
  const uint32_t dataBytes = frames * channels * 2;
  std::string out;
  // Appends the bytes in host order, which matches WAV's little-endian fields only on a
  // little-endian machine.
  auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: a 44-byte header minus 8 is 36.
  u32(36 + dataBytes);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  out += "data";
  u32(dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    for (int c = 0; c < channels; ++c)
      u16(static_cast<uint16_t>(v));
  }
  std::ofstream(path, std::ios::binary) << out;
}

EngineEnv::EngineEnv() {
  // The process id separates test processes running at once, and the counter separates
  // environments within one process, giving names such as "t1234_1".
  static std::atomic<int> counter{0};
  nameSpace_ = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  env_.Set("VELA_LB_NS", nameSpace_);
  // Cleared so that settings from the outer shell cannot change how a test behaves; a test that
  // needs one sets it through env() afterwards.
  env_.Unset("VELA_LB_VIDEO");
  env_.Unset("VELA_LB_FPS");
  env_.Unset("VELA_LB_SIZE");
  env_.Unset("VELA_LB_DEVICES");
  env_.Unset("VELA_LB_STRIDE_PAD");
  env_.Unset("VELA_LB_MONITOR_S");
}

// The body runs before the members are destroyed, so home_ and env_ still exist while the rooms
// are removed.
EngineEnv::~EngineEnv() {
  RemoveRoomsOf(nameSpace_);
}

Peer::Peer(const std::vector<std::string>& args) {
  const char* bin = std::getenv("TUTORLY_BIN_DIR");
  std::string program = std::string(bin ? bin : ".") + "/vela-peer";
  outPath_ = dir_.Path("peer.out");
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of |all|, which must neither grow nor go away before
  // posix_spawn returns. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // A failed spawn leaves pid_ at -1, which makes started() false and turns Wait and Kill into
  // no-ops.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Peer::~Peer() {
  Kill();
}

// Polls every 10 ms, at least once even with a zero timeout. Death by signal is reported as 128
// plus its number, so SIGKILL gives 137. A peer that never started or was already reaped gives -1
// at once, and after a timeout the process keeps running.
int Peer::Wait(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (pid_ > 0 && !reaped_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Blocks until the process is reaped, so no zombie remains. The early return matters: once reaped,
// the pid may belong to another process.
void Peer::Kill() {
  if (pid_ <= 0 || reaped_)
    return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

std::string Peer::Output() const {
  return testsupport::ReadFile(outPath_);
}

// Rereads the whole file on each round, so it sees only what the peer has flushed. It does not
// notice the peer's exit and then waits out the timeout.
bool Peer::WaitOutput(const std::string& text, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int RoomsInNamespace(int mode) {
  const char* name_space = std::getenv("VELA_LB_NS");
  // The trailing underscore keeps "t1234_1" from also matching rooms of "t1234_12"; the one after
  // the mode does the same for modes 1 and 10.
  std::string prefix = "vlb_" + std::string(name_space ? name_space : "") + "_";
  if (mode >= 0)
    prefix += std::to_string(mode) + "_";
  int count = 0;
  // When the folder cannot be opened the count stays 0, the same result as having no rooms.
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* entry = readdir(dir))
      count += std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0;
    closedir(dir);
  }
  return count;
}

}  // namespace velatest
