// Video frames handed to the engine's frame entry play in a page's <video>, end to end under
// Xvfb: the real QtWebEngine, a page from the loopback HTTP server, the test renderer as the
// browser's pagehost, and frames fed from a thread of their own as the extension channel
// would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_impl.h"
#include "browser/tests/layer_test_support.h"
#include "browser/video_frame_router.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_ems_provider_manager.h"
#include "include/cefshim/browser_options.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

// QtWebEngine's own threads keep allocations until the process ends; leak checks would
// report them, memory errors are still caught.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

using cefshim::VideoFrameRouter;
using layertest::WaitFor;

class TestApp : public CefApp {
 public:
  IMPLEMENT_REFCOUNTING(TestApp);
};

class TestClient : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override { browsers.clear(); }
  std::vector<CefRefPtr<CefBrowser>> browsers;
  IMPLEMENT_REFCOUNTING(TestClient);
};

const char kVideoPage[] =
    "<html><body><video id='v' muted autoplay playsinline></video></body></html>";

// Feeds flat I420 pictures of one stream at about 30 per second, with padded rows.
class Feeder {
 public:
  Feeder(std::string name, int width, int height, uint8_t y, uint8_t u, uint8_t v, int rotation)
      : name_(std::move(name)), width_(width), height_(height), rotation_(rotation) {
    y_stride_ = width + 64;
    chroma_stride_ = (width + 1) / 2 + 32;
    y_plane_.assign(static_cast<size_t>(y_stride_) * height, y);
    u_plane_.assign(static_cast<size_t>(chroma_stride_) * ((height + 1) / 2), u);
    v_plane_.assign(static_cast<size_t>(chroma_stride_) * ((height + 1) / 2), v);
    thread_ = std::thread([this] {
      int64_t time = 0;
      while (!stop_) {
        cef_ems_provider_manager_onincomingcapturedi420data(
            "vela", 4, name_.c_str(), static_cast<int>(name_.size()), y_plane_.data(),
            u_plane_.data(), v_plane_.data(), y_stride_, chroma_stride_, chroma_stride_, width_,
            height_, 15.0f, rotation_, time, 0);
        time += 33;
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
      }
    });
  }
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::string name_;
  int width_, height_, rotation_, y_stride_, chroma_stride_;
  std::vector<uint8_t> y_plane_, u_plane_, v_plane_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using Shared = layertest::SharedLayer<TestApp, TestClient>;
Shared* g = nullptr;
int g_argc = 1;
char g_arg0[] = "cefshim_video_stream_test";
char* g_argv[] = {g_arg0, nullptr};

class VideoStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g = new Shared;
    g->server.SetHandler([](const testsupport::RecordedRequest&) {
      testsupport::Reply reply;
      reply.headers = {{"Content-Type", "text/html"}};
      reply.body = kVideoPage;
      return reply;
    });
    cefshim::SetBridgeLoopbackAllowed(true);
    ASSERT_TRUE(g->Start(g_argc, g_argv, "cefshim_test_renderer", 320, 240));
  }

  static void TearDownTestSuite() {
    g->Stop();
    cefshim::SetBridgeLoopbackAllowed(false);
    delete g;
    g = nullptr;
  }

  void SetUp() override {
    static int n = 0;
    const std::string url = g->server.Url("/?n=" + std::to_string(++n));
    g->browser->GetMainFrame()->LoadURL(url);
    ASSERT_TRUE(WaitFor([&] {
      return Run("location.href + ' ' + document.readyState + ' ' + typeof cefshimVideoStream") ==
             url + " complete function";
    })) << url;
  }

  static std::string Run(const std::string& code) { return layertest::RunScript(g->browser, code); }

  // Plays (vela, |name|) in the page's <video>; true once the browser knows it is shown.
  static bool Play(const std::string& name) {
    Run("var v = document.getElementById('v'); v.srcObject = cefshimVideoStream('vela', '" + name +
        "'); v.play(); 'ok'");
    return WaitFor([&] { return VideoFrameRouter::Get().ViewerCount("vela", name) == 1; });
  }

  // The colour of the middle pixel of the stream's canvas, or of the video, as "r,g,b".
  static std::string MiddlePixel(const std::string& source) {
    return Run(
        "(function () { var v = document.getElementById('v');"
        "  var source = " +
        source +
        ";  var w = source.videoWidth || source.width, h = source.videoHeight || source.height;"
        "  var c = document.createElement('canvas'); c.width = w; c.height = h;"
        "  var x = c.getContext('2d'); x.drawImage(source, 0, 0);"
        "  var d = x.getImageData(w >> 1, h >> 1, 1, 1).data;"
        "  return d[0] + ',' + d[1] + ',' + d[2]; })()");
  }
};

// Each channel within |tolerance| of the expected colour.
::testing::AssertionResult ColourNear(const std::string& rgb, int r, int g, int b, int tolerance) {
  int got[3] = {-1, -1, -1};
  if (sscanf(rgb.c_str(), "%d,%d,%d", &got[0], &got[1], &got[2]) != 3)
    return ::testing::AssertionFailure() << "no colour: " << rgb;
  const int want[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << rgb << " is not near " << r << "," << g << "," << b;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(VideoStreamTest, FramesPlayInAVideoElementWithTheirColour) {
  ASSERT_TRUE(Play("cam1"));
  // Y 100, U 150, V 100 is RGB (53, 112, 142) in BT.601's limited range.
  Feeder feeder("cam1", 640, 360, 100, 150, 100, 0);
  ASSERT_TRUE(WaitFor([] { return Run("v.videoWidth + 'x' + v.videoHeight") == "640x360"; }))
      << Run("v.videoWidth + 'x' + v.videoHeight");
  const double start = std::atof(Run("String(v.currentTime)").c_str());
  ASSERT_TRUE(WaitFor([&] {
    return std::atof(Run("String(v.currentTime)").c_str()) > start + 0.2;
  })) << "currentTime stays at "
      << start;
  const std::string renderer = Run("cefshimVideoStream.renderer('vela', 'cam1')");
  EXPECT_TRUE(renderer == "webgl" || renderer == "2d") << renderer;
  if (const char* expected = getenv("CEFSHIM_TEST_EXPECT_RENDERER")) {
    EXPECT_EQ(expected, renderer);
  }
  EXPECT_TRUE(ColourNear(MiddlePixel("v.srcObject.getVideoTracks()[0].canvas"), 53, 112, 142, 4))
      << renderer;
  // The video itself went through the engine's own encoding of the captured canvas.
  EXPECT_TRUE(ColourNear(MiddlePixel("v"), 53, 112, 142, 12)) << renderer;
}

TEST_F(VideoStreamTest, WithoutWebGlTheCanvasFallbackDrawsRotatedPictures) {
  // The page refuses WebGL before it asks for the stream.
  Run("HTMLCanvasElement.prototype.getContext = (function (original) {"
      "  return function (kind, options) {"
      "    return kind === 'webgl' ? null : original.call(this, kind, options); };"
      "})(HTMLCanvasElement.prototype.getContext); 'ok'");
  ASSERT_TRUE(Play("cam2"));
  // Y 81, U 90, V 240 is about pure red; a quarter turn swaps width and height.
  Feeder feeder("cam2", 64, 36, 81, 90, 240, 90);
  ASSERT_TRUE(WaitFor([] { return Run("v.videoWidth + 'x' + v.videoHeight") == "36x64"; }))
      << Run("v.videoWidth + 'x' + v.videoHeight");
  EXPECT_EQ("2d", Run("cefshimVideoStream.renderer('vela', 'cam2')"));
  EXPECT_TRUE(ColourNear(MiddlePixel("v.srcObject.getVideoTracks()[0].canvas"), 254, 0, 0, 4));
}

TEST_F(VideoStreamTest, StoppedTracksAndLeftPagesEndTheStream) {
  ASSERT_TRUE(Play("cam3"));
  Feeder feeder("cam3", 64, 36, 16, 128, 128, 0);
  ASSERT_TRUE(WaitFor([] { return Run("String(v.videoWidth)") == "64"; }));
  // The page stops every track: the next frame ends its interest.
  Run("v.srcObject.getTracks().forEach(function (t) { t.stop(); }); 'ok'");
  ASSERT_TRUE(WaitFor([] { return VideoFrameRouter::Get().ViewerCount("vela", "cam3") == 0; }));
  // Asked again, it plays again; leaving the page ends it.
  ASSERT_TRUE(Play("cam3"));
  g->browser->GetMainFrame()->LoadURL(g->server.Url("/?left"));
  ASSERT_TRUE(WaitFor([] { return VideoFrameRouter::Get().ViewerCount("vela", "cam3") == 0; }));
}

}  // namespace
