// The hand SDK's C interface: return codes, model loading, and whole frames through
// HS_DoPredict with the oracle models of the glint_models fixture (GLINT_MODEL_DIR).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orrery/Glint/modules/hand/inc/hand_sdk_api.h"
#include "orrery/Glint/modules/hand/inc/hand_sdk_codes.h"
#include "orrery/Glint/modules/hand/src/hand_sdk.h"
#include "orrery/Glint/modules/private_utils/src/hand_nets.h"
#include "orrery/Glint/tests/synthetic_frames.h"

namespace glint {
namespace hand {
namespace {

using testing::BlackFrame;
using testing::FillSquare;
using testing::Rgb;

std::string ModelPath(int index) {
  const char* dir = std::getenv("GLINT_MODEL_DIR");
  return std::string(dir ? dir : "") + "/" + HandModels()[index].file_name;
}

// A handle with the given model types loaded from the fixture.
struct Handle {
  explicit Handle(std::vector<int> types = {1, 2, 4, 8, 16}) {
    EXPECT_EQ(HS_CreateHandle(&sdk, 0), 0);
    // Model type 1 << i lives in file i.
    for (int type : types) {
      for (int i = 0; i < 5; ++i) {
        if (type == 1 << i) {
          EXPECT_EQ(HS_SetModel(sdk, type, ModelPath(i).c_str()), 0) << type;
        }
      }
    }
  }
  ~Handle() { HS_ReleaseHandle(sdk); }
  HandResult Predict(const cv::Mat& frame, int flags, int orientation = 0, int* code = nullptr) {
    HandResult result;
    std::memset(&result, 0, sizeof(result));
    const int ret =
        HS_DoPredict(sdk, frame.data, 0, frame.cols, frame.rows, static_cast<int>(frame.step[0]),
                     orientation, flags, 0, &result, 0);
    if (code)
      *code = ret;
    else
      EXPECT_EQ(ret, 0);
    return result;
  }
  HandSDK* sdk = nullptr;
};

// |a - b| <= tolerance for each side of a box against a square.
void ExpectBoxNear(const HandRect& r, int x, int y, int size, int tolerance) {
  EXPECT_NEAR(r.left, x, tolerance);
  EXPECT_NEAR(r.top, y, tolerance);
  EXPECT_NEAR(r.right, x + size, tolerance);
  EXPECT_NEAR(r.bottom, y + size, tolerance);
}

TEST(HandSdkApiTest, ReturnCodes) {
  Handle h({1, 2});
  const cv::Mat frame = BlackFrame(64, 48);
  HandResult result{};
  struct Case {
    const char* name;
    HandSDK* handle;
    const void* pixels;
    int format, width, height, stride;
    HandResult* out;
    int expected;
  } cases[] = {
      {"null handle", nullptr, frame.data, 0, 64, 48, 256, &result, HS_E_NULL_HANDLE},
      {"null pixels", h.sdk, nullptr, 0, 64, 48, 256, &result, HS_E_NULL_ARG},
      {"null result", h.sdk, frame.data, 0, 64, 48, 256, nullptr, HS_E_NULL_ARG},
      {"zero width", h.sdk, frame.data, 0, 0, 48, 256, &result, HS_E_ARG},
      {"zero height", h.sdk, frame.data, 0, 64, 0, 256, &result, HS_E_ARG},
      {"zero stride", h.sdk, frame.data, 0, 64, 48, 0, &result, HS_E_ARG},
      {"rows shorter than the width", h.sdk, frame.data, 0, 64, 48, 252, &result, HS_E_ARG},
      {"format 4 cannot be wrapped", h.sdk, frame.data, 4, 64, 48, 256, &result, HS_E_FORMAT},
      {"negative format", h.sdk, frame.data, -1, 64, 48, 256, &result, HS_E_FORMAT},
      {"valid", h.sdk, frame.data, 0, 64, 48, 256, &result, HS_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        HS_DoPredict(c.handle, c.pixels, c.format, c.width, c.height, c.stride, 0, 3, 0, c.out, 0),
        c.expected)
        << c.name;
  }
  EXPECT_EQ(HS_SetModel(nullptr, 1, ModelPath(0).c_str()), HS_E_NULL_HANDLE);
  EXPECT_EQ(HS_SetModel(h.sdk, 3, ModelPath(0).c_str()), HS_E_ARG);
  EXPECT_EQ(HS_SetModel(h.sdk, 32, ModelPath(0).c_str()), HS_E_ARG);
  EXPECT_EQ(HS_ReleaseHandle(nullptr), 0);
}

TEST(HandSdkApiTest, GestureOrKeypointsWithoutTheirModelLeaveTheRecord) {
  Handle h({1, 2});
  const cv::Mat frame = BlackFrame(64, 48);
  for (int flags : {7, 11}) {
    HandResult result;
    std::memset(&result, 0xAB, sizeof(result));
    const HandResult before = result;
    EXPECT_EQ(HS_DoPredict(h.sdk, frame.data, 0, 64, 48, 256, 0, flags, 0, &result, 0),
              HS_E_MODEL_NOT_SET);
    EXPECT_EQ(std::memcmp(&result, &before, sizeof(result)), 0) << flags;
  }
}

TEST(HandSdkApiTest, ModelLoadingCodesAndRepeats) {
  struct Case {
    int type;
    int index;
    int missing_code;
  } cases[] = {{1, 0, HS_E_DETECT_MODEL},
               {2, 1, HS_E_MODEL},
               {4, 2, HS_E_MODEL},
               {8, 3, HS_E_MODEL},
               {16, 4, HS_E_MODEL}};
  for (const Case& c : cases) {
    Handle h(std::vector<int>{});
    EXPECT_EQ(HS_SetModel(h.sdk, c.type, "/nonexistent/model"), c.missing_code) << c.type;
    // The bit records the request even when the load failed.
    EXPECT_NE(h.sdk->loaded_models() & static_cast<uint32_t>(c.type), 0u);
    EXPECT_EQ(HS_SetModel(h.sdk, c.type, ModelPath(c.index).c_str()), 0) << c.type;
    // Loaded once: the second call rebinds and never opens the (missing) file.
    EXPECT_EQ(HS_SetModel(h.sdk, c.type, "/nonexistent/model"), 0) << c.type;
    // A file of another model type is refused by its version text.
    Handle other(std::vector<int>{});
    EXPECT_EQ(HS_SetModel(other.sdk, c.type, ModelPath((c.index + 1) % 5).c_str()), c.missing_code)
        << c.type;
  }
  // A failed gesture load still lets frames ask for gestures; the slot keeps gesture 0.
  Handle h({1, 2});
  EXPECT_EQ(HS_SetModel(h.sdk, 4, "/nonexistent/model"), HS_E_MODEL);
  cv::Mat frame = BlackFrame(640, 480);
  FillSquare(&frame, 200, 150, 96, testing::kFistRed);
  const HandResult r = h.Predict(frame, 7);
  ASSERT_EQ(r.hand_count, 1);
  EXPECT_EQ(r.entries[0].action, 0);
}

TEST(HandSdkScenarioTest, TracksASquareFrameToFrame) {
  Handle h;
  struct Step {
    const char* name;
    int x, y, size;  // size 0: no square
    int count;
    int id;
  } steps[] = {
      {"black", 0, 0, 0, 0, 0},           {"a square appears", 200, 150, 72, 1, 0},
      {"held still", 200, 150, 72, 1, 0}, {"small move keeps the id", 208, 154, 72, 1, 0},
      {"vanishes", 0, 0, 0, 0, 0},        {"reappears with the next id", 300, 200, 72, 1, 1},
  };
  for (const Step& s : steps) {
    cv::Mat frame = BlackFrame(640, 480);
    if (s.size > 0)
      FillSquare(&frame, s.x, s.y, s.size, testing::kWhite);
    const HandResult r = h.Predict(frame, 3);
    ASSERT_EQ(r.hand_count, s.count) << s.name;
    if (s.count == 0) {
      EXPECT_EQ(r.entries[0].action, kNoGestureAction) << s.name;
      EXPECT_EQ(r.entries[0].rect.right, 0) << s.name;
      continue;
    }
    EXPECT_EQ(r.entries[0].id, s.id) << s.name;
    EXPECT_EQ(r.entries[0].action, kNoGestureAction) << s.name;
    EXPECT_GE(r.entries[0].score, 0.85f) << s.name;
    ExpectBoxNear(r.entries[0].rect, s.x, s.y, s.size, 16);
    EXPECT_EQ(r.entries[0].key_points[0].is_detect, 0) << s.name;
    EXPECT_EQ(r.entries[0].segment_width, 0) << s.name;
  }
}

// Runs a square growing by `growth` per frame in the middle of a 320 x 240 frame and returns
// the per-frame (action, seq_action).
std::vector<std::pair<int, int>> Grow(Handle* h,
                                      Rgb colour,
                                      float start,
                                      float growth,
                                      int frames,
                                      int flags) {
  std::vector<std::pair<int, int>> out;
  float size = start;
  for (int i = 0; i < frames; ++i) {
    cv::Mat frame = BlackFrame(320, 240);
    const int s = static_cast<int>(size);
    FillSquare(&frame, 160 - s / 2, 120 - s / 2, s, colour);
    const HandResult r = h->Predict(frame, flags);
    EXPECT_EQ(r.hand_count, 1) << "frame " << i;
    out.emplace_back(r.entries[0].action, r.entries[0].seq_action);
    size *= growth;
  }
  return out;
}

TEST(HandSdkScenarioTest, GesturesAndEvents) {
  using Frames = std::vector<std::pair<int, int>>;
  // A fist reports 1 once it comes close (taller than 0.6 of the frame); the tracked box
  // blends towards its previous place, so the square grows 25 % per frame to make the box
  // grow by more than 15 %.
  {
    Handle h;
    EXPECT_EQ(Grow(&h, testing::kFistRed, 60, 1.25f, 6, 7),
              (Frames{{11, 0}, {11, 0}, {11, 0}, {11, 0}, {11, 0}, {11, 1}}));
  }
  // An open hand growing by more than 15 % reports 4 from its second frame on.
  {
    Handle h;
    EXPECT_EQ(Grow(&h, testing::kOpenGreen, 60, 1.25f, 4, 7),
              (Frames{{5, 0}, {5, 4}, {5, 4}, {5, 4}}));
  }
  {
    Handle h;
    EXPECT_EQ(Grow(&h, testing::kFistRed, 60, 1.0f, 3, 7), (Frames{{11, 0}, {11, 0}, {11, 0}}));
  }
  // Green held, then blue: the fast vote turns to namaste at once and the onset reports 2
  // (only when gestures were requested); the reported gesture needs the slow average at 0.8.
  for (int flags : {7, 3}) {
    Handle h;
    Grow(&h, testing::kOpenGreen, 60, 1.0f, 3, flags);
    const Frames blue = Grow(&h, testing::kNamasteBlue, 60, 1.0f, 7, flags);
    EXPECT_EQ(blue[0].second, flags == 7 ? 2 : 0) << flags;
    EXPECT_EQ(blue[1].second, 0) << flags;
    EXPECT_EQ(blue[6].first, flags == 7 ? 9 : kNoGestureAction) << flags;
  }
}

TEST(HandSdkScenarioTest, OrientationsMapBoxesAndPointsBack) {
  for (int orientation = 0; orientation < 4; ++orientation) {
    Handle h;
    const int x = 180, y = 120, size = 112;
    const int dot_x = 205, dot_y = 150;
    cv::Mat frame = BlackFrame(640, 480);
    FillSquare(&frame, x, y, size, testing::kGrey);
    FillSquare(&frame, dot_x, dot_y, 4, testing::kWhite);
    HandResult r;
    for (int i = 0; i < 3; ++i)
      r = h.Predict(frame, 15, orientation);
    ASSERT_EQ(r.hand_count, 1) << orientation;
    ExpectBoxNear(r.entries[0].rect, x, y, size, 16);
    for (int k = 0; k < kHandKeyPointCount; ++k) {
      EXPECT_EQ(r.entries[0].key_points[k].is_detect, 1);
      EXPECT_NEAR(r.entries[0].key_points[k].x, dot_x + 2, 6) << orientation << " point " << k;
      EXPECT_NEAR(r.entries[0].key_points[k].y, dot_y + 2, 6) << orientation << " point " << k;
    }
  }
}

TEST(HandSdkScenarioTest, MaskIsCarriedWhileTheCropStaysStill) {
  Handle h;
  cv::Mat frame = BlackFrame(320, 240);
  FillSquare(&frame, 100, 60, 96, testing::kWhite);
  HandResult r = h.Predict(frame, 31);
  ASSERT_EQ(r.hand_count, 1);
  EXPECT_EQ(r.entries[0].segment, 0u);
  EXPECT_EQ(r.entries[0].segment_width, 320);
  EXPECT_EQ(r.entries[0].segment_height, 240);
  ASSERT_TRUE(h.sdk->SlotTracker(0)->ran_segmentation());
  const cv::Mat& mask = h.sdk->SlotMask(0);
  ASSERT_EQ(mask.cols, 320);
  ASSERT_EQ(mask.rows, 240);
  EXPECT_EQ(mask.at<uint8_t>(108, 148), 255);
  EXPECT_EQ(mask.at<uint8_t>(5, 5), 0);
  // An unchanged frame: no flow, so the previous mask is carried instead of recomputed.
  r = h.Predict(frame, 31);
  ASSERT_EQ(r.hand_count, 1);
  EXPECT_FALSE(h.sdk->SlotTracker(0)->ran_segmentation());
  EXPECT_EQ(h.sdk->SlotMask(0).at<uint8_t>(108, 148), 255);
}

}  // namespace
}  // namespace hand
}  // namespace glint
