/*
 * Reads each switch from the environment afresh on every call, with nothing cached, and turns bad
 * or missing text into a default. An unset variable and an empty one look the same.
 */
#include "platform/tarn/src/test_switches.h"

#include <cstdlib>
#include <sstream>

namespace tarn {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

double TimeScale() {
  std::string text = Env("TARN_TIME_SCALE");
  if (text.empty())
    return 1.0;
  char* end = nullptr;
  double scale = std::strtod(text.c_str(), &end);
  // Written as a negation so that NaN also falls back to 1.
  if (end == text.c_str() || !(scale > 0))
    return 1.0;
  if (scale < 0.01)
    return 0.01;
  return scale > 1000 ? 1000 : scale;
}

bool ShouldFail(FailPoint point) {
  // Indexed by FailPoint, so the order must match the enum.
  static const char* const kNames[] = {"init", "capture", "record", "playout"};
  std::stringstream list(Env("TARN_FAIL"));
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item == kNames[static_cast<int>(point)])
      return true;
  }
  return false;
}

MicSignal MicSignalSetting() {
  std::string text = Env("TARN_FAKE_MIC");
  if (text == "sine")
    return MicSignal::kSine;
  if (text == "square")
    return MicSignal::kSquare;
  return MicSignal::kSilence;
}

std::string ExtraDevicesSetting() {
  return Env("TARN_EXTRA_DEVICES");
}

std::string PlayoutFileSetting() {
  return Env("TARN_PLAYOUT_FILE");
}

}  // namespace tarn
