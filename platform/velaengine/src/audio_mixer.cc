/*
 * Plays a WAV file as 10 ms frames, resampling it by linear interpolation and applying one volume
 * for the recording and another for local playback. Start installs an opened reader, then Next
 * pulls source samples block by block through NextSourceSample until the last cycle runs out and
 * drops the reader. A non-null reader_ is what counts as playing. mutex_ guards the state that the
 * callers share with the audio thread.
 */
#include "platform/velaengine/src/audio_mixer.h"

#include <algorithm>

namespace vela {
namespace {

constexpr size_t kBlockFrames = 4096;

// With a volume of at most 100 the result stays within 16 bits: 3000 at 50 gives 1500.
int16_t Scaled(int sample, int volume) {
  return static_cast<int16_t>(sample * volume / 100);
}

}  // namespace

// Needs mutex_ held. It does not move the reader, which must already stand at the frame to play
// from.
void AudioMixer::Reset() {
  fraction_ = 2;  // the first output sample is the first source sample
  previous_ = 0;
  current_ = 0;
  ended_ = false;
  block_.clear();
  blockAt_ = 0;
}

int AudioMixer::Start(const std::string& path, bool loopback, bool replace, int cycle) {
  auto reader = std::make_unique<WavReader>();
  // Opened before the lock is taken, so slow file access does not hold up Next and a failed start
  // leaves the current file playing.
  if (path.empty() || !reader->Open(path))
    return -2;
  std::lock_guard<std::mutex> lock(mutex_);
  reader_ = std::move(reader);
  loopback_ = loopback;
  replace_ = replace;
  paused_ = false;
  // Counts the rewinds still to come: a cycle of 3 gives 2, while 1, 0 and -5 give 0.
  cyclesLeft_ = cycle == -1 ? -1 : (cycle > 1 ? cycle - 1 : 0);
  // Source samples per output sample: 44100 Hz gives 0.91875, or 441 source samples for 480 output
  // ones.
  step_ = static_cast<double>(reader_->rate()) / kAudioRate;
  Reset();
  return 0;
}

int AudioMixer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reader_)
    return -1;
  reader_.reset();
  return 0;
}

bool AudioMixer::playing() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reader_ != nullptr;
}

int AudioMixer::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reader_ || paused_)
    return -1;
  paused_ = true;
  return 0;
}

int AudioMixer::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reader_ || !paused_)
    return -1;
  paused_ = false;
  return 0;
}

int AudioMixer::DurationMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reader_)
    return -1;
  return static_cast<int>(reader_->frames() * 1000 / reader_->rate());
}

int AudioMixer::PositionMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reader_)
    return -1;
  // The file's position less what is read ahead into the block.
  const uint64_t played = reader_->position() - (block_.size() - blockAt_);
  return static_cast<int>(played * 1000 / reader_->rate());
}

int AudioMixer::SetPositionMs(int positionMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reader_)
    return -1;
  const uint64_t frame = static_cast<uint64_t>(positionMs) * reader_->rate() / 1000;
  // A negative position has wrapped to a huge unsigned frame above, so its sign is tested too. The
  // exact end of the file is accepted.
  if (positionMs < 0 || frame > reader_->frames())
    return -2;
  if (!reader_->Seek(frame))
    return -2;
  Reset();
  return 0;
}

int AudioMixer::SetVolumes(int volume, bool playout, bool publish) {
  if (volume < 0 || volume > 100)
    return -2;
  std::lock_guard<std::mutex> lock(mutex_);
  if (playout)
    playoutVolume_ = volume;
  if (publish)
    publishVolume_ = volume;
  return 0;
}

int AudioMixer::SetVolume(int volume) {
  return SetVolumes(volume, true, true);
}

int AudioMixer::SetPlayoutVolume(int volume) {
  return SetVolumes(volume, true, false);
}

int AudioMixer::SetPublishVolume(int volume) {
  return SetVolumes(volume, false, true);
}

bool AudioMixer::NextSourceSample(int16_t* sample) {
  if (blockAt_ == block_.size()) {
    block_.resize(kBlockFrames);
    size_t read = reader_->ReadMono(block_.data(), kBlockFrames);
    // A cycle count of -1 passes this test but is not decremented, so it rewinds for ever. If the
    // read after a rewind is empty too, the file ends instead of spinning.
    if (read == 0 && cyclesLeft_ != 0 && reader_->Seek(0)) {
      if (cyclesLeft_ > 0)
        cyclesLeft_--;
      read = reader_->ReadMono(block_.data(), kBlockFrames);
    }
    block_.resize(read);
    blockAt_ = 0;
    if (read == 0)
      return false;
  }
  *sample = block_[blockAt_++];
  return true;
}

bool AudioMixer::Next(Frame* out, bool* finished) {
  *finished = false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reader_ || paused_)
    return false;
  for (int i = 0; i < kAudioFrameSamples; ++i) {
    // Linear interpolation between the source samples around the output position.
    while (fraction_ >= 1 && !ended_) {
      previous_ = current_;
      if (!NextSourceSample(&current_)) {
        ended_ = true;
        current_ = 0;
      }
      fraction_ -= 1;
    }
    const int sample =
        ended_ ? 0 : static_cast<int>(previous_ + (current_ - previous_) * fraction_);
    fraction_ += step_;
    out->publish[i] = loopback_ ? 0 : Scaled(sample, publishVolume_);
    out->playout[i] = Scaled(sample, playoutVolume_);
  }
  out->replace = replace_;
  if (ended_) {
    // Dropped under the lock, so the next call returns false and the end is reported once.
    reader_.reset();
    *finished = true;
  }
  return true;
}

}  // namespace vela
