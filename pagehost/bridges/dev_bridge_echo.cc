// The test sound and the echo test of DevBridge: playout of a sound file or of the
// microphone's buffers kEchoDepth late, its pause and resume, its progress and state for the
// page, and the recorded level of every microphone buffer.
#include <cmath>
#include <cstdlib>

#include "base/girder/event_loop.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "pagehost/bridges/dev_bridge.h"
#include "pagehost/bridges/page_function_call.h"
#include "pagehost/files/confined_read.h"

namespace {

constexpr char kTestSoundName[] = "/device_check_voice.pcm";
// Test sounds are raw mono 16-bit PCM at 48 kHz; a larger file than this is refused.
constexpr size_t kMaxSoundBytes = 16u << 20;
constexpr int kSoundRate = 48000;
// The echo replays the microphone this many buffers late.
constexpr size_t kEchoDepth = 50;

}  // namespace

int DevBridge::AudioLevel(const uint8_t* bytes, size_t n) {
  const size_t count = n / 2;
  if (count == 0)
    return 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const int16_t sample = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    sum += std::abs(static_cast<int>(sample));
  }
  const double mean = sum / static_cast<double>(count);
  return mean > 0 ? static_cast<int>(20 * std::log10(mean)) : 0;
}

void DevBridge::PausePlay(bool pause) {
  tarn::IDeviceManager* manager = ReadyManager();
  if (!manager)
    return;
  if (pause)
    manager->PausePlayout();
  else
    manager->ResumePlayout();
  Notify(pause ? "PausedState" : "PlayingState");
}

void DevBridge::StartAudioPlay(const CefV8ValueList& arguments) {
  std::string path;
  if (arguments.size() >= 3 && arguments[0]->IsString() && arguments[1]->IsFunction() &&
      arguments[2]->IsFunction()) {
    path = arguments[0]->GetStringValue().ToString();
    play_progress_callback_ = arguments[1];
    play_state_callback_ = arguments[2];
  }
  if (path.empty())
    path = util::WideToAnsi(util::GetExeDir()) + kTestSoundName;
  // The manager is read once: an uninit on the loop may drop the bridge's pointer at any
  // moment, but tarn keeps the manager object, which then just refuses to play.
  tarn::IDeviceManager* manager = ReadyManager();
  if (ReadyWindowHook())
    ReadyWindowHook()();
  if (!manager || !manager->StartPlayout())
    return;
  CefRefPtr<DevBridge> self(this);
  loop_->Post([self, path] { self->PlayTask(path); });
}

void DevBridge::PlayTask(const std::string& path) {
  play_state_ = kPlaying;
  // Only regular files of the program or download folder, whole and of bounded size: a
  // FIFO or a device would block the loop, a huge file exhaust memory.
  std::string bytes;
  if (!pagehost::ReadConfinedFile(
          path, {util::WideToAnsi(util::GetExeDir()), util::WideToAnsi(util::GetDownloadDir())},
          kMaxSoundBytes, &bytes)) {
    util::DebugPrint("test sound refused: %s", path.c_str());
    return;
  }
  tarn::IDeviceManager* manager = device_manager_.load();
  if (manager)
    manager->PlayPcm(bytes.data(), 1, static_cast<int>(bytes.size() / 2), 2, kSoundRate);
}

void DevBridge::StopPlayTask() {
  tarn::IDeviceManager* manager = device_manager_.load();
  if (!manager)
    return;
  manager->StopPlayout();
  Notify("StoppedState");
}

void DevBridge::StartEchoTask() {
  tarn::IDeviceManager* manager = device_manager_.load();
  if (manager && manager->StartPlayout()) {
    echo_running_ = true;
    play_state_ = kPlaying;
  }
}

void DevBridge::StopEchoTask() {
  {
    std::lock_guard<std::mutex> hold(echo_mutex_);
    echo_queue_.clear();
  }
  echo_running_ = false;
  tarn::IDeviceManager* manager = device_manager_.load();
  if (manager)
    manager->StopPlayout();
}
// ---- tarn callbacks (tarn's threads) ----

void DevBridge::OnAudioData(const void* bytes,
                            int samples,
                            int rate,
                            int channels,
                            int bytesPerSample) {
  const int64_t wanted = static_cast<int64_t>(samples) * bytesPerSample;
  const size_t n = bytes && samples > 0 && bytesPerSample > 0 ? static_cast<size_t>(wanted) : 0;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const int level = AudioLevel(data, n);
  PostEvent("onRecordingAudioVolume",
            [level] { return CefV8ValueList{CefV8Value::CreateInt(level)}; });
  tarn::IDeviceManager* manager = device_manager_.load();
  if (play_state_ != kPlaying || !manager)
    return;
  std::shared_ptr<std::vector<uint8_t>> oldest;
  {
    std::lock_guard<std::mutex> hold(echo_mutex_);
    echo_queue_.push_back(std::make_shared<std::vector<uint8_t>>(data, data + n));
    if (echo_queue_.size() >= kEchoDepth) {
      oldest = echo_queue_.front();
      echo_queue_.pop_front();
    }
  }
  // No sample size means nothing that can be replayed.
  if (oldest && bytesPerSample > 0) {
    manager->PlayPcm(oldest->data(), channels, static_cast<int>(oldest->size() / bytesPerSample),
                     bytesPerSample, rate);
  }
  PostEvent("onPlayingAudioVolume",
            [level] { return CefV8ValueList{CefV8Value::CreateInt(level)}; });
}

void DevBridge::OnPlayProgress(int32_t ms) {
  if (echo_running_)
    return;
  CefRefPtr<DevBridge> self(this);
  if (ms % 1000 == 0) {
    const int seconds = ms / 1000;
    CefPostTask(TID_RENDERER, [self, seconds] {
      if (self->play_progress_callback_) {
        pagehost::CallPageFunction(self->context(), self->play_progress_callback_,
                                   {CefV8Value::CreateInt(seconds), CefV8Value::CreateInt(4)});
      }
    });
  } else if (ms > 4300) {
    PostToLoop([](CefRefPtr<DevBridge> self) { self->StopPlayTask(); });
  }
}
