// Writes arbitrary bytes to a file and plays it as a WAV file named for audio mixing:
// WavReader opens it, reads it all a block at a time and seeks in it, and AudioMixer turns
// it into 10 ms frames. A file that opens has a format the reader takes and no more frames
// than the file holds; reading gives each of them once, and a seek goes no further than
// the end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/velaengine/src/audio_mixer.h"
#include "platform/velaengine/src/wav_reader.h"

namespace {

std::string WavPath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/wav_fuzzer_" + std::to_string(getpid()) +
         ".wav";
}

void CheckReader(const std::string& path, size_t file_size) {
  vela::WavReader reader;
  if (!reader.Open(path))
    return;
  const uint64_t frames = reader.frames();
  if (reader.rate() < 8000 || reader.rate() > 192000 || reader.channels() < 1 ||
      reader.channels() > 8 || frames == 0 || frames * 2 * reader.channels() > file_size ||
      reader.position() != 0)
    std::abort();
  std::vector<int16_t> block(1000);
  uint64_t total = 0;
  for (;;) {
    const size_t read = reader.ReadMono(block.data(), block.size());
    if (read > block.size())
      std::abort();
    if (read == 0)
      break;
    total += read;
  }
  if (total != frames || reader.position() != frames)
    std::abort();
  if (reader.Seek(frames + 1) || !reader.Seek(frames) || reader.ReadMono(block.data(), 1) != 0)
    std::abort();
  if (!reader.Seek(frames / 2) || reader.ReadMono(block.data(), block.size()) !=
                                      std::min<uint64_t>(block.size(), frames - frames / 2))
    std::abort();
}

void CheckMixer(const std::string& path) {
  vela::AudioMixer mixer;
  if (mixer.Start(path, false, false, 2) != 0)
    return;
  // The duration is whole milliseconds, rounded down: two more are past the end.
  const int duration = mixer.DurationMs();
  if (duration < 0 || mixer.SetPositionMs(duration + 2) != -2 || mixer.SetPositionMs(-1) != -2)
    std::abort();
  vela::AudioMixer::Frame frame;
  bool finished = false;
  for (int i = 0; i < 20 && !finished; ++i) {
    if (!mixer.Next(&frame, &finished))
      std::abort();
    if (mixer.playing() == finished || (!finished && mixer.PositionMs() > duration))
      std::abort();
  }
  if (!finished && (mixer.SetPositionMs(duration / 2) != 0 || !mixer.Next(&frame, &finished)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = WavPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    std::abort();
  if (size && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);
  CheckReader(path, size);
  CheckMixer(path);
  std::remove(path.c_str());
  return 0;
}
