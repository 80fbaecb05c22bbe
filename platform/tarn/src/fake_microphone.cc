/*
 * Generates the chosen test signal and pushes it to the registered callback from a device thread.
 * The thread copies the signal setting and counts samples from zero at each start, so restarting
 * picks up a new setting and a fresh phase.
 */
#include "platform/tarn/src/fake_microphone.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/tarn/src/pacer.h"
#include "platform/tarn/src/test_switches.h"

namespace tarn {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSineHz = 440.0;
constexpr int kSquarePeriod = kMicRate / 1000;

int16_t SampleAt(MicSignal signal, uint64_t index) {
  switch (signal) {
    case MicSignal::kSilence:
      return 0;
    case MicSignal::kSine:
      return static_cast<int16_t>(std::lround(
          16384.0 * std::sin(2 * kPi * kSineHz * static_cast<double>(index) / kMicRate)));
    case MicSignal::kSquare:
      // A period is 48 samples: indexes 0 to 23 are high, 24 to 47 low.
      return index % kSquarePeriod < kSquarePeriod / 2 ? 32767 : -32767;
  }
  return 0;
}

}  // namespace

void FakeMicrophone::Start() {
  MicSignal signal = MicSignalSetting();
  CallbackGate* gate = &gate_;
  thread_.Start("tarn-microphone", [gate, signal](StopSignal& stop) {
    std::vector<int16_t> chunk(kMicChunkSamples);
    Pacer pacer(std::chrono::milliseconds(10));
    // The running index keeps the phase across chunks, since 480 samples hold 4.4 sine cycles.
    for (uint64_t first = 0; pacer.Next(stop); first += kMicChunkSamples) {
      for (int i = 0; i < kMicChunkSamples; ++i)
        chunk[i] = SampleAt(signal, first + i);
      gate->Invoke([&](IDeviceManagerCallback& cb) {
        cb.OnAudioData(chunk.data(), kMicChunkSamples, kMicRate, 1, 2);
      });
    }
  });
}

bool FakeMicrophone::Stop() {
  return thread_.Stop();
}

}  // namespace tarn
