// Volume indication: the level of each member's audio over an interval, as
// round(255 x RMS / 32768), smoothed across intervals as
// v = (s x v_before + (10 - s) x v_now) / 10.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vela {

class VolumeMeter {
 public:
  struct Level {
    std::string uid;  // "" for the local member
    int volume = 0;   // 0..255
  };

  // Counts |count| samples of |uid|'s audio into the running interval.
  void Add(const std::string& uid, const int16_t* samples, int count);
  // Ends the interval: the smoothed volume of each of |uids| (0 for one without audio),
  // and in *total that of the key "total" kept by AddTotal. |smooth| is 0..10.
  std::vector<Level> Take(const std::vector<std::string>& uids, int smooth, int* total);
  void AddTotal(const int16_t* samples, int count) { Add(kTotalKey, samples, count); }
  void Clear() { levels_.clear(); }

 private:
  static constexpr const char* kTotalKey = "\x01total";  // no uid begins with \x01
  struct Running {
    double sumSquares = 0;
    uint64_t count = 0;
    double smoothed = 0;
  };
  int TakeOne(const std::string& key, int smooth);

  std::map<std::string, Running> levels_;
};

}  // namespace vela
