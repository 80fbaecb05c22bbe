// bench_velaengine: 640x360 I420 frames between two processes through the loopback
// engine, beside a raw boost message_queue moving the same bytes in the same run.
// Each pass runs paced (30 fps, as a camera) and unpaced (as fast as the sender can):
// it prints delivered frames per second and the latency from the sender's hand-over to
// the receiver's callback (median and 99th percentile, CLOCK_MONOTONIC, shared by both
// processes). Frames carry their send time in bytes 16-23 of the first Y row.
// The audio row runs the receiving engine twice in one run, beside a sender with its
// camera and microphone on: with audio off, then with audio, volume indication every
// 200 ms and a WAV mixing. It prints the receiving process's CPU for both and the
// latency from the sender's recording hand-over to the receiver's remote playback frame.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velartc/vela_engine.h"
#include "velartc/vela_loopback.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

int64_t MonoNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Stamp(uint8_t* y, uint32_t seq) {
  int64_t now = MonoNs();
  std::memcpy(y, &seq, 4);
  std::memcpy(y + 16, &now, 8);
}

int64_t StampOf(const uint8_t* y) {
  int64_t sent;
  std::memcpy(&sent, y + 16, 8);
  return sent;
}

struct Figures {
  double fps = 0;
  double medianMs = 0;
  double p99Ms = 0;
  size_t frames = 0;
};

Figures Summarize(std::vector<int64_t> latenciesNs, double seconds) {
  Figures f;
  f.frames = latenciesNs.size();
  f.fps = latenciesNs.size() / seconds;
  if (latenciesNs.empty())
    return f;
  std::sort(latenciesNs.begin(), latenciesNs.end());
  f.medianMs = latenciesNs[latenciesNs.size() / 2] / 1e6;
  f.p99Ms = latenciesNs[std::min(latenciesNs.size() - 1, latenciesNs.size() * 99 / 100)] / 1e6;
  return f;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-34s %8.1f frames/s   latency median %6.2f ms   p99 %6.2f ms   (%zu frames)\n",
              what, f.fps, f.medianMs, f.p99Ms, f.frames);
}

// Sends frames for |seconds|: every 1000/fps ms, or back to back when fps is 0.
template <typename SendFn>
void SendFrames(double seconds, int fps, SendFn send) {
  std::vector<uint8_t> frame(kFrameBytes, 128);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (uint32_t seq = 1; std::chrono::steady_clock::now() < end; ++seq) {
    if (fps > 0)
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * seq / fps));
    Stamp(frame.data(), seq);
    send(frame.data());
  }
}

// ---- The loopback engine ----

class Receiver : public velartc::IVelaRtcEngineEventHandler, public velartc::IVideoFrameObserver {
 public:
  bool OnVideoFrame(const char* uid, velartc::VideoFrame* frame) override {
    if (!uid || std::strcmp(uid, "sender") != 0)
      return true;
    const int64_t now = MonoNs();
    std::lock_guard<std::mutex> lock(mutex);
    if (collecting)
      latencies.push_back(now - StampOf(frame->yBuffer));
    return true;
  }
  bool IsFrameWanted(const char*, int) override { return true; }
  void OnUserJoined(const char*, int) override { joined = true; }

  std::mutex mutex;
  bool collecting = false;
  std::vector<int64_t> latencies;
  std::atomic<bool> joined{false};
};

void EngineSender(const std::string& channel, double seconds, int fps) {
  velartc::IVelaRtcEngineEventHandler handler;
  velartc::IVelaRtcEngine* engine = CreateVelaRtcEngine("bench", &handler);
  engine->configureEngine("", channel.c_str(), "sender", "", 0, 1);
  engine->enableVideo();
  engine->enableLocalVideo(false);  // only the pushed frames are published
  engine->joinChannel("");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the receiver sees us
  std::vector<uint8_t> planes;
  SendFrames(seconds, fps, [&](const uint8_t* data) {
    velartc::VideoFrame frame = {0,
                                 kWidth,
                                 kHeight,
                                 kWidth,
                                 kWidth / 2,
                                 kWidth / 2,
                                 const_cast<uint8_t*>(data),
                                 const_cast<uint8_t*>(data) + kWidth * kHeight,
                                 const_cast<uint8_t*>(data) + kWidth * kHeight * 5 / 4,
                                 0,
                                 0};
    VelaLoopback_PushLocalFrame(engine, &frame);
  });
  engine->leaveChannel();
  DestroyVelaRtcEngine(engine);
}

Figures RunEngine(double seconds, int fps) {
  const std::string channel = "bench" + std::to_string(getpid()) + "_" + std::to_string(fps);
  pid_t child = fork();
  if (child == 0) {
    EngineSender(channel, seconds, fps);
    _exit(0);
  }
  Receiver receiver;
  velartc::IVelaRtcEngine* engine = CreateVelaRtcEngine("bench", &receiver);
  engine->configureEngine("", channel.c_str(), "viewer", "", 0, 1);
  VelaRegisterVideoFrameObserver(engine, &receiver);
  engine->enableVideo();
  engine->enableLocalVideo(false);
  engine->joinChannel("");
  while (!receiver.joined)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard<std::mutex> lock(receiver.mutex);
    receiver.collecting = true;
  }
  waitpid(child, nullptr, 0);
  std::vector<int64_t> latencies;
  {
    std::lock_guard<std::mutex> lock(receiver.mutex);
    receiver.collecting = false;
    latencies = receiver.latencies;
  }
  engine->leaveChannel();
  DestroyVelaRtcEngine(engine);
  return Summarize(latencies, seconds);
}

// ---- Audio: the receiver's CPU with and without audio, and the audio latency ----

int64_t ProcessCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Maps the sender's renderTimeMs to CLOCK_MONOTONIC: the earliest hand-over of each
// recorded frame gives the offset (renderTimeMs counts whole ms from its engine's start).
class RecordClock : public velartc::IAudioFrameObserver {
 public:
  bool OnRecordAudioFrame(velartc::AudioFrame& frame) override {
    const int64_t offset = MonoNs() - frame.renderTimeMs * 1000000;
    int64_t seen = offsetNs.load();
    while ((seen == 0 || offset < seen) && !offsetNs.compare_exchange_weak(seen, offset)) {
    }
    return true;
  }
  bool OnPlaybackAudioFrame(velartc::AudioFrame&) override { return true; }
  bool OnPlaybackAudioFrameBeforeMixing(const char*, velartc::AudioFrame&) override { return true; }
  bool OnMixedAudioFrame(velartc::AudioFrame&) override { return true; }
  std::atomic<int64_t> offsetNs{0};
};

class AudioReceiver : public Receiver, public velartc::IAudioFrameObserver {
 public:
  bool OnRecordAudioFrame(velartc::AudioFrame&) override { return true; }
  bool OnPlaybackAudioFrame(velartc::AudioFrame&) override { return true; }
  bool OnPlaybackAudioFrameBeforeMixing(const char* uid, velartc::AudioFrame& frame) override {
    if (!uid || std::strcmp(uid, "sender") != 0)
      return true;
    const int64_t now = MonoNs();
    std::lock_guard<std::mutex> lock(mutex);
    if (collecting)
      heard.emplace_back(now, frame.renderTimeMs);
    return true;
  }
  bool OnMixedAudioFrame(velartc::AudioFrame&) override { return true; }
  std::vector<std::pair<int64_t, int64_t>> heard;  // (CLOCK_MONOTONIC ns, renderTimeMs)
};

// A 48 kHz stereo WAV of |seconds| seconds: a tone to mix.
std::string WriteTone(double seconds) {
  const std::string path = "/tmp/bench_velaengine_" + std::to_string(getpid()) + ".wav";
  const uint32_t frames = static_cast<uint32_t>(48000 * seconds);
  const uint32_t bytes = frames * 4;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return std::string();
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330.0 * i / 48000));
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v));
  }
  std::fclose(f);
  return path;
}

struct AudioFigures {
  double cpuPercent = 0;  // of one core
  Figures latency;
};

// The sender: camera (pattern, 15 fps) and microphone on, for |seconds|; then it writes
// its recording clock's offset to |out|.
void AudioSender(const std::string& channel, double seconds, int out) {
  velartc::IVelaRtcEngineEventHandler handler;
  RecordClock clock;
  velartc::IVelaRtcEngine* engine = CreateVelaRtcEngine("bench", &handler);
  engine->configureEngine("", channel.c_str(), "sender", "", 0, 1);
  VelaRegisterAudioFrameObserver(engine, &clock);
  engine->enableVideo();
  engine->joinChannel("");
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.5));
  const int64_t offset = clock.offsetNs.load();
  if (write(out, &offset, sizeof(offset)) != sizeof(offset))
    std::perror("bench: offset");
  engine->leaveChannel();
  DestroyVelaRtcEngine(engine);
}

AudioFigures RunAudio(double seconds, bool audio, const std::string& wav) {
  const std::string channel = "bencha" + std::to_string(getpid()) + "_" + std::to_string(audio);
  int fds[2];
  if (pipe(fds) != 0)
    return AudioFigures();
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    AudioSender(channel, seconds, fds[1]);
    _exit(0);
  }
  close(fds[1]);
  AudioReceiver receiver;
  velartc::IVelaRtcEngine* engine = CreateVelaRtcEngine("bench", &receiver);
  engine->configureEngine("", channel.c_str(), "viewer", "", 0, 1);
  VelaRegisterVideoFrameObserver(engine, &receiver);
  VelaRegisterAudioFrameObserver(engine, &receiver);
  engine->enableVideo();
  engine->enableLocalVideo(false);
  if (audio) {
    engine->enableAudioVolumeIndication(200, 3);
    engine->startAudioMixing(wav.c_str(), false, false, -1);
  } else {
    engine->disableAudio();
  }
  engine->joinChannel("");
  while (!receiver.joined)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // frames flow
  {
    std::lock_guard<std::mutex> lock(receiver.mutex);
    receiver.collecting = true;
  }
  const int64_t cpuStart = ProcessCpuNs();
  const int64_t wallStart = MonoNs();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  AudioFigures figures;
  figures.cpuPercent =
      100.0 * static_cast<double>(ProcessCpuNs() - cpuStart) / (MonoNs() - wallStart);
  std::vector<std::pair<int64_t, int64_t>> heard;
  {
    std::lock_guard<std::mutex> lock(receiver.mutex);
    receiver.collecting = false;
    heard = receiver.heard;
  }
  int64_t offset = 0;
  if (read(fds[0], &offset, sizeof(offset)) != sizeof(offset))
    offset = 0;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  engine->leaveChannel();
  DestroyVelaRtcEngine(engine);
  std::vector<int64_t> latencies;
  for (const auto& [receivedNs, renderTimeMs] : heard)
    latencies.push_back(receivedNs - (offset + renderTimeMs * 1000000));
  figures.latency = Summarize(latencies, seconds);
  return figures;
}

// ---- A raw message queue: timed receive of 100 ms, one message per frame ----

Figures RunQueue(double seconds, int fps) {
  namespace bip = boost::interprocess;
  const std::string name = "vlb_bench_q" + std::to_string(getpid());
  bip::message_queue::remove(name.c_str());
  bip::message_queue queue(bip::create_only, name.c_str(), 4, kFrameBytes);
  pid_t child = fork();
  if (child == 0) {
    bip::message_queue out(bip::open_only, name.c_str());
    SendFrames(seconds, fps, [&](const uint8_t* data) { out.send(data, kFrameBytes, 0); });
    out.send("", 0, 0);  // end
    _exit(0);
  }
  std::vector<uint8_t> buffer(kFrameBytes);
  std::vector<int64_t> latencies;
  for (;;) {
    size_t received = 0;
    unsigned int priority = 0;
    auto deadline =
        boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(100);
    if (!queue.timed_receive(buffer.data(), buffer.size(), received, priority, deadline))
      continue;
    if (received == 0)
      break;
    latencies.push_back(MonoNs() - StampOf(buffer.data()));
  }
  waitpid(child, nullptr, 0);
  bip::message_queue::remove(name.c_str());
  return Summarize(latencies, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  if (seconds <= 0)
    seconds = 5.0;
  std::printf("640x360 I420 (%zu bytes a frame) between two processes, %.1f s a pass\n",
              kFrameBytes, seconds);
  Print("loopback engine, paced 30 fps", RunEngine(seconds, 30));
  Print("raw message_queue, paced 30 fps", RunQueue(seconds, 30));
  Print("loopback engine, unpaced", RunEngine(seconds, 0));
  Print("raw message_queue, unpaced", RunQueue(seconds, 0));

  // Audio: 10 s a pass, whatever the video passes took.
  const double audioSeconds = std::max(seconds, 10.0);
  const std::string wav = WriteTone(3.0);
  const AudioFigures off = RunAudio(audioSeconds, false, wav);
  const AudioFigures on = RunAudio(audioSeconds, true, wav);
  std::remove(wav.c_str());
  std::printf(
      "\nreceiving engine beside a sender with camera (640x360, 15 fps) and microphone, "
      "%.1f s a pass\n",
      audioSeconds);
  std::printf("%-34s CPU %6.2f %% of a core\n", "audio off", off.cpuPercent);
  std::printf("%-34s CPU %6.2f %% of a core   (%.2fx audio off)\n",
              "audio + volume 200 ms + mixing", on.cpuPercent,
              off.cpuPercent > 0 ? on.cpuPercent / off.cpuPercent : 0.0);
  std::printf("%-34s %8.1f frames/s   latency median %6.2f ms   p99 %6.2f ms   (%zu frames)\n",
              "record to remote playback", on.latency.fps, on.latency.medianMs, on.latency.p99Ms,
              on.latency.frames);
  return 0;
}
