/*
 * Accumulates squared samples per key and turns them into a smoothed level when an interval is
 * taken. Taking resets the sums but keeps the smoothed value, which feeds the next interval.
 */
#include "platform/velaengine/src/volume_meter.h"

#include <cmath>

namespace vela {

void VolumeMeter::Add(const std::string& uid, const int16_t* samples, int count) {
  Running& r = levels_[uid];
  for (int i = 0; i < count; ++i)
    r.sumSquares += static_cast<double>(samples[i]) * samples[i];
  r.count += static_cast<uint64_t>(count);
}

int VolumeMeter::TakeOne(const std::string& key, int smooth) {
  Running& r = levels_[key];
  const double rms = r.count ? std::sqrt(r.sumSquares / static_cast<double>(r.count)) : 0;
  const double now = std::round(255.0 * rms / 32768.0);
  // The unrounded value is stored, so rounding errors don't build up. With smooth 3, a previous
  // 100 and a current 200 give (300 + 1400) / 10 = 170.
  r.smoothed = (smooth * r.smoothed + (10 - smooth) * now) / 10.0;
  r.sumSquares = 0;
  r.count = 0;
  return static_cast<int>(std::lround(r.smoothed));
}

std::vector<VolumeMeter::Level> VolumeMeter::Take(const std::vector<std::string>& uids,
                                                  int smooth,
                                                  int* total) {
  std::vector<Level> levels;
  for (const std::string& uid : uids)
    levels.push_back(Level{uid, TakeOne(uid, smooth)});
  *total = TakeOne(kTotalKey, smooth);
  // Members no longer asked for are forgotten.
  for (auto it = levels_.begin(); it != levels_.end();) {
    // An erased member loses its smoothing history and starts again from 0.
    bool asked = it->first == kTotalKey;
    for (const std::string& uid : uids)
      asked = asked || it->first == uid;
    it = asked ? std::next(it) : levels_.erase(it);
  }
  return levels;
}

}  // namespace vela
