// liborrery.so's exports as its callers use them. The first test must run before any
// orrery_hand_init in this process.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orrery/include/orrery_api.h"
#include "orrery/tests/i420_frames.h"

namespace {

using orrery::testing::SquareFrame;

std::string ModelDir() {
  const char* dir = std::getenv("GLINT_MODEL_DIR");
  return dir ? dir : "";
}

TEST(OrreryExportsTest, DetectBeforeInitLeavesTheRecordUntouched) {
  const auto frame = SquareFrame(64, 48, 0, 0, 0);
  OrreryHandResult out;
  std::memset(&out, 0xAB, sizeof(out));
  const OrreryHandResult before = out;
  EXPECT_EQ(orrery_hand_detect(0, 64, 48, frame.data(), &out), 0);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
  orrery_hand_destroy();  // nothing to release
}

TEST(OrreryExportsTest, EffectExportsAnswerFixedValues) {
  std::vector<uint8_t> source(64 * 48 * 4, 7), destination(64 * 48 * 4, 9);
  const std::vector<uint8_t> untouched = destination;
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"init", orrery_effect_init(1, 2)},
      {"destroy", orrery_effect_destroy()},
      {"reload", orrery_effect_reload(3)},
      {"openBeauty", orrery_effect_openBeauty(1)},
      {"openWhiteFilter", orrery_effect_openWhiteFilter(1)},
      {"setIntensity", orrery_effect_setIntensity(1, 0.5f)},
      {"process", orrery_effect_process(0, 64, 48, source.data(), destination.data())},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, 0) << c.name;
  EXPECT_EQ(destination, untouched);
  EXPECT_EQ(orrery_effect_is_inited(), 0);
  EXPECT_EQ(orrery_effect_is_enable(), 1);
  EXPECT_EQ(orrery_effect_enable(0), 0);
  EXPECT_EQ(orrery_effect_is_enable(), 0);
  EXPECT_EQ(orrery_effect_enable(1), 0);
  EXPECT_EQ(orrery_effect_is_enable(), 1);
}

// Calls detect with the frame until a hand near (x, y) is reported or `attempts` calls were
// made. Detect answers the latest finished result, possibly that of an earlier frame, so a
// hand anywhere else does not end the wait.
OrreryHandResult DetectUntilHandAt(const std::vector<uint8_t>& frame,
                                   int w,
                                   int h,
                                   int x,
                                   int y,
                                   int attempts) {
  OrreryHandResult out;
  for (int i = 0; i < attempts; ++i) {
    std::memset(&out, 0, sizeof(out));
    EXPECT_EQ(orrery_hand_detect(0, w, h, frame.data(), &out), 0);
    if (out.hand_count > 0 && std::abs(out.entries[0].rect.left - x) <= 16 &&
        std::abs(out.entries[0].rect.top - y) <= 16)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

TEST(OrreryExportsTest, FindsAHandThroughTheWorker) {
  EXPECT_EQ(orrery_hand_init(ModelDir().c_str()), 0);
  const auto frame = SquareFrame(640, 480, 200, 150, 64);
  const OrreryHandResult out = DetectUntilHandAt(frame, 640, 480, 200, 150, 2000);
  ASSERT_EQ(out.hand_count, 1);
  EXPECT_NEAR(out.entries[0].rect.left, 200, 16);
  EXPECT_NEAR(out.entries[0].rect.top, 150, 16);
}

TEST(OrreryExportsTest, FourCallerThreads) {
  EXPECT_EQ(orrery_hand_init(ModelDir().c_str()), 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([t] {
      const int w = t % 2 ? 320 : 640, h = t % 2 ? 240 : 480;
      const auto frame = SquareFrame(w, h, 40 + 10 * t, 40, 64);
      for (int i = 0; i < 40; ++i) {
        OrreryHandResult out;
        std::memset(&out, 0, sizeof(out));
        orrery_hand_detect(0, w, h, frame.data(), &out);
        EXPECT_LE(out.hand_count, 1);
      }
    });
  }
  for (std::thread& thread : callers)
    thread.join();
  orrery_hand_destroy();
  orrery_hand_init(ModelDir().c_str());
  // The models are loaded afresh and find a hand where none was before.
  const auto frame = SquareFrame(640, 480, 500, 150, 64);
  const OrreryHandResult out = DetectUntilHandAt(frame, 640, 480, 500, 150, 2000);
  ASSERT_EQ(out.hand_count, 1);
  EXPECT_NEAR(out.entries[0].rect.left, 500, 16);
  EXPECT_NEAR(out.entries[0].rect.top, 150, 16);
}

}  // namespace
