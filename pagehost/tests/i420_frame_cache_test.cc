// The frame cache: plane sizes and buffer reuse, the busy mark, refused geometry, and the
// engine frame record.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "pagehost/bridges/i420_frame_cache.h"
#include "velartc/vela_records.h"

namespace {

// Planes big enough for any geometry used below, each filled with its own byte.
struct Planes {
  // The three fill bytes follow each other: seed 7 gives 7 in Y, 8 in U and 9 in V, so a mixed-up
  // plane shows in a single byte.
  explicit Planes(uint8_t seed, size_t size = 4096)
      : y(size, seed), u(size, seed + 1), v(size, seed + 2) {}
  std::vector<uint8_t> y, u, v;
};

bool Put(I420FrameCache& cache, const Planes& p, int ys, int us, int vs, int w, int h, int value) {
  return cache.PutFrame(p.y.data(), p.u.data(), p.v.data(), ys, us, vs, w, h, value);
}

TEST(I420FrameCacheTest, StoresPlanesOfTheirSizes) {
  // Sizes come from the strides, not the width: Y is stride times height, chroma is stride times
  // height halved last. For 320 and 5 that is 1600 / 2 = 800; halving the rows first would give
  // 640 or 960. An empty frame is accepted.
  struct Case {
    int y_stride, u_stride, v_stride, width, height;
    size_t y_size, u_size, v_size;
  } const cases[] = {
      {640, 320, 320, 640, 5, 3200, 800, 800},  // chroma: the product halved, not 2 or 3 rows
      {320, 160, 160, 320, 240, 76800, 19200, 19200},
      {16, 4, 4, 8, 5, 80, 10, 10},
      {0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    I420FrameCache cache;
    EXPECT_EQ(nullptr, cache.GetFrame());
    // The largest plane below needs 76800 bytes, which the default of 4096 would not cover.
    const Planes planes(7, 80000);
    ASSERT_TRUE(Put(cache, planes, c.y_stride, c.u_stride, c.v_stride, c.width, c.height, 42));
    const I420Frame* frame = cache.GetFrame();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(c.y_size, frame->YSize());
    EXPECT_EQ(c.u_size, frame->USize());
    EXPECT_EQ(c.v_size, frame->VSize());
    EXPECT_EQ(42, frame->frameValue);
    EXPECT_EQ(0, frame->tag);
    // For the empty frame, size - 1 would wrap around. Elsewhere the last byte shows that the copy
    // reached the end.
    if (c.u_size) {
      EXPECT_EQ(8, frame->u[c.u_size - 1]);
      EXPECT_EQ(9, frame->v[c.v_size - 1]);
    }
  }
}

TEST(I420FrameCacheTest, ReusesPlanesWhileTheGeometryHolds) {
  I420FrameCache cache;
  // The source planes are gone after this statement, so the cache must hold its own copy.
  ASSERT_TRUE(Put(cache, Planes(1), 32, 16, 16, 32, 8, 1));
  const uint8_t* y = cache.GetFrame()->y.get();
  ASSERT_TRUE(Put(cache, Planes(50), 32, 16, 16, 32, 8, 2));
  EXPECT_EQ(y, cache.GetFrame()->y.get());
  EXPECT_EQ(50, cache.GetFrame()->y[0]);
  EXPECT_EQ(2, cache.GetFrame()->frameValue);

  // Only the U stride changes: the planes are made again at the new sizes and filled.
  ASSERT_TRUE(Put(cache, Planes(90), 32, 24, 16, 32, 8, 3));
  // 24 * 8 / 2 = 96 bytes, the last of them at index 95 with the U byte 90 + 1.
  EXPECT_EQ(96u, cache.GetFrame()->USize());
  EXPECT_EQ(91, cache.GetFrame()->u[95]);
}

TEST(I420FrameCacheTest, BusyCacheRefusesAndKeepsItsFrame) {
  I420FrameCache cache;
  ASSERT_TRUE(Put(cache, Planes(1), 32, 16, 16, 32, 8, 1));
  cache.SetBusy(true);
  // The new geometry would need other buffers, so a refusal that came too late would already have
  // replaced the frame that is in use.
  EXPECT_FALSE(Put(cache, Planes(60), 64, 32, 32, 64, 8, 2));
  EXPECT_EQ(1, cache.GetFrame()->frameValue);
  EXPECT_EQ(32, cache.GetFrame()->width);
  EXPECT_EQ(1, cache.GetFrame()->y[0]);
  cache.SetBusy(false);
  EXPECT_TRUE(Put(cache, Planes(60), 64, 32, 32, 64, 8, 2));
  EXPECT_EQ(60, cache.GetFrame()->y[0]);
}

TEST(I420FrameCacheTest, RefusesGeometryItCannotStore) {
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. The chroma case gives 4294967294 even
  // after halving, still above the signed limit.
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    int y_stride, u_stride, v_stride, width, height;
    bool null_u;
  } const cases[] = {
      {"negative width", 32, 16, 16, -32, 8, false},
      {"negative height", 32, 16, 16, 32, -8, false},
      {"negative Y stride", -32, 16, 16, 32, 8, false},
      {"negative V stride", 32, 16, -16, 32, 8, false},
      {"Y plane beyond 32 bits", 65536, 16, 16, 32, 65536, false},
      {"chroma plane beyond 32 bits", 32, kMax, 16, 32, 4, false},
      {"missing U plane", 32, 16, 16, 32, 8, true},
  };
  for (const Case& c : cases) {
    I420FrameCache cache;
    const Planes p(3);
    // A good frame goes in first, so that each refusal can be shown to leave it as it was. The
    // sources hold 4096 bytes, so the oversized cases must be refused before anything is copied.
    ASSERT_TRUE(Put(cache, p, 32, 16, 16, 32, 8, 5));
    EXPECT_FALSE(cache.PutFrame(p.y.data(), c.null_u ? nullptr : p.u.data(), p.v.data(), c.y_stride,
                                c.u_stride, c.v_stride, c.width, c.height, 6))
        << c.what;
    EXPECT_EQ(5, cache.GetFrame()->frameValue) << c.what;
    EXPECT_EQ(32, cache.GetFrame()->yStride) << c.what;
  }
}

TEST(I420FrameCacheTest, EngineFrameBringsTypeRotationAndRenderTime) {
  I420FrameCache cache;
  EXPECT_FALSE(cache.PutFrame(nullptr));
  Planes p(20);
  velartc::VideoFrame frame{};
  frame.type = 3;
  frame.width = 16;
  frame.height = 5;
  frame.yStride = 16;
  // Unlike U and V strides give 4 * 5 / 2 = 10 and 8 * 5 / 2 = 20 bytes, so swapped planes would
  // be noticed.
  frame.uStride = 4;
  frame.vStride = 8;
  frame.yBuffer = p.y.data();
  frame.uBuffer = p.u.data();
  frame.vBuffer = p.v.data();
  frame.rotation = 270;
  // The upper half is set on purpose: the cache keeps the low 32 bits, here 1234.
  frame.renderTimeMs = (int64_t{7} << 32) + 1234;
  ASSERT_TRUE(cache.PutFrame(&frame));
  const I420Frame* got = cache.GetFrame();
  EXPECT_EQ(3, got->tag);
  EXPECT_EQ(270, got->further[0]);
  EXPECT_EQ(1234, got->further[1]);
  // The engine's record brings no such value, so it stays 0.
  EXPECT_EQ(0, got->frameValue);
  EXPECT_EQ(10u, got->USize());
  EXPECT_EQ(20u, got->VSize());
  EXPECT_EQ(22, got->v[19]);

  frame.uBuffer = nullptr;
  EXPECT_FALSE(cache.PutFrame(&frame));
}

}  // namespace
