// SineTone: the loopback microphone's quiet sine, one whole period of it worked out once per
// pitch, so that each 10 ms frame is read from a table rather than computed sample by sample
// (480 sines per frame on the audio thread otherwise). Sample n of a tone of f Hz is
// amplitude x sin(2 pi f n / rate), cut towards zero to 16 bits; f is a whole number of
// hertz, so the samples repeat after rate / gcd(f, rate) of them. One thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vela {

class SineTone {
 public:
  SineTone(int rate, int amplitude) : rate_(rate), amplitude_(amplitude) {}

  // Writes samples |phase| to |phase| + |count| - 1 of the tone of |frequency| Hz (a whole
  // number from 1 to the rate).
  void Fill(int frequency, uint64_t phase, int16_t* out, size_t count);

 private:
  const int rate_;
  const int amplitude_;
  int frequency_ = 0;            // the pitch the table holds, 0 before the first
  std::vector<int16_t> period_;  // one period of that pitch
};

}  // namespace vela
