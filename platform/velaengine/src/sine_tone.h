// The microphone's tone: a sine of a whole number of hertz at the engine's audio rate.
// One period of samples is computed when the pitch is set and then read in a ring, so a
// 10 ms frame costs a copy rather than a sine per sample.
#pragma once

#include <cstdint>
#include <vector>

namespace vela {

class SineTone {
 public:
  // Writes the next |count| samples of a sine of |hertz| (1..rate/2) and |amplitude|:
  // sample n of the stream is amplitude x sin(2 pi x hertz x n / rate), truncated. A new
  // pitch goes on from the stream's position.
  void Fill(int hertz, int amplitude, int16_t* out, int count);

 private:
  void Build(int hertz, int amplitude);

  int hertz_ = 0;
  int amplitude_ = 0;
  uint64_t position_ = 0;        // samples written since the start
  std::vector<int16_t> period_;  // one whole period at the current pitch
};

}  // namespace vela
