// The environment switches that drive the fake devices in tests:
//   TARN_TIME_SCALE  how much faster than real time the device clocks run (default 1);
//   TARN_FAIL        comma-separated operations that fail: init, capture, record, playout;
//   TARN_FAKE_MIC    what the microphone hears: silence (default), sine or square;
//   TARN_EXTRA_DEVICES  more list entries after the fake devices, "kind:id=name" separated
//                    by ";" (kind camera, microphone or speaker); names may repeat ids;
//   TARN_PLAYOUT_FILE  a file that receives every byte the speaker plays.
// They are read when the operation they affect runs, so a test may change them between calls.
#pragma once

#include <string>

namespace tarn {

enum class FailPoint { kInit, kCapture, kRecord, kPlayout };
enum class MicSignal { kSilence, kSine, kSquare };

double TimeScale();  // clamped to 0.01 .. 1000
bool ShouldFail(FailPoint point);
MicSignal MicSignalSetting();
std::string ExtraDevicesSetting();
std::string PlayoutFileSetting();

}  // namespace tarn
