/*
 * Probes the I420 checks at their limits, where one unit less must turn acceptance into refusal.
 */
#include "base/common/i420_geometry.h"

#include <gtest/gtest.h>

namespace {

// The 5x3 rows show the rounding up: chroma rows are (5 + 1) / 2 = 3 wide, so a stride of 2 is
// refused for either chroma plane.
TEST(I420GeometryTest, ValidNeedsAPictureAndRowLongStrides) {
  struct Case {
    plat::I420Geometry picture;
    bool valid;
  } const kCases[] = {
      {{4, 2, 4, 2, 2}, true},  {{5, 3, 5, 3, 3}, true},  {{1, 1, 1, 1, 1}, true},
      {{0, 2, 4, 2, 2}, false}, {{4, 0, 4, 2, 2}, false}, {{4, 2, 3, 2, 2}, false},
      {{5, 3, 5, 2, 3}, false}, {{5, 3, 5, 3, 2}, false}, {{-4, 2, 4, 2, 2}, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.valid, plat::IsI420GeometryValid(c.picture))
        << c.picture.width << "x" << c.picture.height;
  }
}

TEST(I420GeometryTest, PlanesFitOnlyInsideTheirBytes) {
  // 5x3 with padded rows: Y 8 apart, chroma 4 apart (3 visible, 2 rows).
  const plat::I420Geometry picture{5, 3, 8, 4, 4};
  EXPECT_TRUE(plat::I420PlanesFit(picture, 8 * 2 + 5, 4 + 3, 4 + 3));
  // Each of these three takes one byte from a single plane.
  EXPECT_FALSE(plat::I420PlanesFit(picture, 8 * 2 + 4, 4 + 3, 4 + 3));
  EXPECT_FALSE(plat::I420PlanesFit(picture, 8 * 2 + 5, 4 + 2, 4 + 3));
  EXPECT_FALSE(plat::I420PlanesFit(picture, 8 * 2 + 5, 4 + 3, 4 + 2));
  // Ample bytes do not help: a luma stride of 4 is shorter than the row of 5.
  EXPECT_FALSE(plat::I420PlanesFit({5, 3, 4, 4, 4}, 1000, 1000, 1000));
}

}  // namespace
