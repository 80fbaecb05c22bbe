/*
 * Plays sounds on a device thread that consumes 10 ms of the queue per pacer tick and reports the
 * position reached. Start makes a fresh Session that the object and its thread share; Play, Pause
 * and Resume take their own reference to it and then lock it. The member mutex guards just the
 * session pointer, and the session's mutex guards what is inside. Tick returns the due positions
 * and releases its lock before the callback runs.
 */
#include "platform/tarn/src/fake_speaker.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/tarn/src/pacer.h"
#include "platform/tarn/src/test_switches.h"

namespace tarn {
namespace {

constexpr int64_t kTickNs = 10'000'000;
constexpr int32_t kReportEveryMs = 100;
constexpr int64_t kMaxSoundBytes = 64LL << 20;

struct Sound {
  std::vector<uint8_t> bytes;
  int frame_bytes;
  int rate;
  size_t played_frames = 0;

  size_t frames() const { return bytes.size() / frame_bytes; }
};

}  // namespace

struct FakeSpeaker::Session {
  std::mutex mutex;
  std::deque<Sound> queue;
  bool paused = false;
  int64_t position_ns = 0;
  int32_t next_report_ms = kReportEveryMs;
  FILE* dump = nullptr;

  ~Session() {
    // The last holder closes the file, so a thread still inside Tick never writes to a closed one.
    if (dump)
      std::fclose(dump);
  }

  // Plays one tick's worth of sound; returns the positions to report.
  std::vector<int32_t> Tick() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int32_t> reports;
    if (paused)
      return reports;
    int64_t budget_ns = kTickNs;
    while (budget_ns > 0 && !queue.empty()) {
      Sound& sound = queue.front();
      // Rounds up so that a leftover budget still plays a frame: 10 ms at 48000 Hz is 480 frames,
      // at 11025 Hz 110.25 becomes 111.
      size_t wanted = static_cast<size_t>((budget_ns * sound.rate + 999'999'999) / 1'000'000'000);
      size_t frames = std::min(wanted, sound.frames() - sound.played_frames);
      if (dump && frames > 0) {
        std::fwrite(sound.bytes.data() + sound.played_frames * sound.frame_bytes, 1,
                    frames * sound.frame_bytes, dump);
        std::fflush(dump);
      }
      int64_t played_ns = static_cast<int64_t>(frames) * 1'000'000'000 / sound.rate;
      position_ns += played_ns;
      budget_ns -= std::max<int64_t>(played_ns, 1);
      sound.played_frames += frames;
      if (sound.played_frames >= sound.frames())
        queue.pop_front();
    }
    while (position_ns >= int64_t{next_report_ms} * 1'000'000) {
      reports.push_back(next_report_ms);
      next_report_ms += kReportEveryMs;
    }
    return reports;
  }
};

void FakeSpeaker::Start() {
  auto session = std::make_shared<Session>();
  std::string dump_path = PlayoutFileSetting();
  // A file that cannot be opened leaves |dump| null, and playback goes on without it.
  if (!dump_path.empty())
    session->dump = std::fopen(dump_path.c_str(), "ab");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = session;
  }
  CallbackGate* gate = &gate_;
  thread_.Start("tarn-speaker", [gate, session](StopSignal& stop) {
    Pacer pacer{std::chrono::nanoseconds(kTickNs)};
    while (pacer.Next(stop)) {
      for (int32_t ms : session->Tick()) {
        // A callback may have stopped playout, in which case the remaining positions are dropped.
        if (stop.Raised())
          return;
        gate->Invoke([ms](IDeviceManagerCallback& cb) { cb.OnPlayProgress(ms); });
      }
    }
  });
}

bool FakeSpeaker::Stop() {
  {
    // Clearing the pointer first makes Play refuse new sounds while the thread is being stopped.
    std::lock_guard<std::mutex> lock(mutex_);
    session_.reset();
  }
  return thread_.Stop();
}

bool FakeSpeaker::Play(const void* bytes,
                       int channels,
                       int samples,
                       int bytes_per_sample,
                       int rate) {
  if (!bytes || channels < 1 || channels > 8 || samples < 1 || bytes_per_sample < 1 ||
      bytes_per_sample > 4 || rate < 1000 || rate > 384000)
    return false;
  // Widened before multiplying: 8 channels of 0x7fffffff samples at 4 bytes is about 68.7 billion.
  int64_t size = int64_t{channels} * samples * bytes_per_sample;
  if (size > kMaxSoundBytes)
    return false;
  auto session = CurrentSession();
  if (!session)
    return false;
  const uint8_t* begin = static_cast<const uint8_t*>(bytes);
  // The copy is made before the lock is taken, so a large sound does not hold up Tick.
  Sound sound{std::vector<uint8_t>(begin, begin + size), channels * bytes_per_sample, rate};
  std::lock_guard<std::mutex> lock(session->mutex);
  session->queue.push_back(std::move(sound));
  return true;
}

void FakeSpeaker::Pause() {
  if (auto session = CurrentSession()) {
    std::lock_guard<std::mutex> lock(session->mutex);
    session->paused = true;
  }
}

void FakeSpeaker::Resume() {
  if (auto session = CurrentSession()) {
    std::lock_guard<std::mutex> lock(session->mutex);
    session->paused = false;
  }
}

std::shared_ptr<FakeSpeaker::Session> FakeSpeaker::CurrentSession() {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

}  // namespace tarn
