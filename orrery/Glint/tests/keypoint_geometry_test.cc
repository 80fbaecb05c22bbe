// Key-point geometry: the widened crop, back-mapping per orientation, smoothing, rotation.
#include <vector>

#include <gtest/gtest.h>

#include "orrery/Glint/modules/hand/src/keypoint_geometry.h"

namespace glint {
namespace hand {
namespace {

TEST(KeypointGeometryTest, ExpandedCropBox) {
  struct Case {
    BoxI box;
    bool ok;
    BoxI expected;
  } cases[] = {
      {{100, 100, 100, 100}, true, {92, 92, 114, 114}},  // 100 x 1.15 truncates to 114
      {{0, 0, 100, 100}, true, {0, 0, 114, 114}},        // corner clamped to 0
      {{600, 400, 100, 100}, true, {592, 392, 47, 87}},  // cut one short of the far edges
      {{700, 100, 50, 50}, false, {}},
      {{100, 100, 0, 50}, false, {}},
  };
  for (const Case& c : cases) {
    BoxI out;
    ASSERT_EQ(ExpandedCropBox(c.box, 640, 480, &out), c.ok) << c.box.x;
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << out.x << "," << out.y << "," << out.width << "," << out.height;
    }
  }
}

TEST(KeypointGeometryTest, HeatmapPointPerOrientation) {
  struct Case {
    int orientation;
    PointF expected;
  } cases[] = {
      {0, {75, 150}}, {1, {25, 150}}, {2, {25, 50}}, {3, {75, 150}}, {99, {75, 150}},
  };
  for (const Case& c : cases) {
    const PointF p = MapHeatmapPoint(0.25f, 0.75f, 100, 200, c.orientation);
    EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.orientation;
    EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.orientation;
  }
}

TEST(KeypointGeometryTest, SmoothKeypoints) {
  struct Case {
    const char* name;
    float shift;
    float size;
    float moved;         // how far an ordinary point ends up from where it was
    float moved_exempt;  // points 1 and 21
  } cases[] = {
      // 10 px against a hand of 100 follows fully in the first blend; the hand moves as a
      // whole (variance 0.75), so the second blend keeps 0.4 of the old position.
      {"fast move", 10, 100, 6, 10},
      // 1 px: (1/100 x 32)^3 = 0.032768 of the move; still hand, second blend keeps 0.7.
      {"jitter", 1, 100, 0.032768f * 0.3f, 0.032768f},
      {"no move", 0, 100, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<PointF> previous(22);
    std::vector<PointF> current(22);
    for (int i = 0; i < 22; ++i) {
      previous[i] = {10.0f * i, 5.0f * i};
      current[i] = {10.0f * i + c.shift, 5.0f * i};
    }
    SmoothKeypoints(&current, &previous, c.size);
    for (int i = 0; i < 22; ++i) {
      const float expected = (i == 1 || i == 21) ? c.moved_exempt : c.moved;
      EXPECT_NEAR(current[i].x - 10.0f * i, expected, 1e-4) << c.name << ", point " << i;
      EXPECT_FLOAT_EQ(current[i].y, 5.0f * i) << c.name;
      EXPECT_FLOAT_EQ(previous[i].x, current[i].x) << c.name;
    }
  }
  // The first frame is taken as it is.
  std::vector<PointF> previous;
  std::vector<PointF> current(22, PointF{3, 4});
  SmoothKeypoints(&current, &previous, 50);
  ASSERT_EQ(previous.size(), 22u);
  EXPECT_FLOAT_EQ(current[5].x, 3);
  EXPECT_FLOAT_EQ(previous[5].y, 4);
}

TEST(KeypointGeometryTest, RotAngleFromMiddleFinger) {
  struct Case {
    PointF tip;  // point 12; point 9 is at (100, 200)
    float expected;
  } cases[] = {
      {{100, 100}, 0.0f},        // upright
      {{200, 200}, 90.0003f},    // finger to the right
      {{0, 200}, -90.0003f},     // to the left
      {{100, 300}, -180.0005f},  // upside down, dx 0
      {{100, 200}, 0.0f},        // points coincide
  };
  for (const Case& c : cases) {
    std::vector<PointF> points(22);
    points[9] = {100, 200};
    points[12] = c.tip;
    EXPECT_NEAR(RotAngleFromKeypoints(points), c.expected, 1e-3) << c.tip.x << "," << c.tip.y;
  }
}

}  // namespace
}  // namespace hand
}  // namespace glint
