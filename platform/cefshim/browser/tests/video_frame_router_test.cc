// The video frame entry without a browser: checks of its arguments, the one copy of each
// frame, and coalescing while a pagehost's socket is busy.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/video_frame_router.h"
#include "common/link/video_frames.h"
#include "include/cef_ems_provider_manager.h"

namespace {

using cefshim::VideoFrameRouter;

// A pagehost link that writes nothing until told to.
struct LinkRecorder {
  struct Sent {
    std::shared_ptr<const std::string> payload;
    std::function<void()> written;
  };
  std::vector<Sent> sent;
  VideoFrameRouter::Sender sender() {
    return [this](std::shared_ptr<const std::string> payload, std::function<void()> written) {
      sent.push_back(Sent{std::move(payload), std::move(written)});
    };
  }
  // The socket finished writing the |index|th frame.
  void Written(size_t index) { sent.at(index).written(); }
};

// Planes allocated to exactly what the strides and rows need, so any read past a plane's
// last visible byte is caught by the address sanitizer.
struct Picture {
  Picture(int width, int height, int y_stride, int chroma_stride, uint8_t y, uint8_t u, uint8_t v)
      : width(width), height(height), y_stride(y_stride), chroma_stride(chroma_stride) {
    const int chroma_width = (width + 1) / 2;
    const int chroma_rows = (height + 1) / 2;
    y_plane.reset(new uint8_t[y_stride * (height - 1) + width]);
    u_plane.reset(new uint8_t[chroma_stride * (chroma_rows - 1) + chroma_width]);
    v_plane.reset(new uint8_t[chroma_stride * (chroma_rows - 1) + chroma_width]);
    for (int row = 0; row < height; ++row) {
      std::memset(&y_plane[row * y_stride], y, width);
      y_plane[row * y_stride] = static_cast<uint8_t>(row);  // tells rows apart
    }
    for (int row = 0; row < chroma_rows; ++row) {
      std::memset(&u_plane[row * chroma_stride], u, chroma_width);
      std::memset(&v_plane[row * chroma_stride], v, chroma_width);
    }
  }
  int Hand(const char* owner, const char* name, int64_t time = 0) const {
    return cef_ems_provider_manager_onincomingcapturedi420data(
        owner, static_cast<int>(std::strlen(owner)), name, static_cast<int>(std::strlen(name)),
        y_plane.get(), u_plane.get(), v_plane.get(), y_stride, chroma_stride, chroma_stride, width,
        height, 15.0f, 0, time, 0);
  }
  int width, height, y_stride, chroma_stride;
  std::unique_ptr<uint8_t[]> y_plane, u_plane, v_plane;
};

class VideoFrameEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { ++link_; }
  void TearDown() override {
    VideoFrameRouter::Get().RemoveLink(1, link_);
    VideoFrameRouter::Get().RemoveLink(2, link_);
  }
  void Show(int browser, LinkRecorder* recorder, const char* name = "user1") {
    VideoFrameRouter::Get().SetInterest(browser, link_, "vela", name, true, recorder->sender());
  }
  static int link_;
};
int VideoFrameEntryTest::link_ = 100;

TEST_F(VideoFrameEntryTest, RefusesBadArgumentsAndNeverReadsPastThePlanes) {
  LinkRecorder recorder;
  Show(1, &recorder);
  Picture picture(640, 360, 704, 336, 100, 150, 200);
  const uint8_t* y = picture.y_plane.get();
  const uint8_t* u = picture.u_plane.get();
  const uint8_t* v = picture.v_plane.get();
  struct Case {
    const char* what;
    const char* owner;
    int owner_length;
    const char* name;
    int name_length;
    const uint8_t *y, *u, *v;
    int y_stride, u_stride, v_stride, width, height;
    int result;
  };
  const Case cases[] = {
      {"good", "vela", 4, "user1", 5, y, u, v, 704, 336, 336, 640, 360, 0},
      {"odd size, tight strides", "vela", 4, "user1", 5, y, u, v, 3, 2, 2, 3, 3, 0},
      {"no Y plane", "vela", 4, "user1", 5, nullptr, u, v, 704, 336, 336, 640, 360, -1},
      {"no U plane", "vela", 4, "user1", 5, y, nullptr, v, 704, 336, 336, 640, 360, -1},
      {"no V plane", "vela", 4, "user1", 5, y, u, nullptr, 704, 336, 336, 640, 360, -1},
      {"width 0", "vela", 4, "user1", 5, y, u, v, 704, 336, 336, 0, 360, -1},
      {"height -1", "vela", 4, "user1", 5, y, u, v, 704, 336, 336, 640, -1, -1},
      {"too wide", "vela", 4, "user1", 5, y, u, v, 9000, 4500, 4500, 8193, 1, -1},
      {"Y stride short", "vela", 4, "user1", 5, y, u, v, 639, 336, 336, 640, 360, -1},
      {"U stride short", "vela", 4, "user1", 5, y, u, v, 704, 319, 336, 640, 360, -1},
      {"V stride short", "vela", 4, "user1", 5, y, u, v, 704, 336, 319, 640, 360, -1},
      {"negative stride", "vela", 4, "user1", 5, y, u, v, -704, 336, 336, 640, 360, -1},
      {"no owner", nullptr, 4, "user1", 5, y, u, v, 704, 336, 336, 640, 360, -1},
      {"owner length 0", "vela", 0, "user1", 5, y, u, v, 704, 336, 336, 640, 360, -1},
      {"no name", "vela", 4, nullptr, 5, y, u, v, 704, 336, 336, 640, 360, -1},
      {"name length -3", "vela", 4, "user1", -3, y, u, v, 704, 336, 336, 640, 360, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t refused = VideoFrameRouter::Get().counters().refused;
    const size_t sent = recorder.sent.size();
    EXPECT_EQ(c.result, cef_ems_provider_manager_onincomingcapturedi420data(
                            c.owner, c.owner_length, c.name, c.name_length, c.y, c.u, c.v,
                            c.y_stride, c.u_stride, c.v_stride, c.width, c.height, 15.0f, 0, 7, 0));
    EXPECT_EQ(refused + (c.result ? 1 : 0), VideoFrameRouter::Get().counters().refused);
    EXPECT_EQ(sent + (c.result ? 0 : 1), recorder.sent.size());
    if (!recorder.sent.empty() && sent < recorder.sent.size())
      recorder.Written(recorder.sent.size() - 1);
  }

  // The first frame: padding gone, rows in order, the header as given.
  cefshim::VideoFrameHeader header;
  const std::string& payload = *recorder.sent.at(0).payload;
  ASSERT_TRUE(cefshim::DecodeVideoFrameHeader(payload, &header));
  EXPECT_EQ("vela", header.owner);
  EXPECT_EQ("user1", header.name);
  EXPECT_EQ(640, header.width);
  EXPECT_EQ(360, header.height);
  EXPECT_EQ(7, header.render_time_ms);
  ASSERT_EQ(345600u, header.planes_size);
  const char* planes = payload.data() + header.planes_offset;
  for (int row : {0, 1, 200, 359}) {
    EXPECT_EQ(static_cast<char>(row), planes[row * 640]);
    EXPECT_EQ(100, static_cast<uint8_t>(planes[row * 640 + 639]));
  }
  EXPECT_EQ(std::string(57600, static_cast<char>(150)), std::string(planes + 230400, 57600));
  EXPECT_EQ(std::string(57600, static_cast<char>(200)), std::string(planes + 288000, 57600));
  // The 3x3 picture: 9 + 4 + 4 bytes.
  ASSERT_TRUE(cefshim::DecodeVideoFrameHeader(*recorder.sent.at(1).payload, &header));
  EXPECT_EQ(17u, header.planes_size);
}

TEST_F(VideoFrameEntryTest, NewestFrameReplacesTheWaitingOneWhileTheSocketIsBusy) {
  LinkRecorder first, second;
  Show(1, &first);
  Show(2, &second);
  LinkRecorder other;
  Show(2, &other, "user2");
  Picture picture(64, 36, 64, 32, 16, 128, 128);
  const VideoFrameRouter::Counters before = VideoFrameRouter::Get().counters();

  ASSERT_EQ(0, picture.Hand("vela", "user1", 1));
  ASSERT_EQ(1u, first.sent.size());
  ASSERT_EQ(1u, second.sent.size());
  // One copy for every pagehost.
  EXPECT_EQ(first.sent[0].payload.get(), second.sent[0].payload.get());

  // Both sockets are busy: frames 2, 3 and 4 wait, each replacing the one before.
  for (int64_t time : {2, 3, 4})
    ASSERT_EQ(0, picture.Hand("vela", "user1", time));
  EXPECT_EQ(1u, first.sent.size());
  // Another stream of the same pagehost does not wait for this one.
  ASSERT_EQ(0, picture.Hand("vela", "user2", 9));
  EXPECT_EQ(1u, other.sent.size());

  first.Written(0);
  ASSERT_EQ(2u, first.sent.size());
  cefshim::VideoFrameHeader header;
  ASSERT_TRUE(cefshim::DecodeVideoFrameHeader(*first.sent[1].payload, &header));
  EXPECT_EQ(4, header.render_time_ms);
  EXPECT_EQ(1u, second.sent.size());  // the second pagehost is still busy

  // Once written with nothing waiting, the next frame goes out at once.
  first.Written(1);
  ASSERT_EQ(0, picture.Hand("vela", "user1", 5));
  EXPECT_EQ(3u, first.sent.size());

  const VideoFrameRouter::Counters after = VideoFrameRouter::Get().counters();
  EXPECT_EQ(2u + 1u + 1u + 1u, after.sent - before.sent);
  // Frames 3 and 4 on both pagehosts, and frame 5 on the still busy second one.
  EXPECT_EQ(2u * 2u + 1u, after.replaced - before.replaced);
  EXPECT_EQ(before.refused, after.refused);
}

TEST_F(VideoFrameEntryTest, OnlyPagehostsShowingTheStreamGetIt) {
  Picture picture(16, 16, 16, 8, 16, 128, 128);
  // Nobody shows it: taken, nothing sent.
  const uint64_t sent_before = VideoFrameRouter::Get().counters().sent;
  EXPECT_EQ(0, picture.Hand("vela", "nobody"));
  EXPECT_EQ(sent_before, VideoFrameRouter::Get().counters().sent);

  LinkRecorder recorder;
  Show(1, &recorder);
  EXPECT_EQ(1u, VideoFrameRouter::Get().ViewerCount("vela", "user1"));
  EXPECT_EQ(0, picture.Hand("other", "user1"));
  EXPECT_TRUE(recorder.sent.empty());

  // The page stops showing it.
  VideoFrameRouter::Get().SetInterest(1, link_, "vela", "user1", false, nullptr);
  EXPECT_EQ(0, picture.Hand("vela", "user1"));
  EXPECT_TRUE(recorder.sent.empty());

  // A restarted pagehost (new link) starts empty; the old link closing later changes nothing.
  Show(1, &recorder);
  VideoFrameRouter::Get().SetInterest(1, link_ + 1000, "vela", "user2", true, recorder.sender());
  EXPECT_EQ(0u, VideoFrameRouter::Get().ViewerCount("vela", "user1"));
  VideoFrameRouter::Get().RemoveLink(1, link_);
  EXPECT_EQ(1u, VideoFrameRouter::Get().ViewerCount("vela", "user2"));
  VideoFrameRouter::Get().RemoveLink(1, link_ + 1000);
  EXPECT_EQ(0u, VideoFrameRouter::Get().ViewerCount("vela", "user2"));

  // A frame written after its link has gone changes nothing.
  Show(1, &recorder);
  EXPECT_EQ(0, picture.Hand("vela", "user1"));
  ASSERT_EQ(1u, recorder.sent.size());
  VideoFrameRouter::Get().RemoveLink(1, link_);
  recorder.Written(0);
  EXPECT_EQ(1u, recorder.sent.size());
}

}  // namespace
