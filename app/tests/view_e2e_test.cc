// The browser view end to end: app_view_host shows a CefView over the real PageCore and the
// real pagehost (from the build, in a temporary program folder) with pages from a loopback
// server; the test reads the host's JSON lines and the window's pixels and drives the mouse
// with xdotool. Runs under with-x11.sh.
#include <signal.h>
#include <unistd.h>

#include <QColor>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/tests/e2e_files.h"
#include "tests/support/bin_path.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/piped_child.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/x11/window_shot.h"

namespace {

// A white page with a blue square in its top-left corner.
constexpr char kPage[] =
    "<html><head><title>Lesson</title></head>"
    "<body style='margin:0;background:#ffffff'>"
    "<div style='position:absolute;left:0;top:0;width:200px;height:200px;"
    "background:rgb(0,128,255)'></div></body></html>";
const QColor kMarker(0, 128, 255);
const QColor kWhite(255, 255, 255);
const QColor kStartViewColour(0x0D, 0x23, 0x4A);
constexpr int kMarkerX = 100, kMarkerY = 100;
constexpr int kWhiteX = 400, kWhiteY = 300;

// Engine start and page loads under sanitizers on a loaded machine.
constexpr int kLoadMs = 60000;
constexpr int kFadeMs = 2500;
// What follows a command or an event at once (a paint, a click, a script run).
constexpr int kSoonMs = 30000;

class QtApp : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_view_e2e_test";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QGuiApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApp);

class ViewE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string program = home_.dir().MakeDir("prog");
    env_.Set("PLAT_PROGRAM_DIR", program);
    ASSERT_EQ(symlink(testsupport::BinPath("pagehost").c_str(), (program + "/pagehost").c_str()),
              0);
    ASSERT_TRUE(server_.Start());
    ServeHtml("/lesson", kPage);
    // Every service host points at the loopback server, which answers 404.
    home_.dir().WriteFile("prog/config.json",
                          "{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\","
                          "\"cloud_setting_host\":\"" +
                              server_.BaseUrl() + "\",\"vesper_host\":\"" + server_.BaseUrl() +
                              "\",\"tls_insecure_host\":\"\"}");
    events_ = home_.dir().Path("events.jsonl");
  }

  void TearDown() override {
    if (!host_.pid() || host_.WaitExit(0) != -1)
      return;
    ASSERT_TRUE(host_.Send("close\n"));
    EXPECT_EQ(host_.WaitExit(30000), 0) << Dump();
    EXPECT_EQ(Find("exit").size(), 1u);
  }

  // Starts the host on |url| and waits for its window; false when it did not show.
  bool StartHost(const std::string& url, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {APP_VIEW_HOST_PATH, "--url=" + url, "--events=" + events_};
    args.insert(args.end(), options.begin(), options.end());
    if (!host_.Start(args, false))
      return false;
    if (!WaitFor(
            "shown", [](const QJsonObject&) { return true; }, kLoadMs))
      return false;
    window_ = static_cast<unsigned long>(Find("shown").front()["window"].toVariant().toULongLong());
    return window_ != 0;
  }

  void ServeHtml(const std::string& path, const std::string& html) {
    testsupport::Reply page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = html;
    server_.SetReply(path, page);
  }

  std::vector<QJsonObject> Find(const QString& call) const {
    return appe2e::EventsOf(events_, call);
  }
  // The first event |call| for which |match| holds, once there is one.
  bool WaitFor(const QString& call,
               const std::function<bool(const QJsonObject&)>& match,
               int timeout_ms,
               QJsonObject* found = nullptr) const {
    return testsupport::PollUntil(
        [&] {
          for (const QJsonObject& event : Find(call)) {
            if (match(event)) {
              if (found)
                *found = event;
              return true;
            }
          }
          return false;
        },
        timeout_ms);
  }
  bool WaitForPage(const char* page, int timeout_ms, QJsonObject* found = nullptr) const {
    return WaitFor(
        "current", [page](const QJsonObject& e) { return e["page"].toString() == page; },
        timeout_ms, found);
  }
  std::string Dump() const {
    std::ifstream in(events_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  QColor Pixel(int x, int y) const { return x11shot::Pixel(window_, x, y); }
  // True once the pixel at (x, y) is within |tolerance| of |colour|.
  bool WaitForPixel(int x, int y, const QColor& colour, int tolerance, int timeout_ms) const {
    return testsupport::PollUntil([&] { return x11shot::Near(Pixel(x, y), colour, tolerance); },
                                  timeout_ms);
  }
  std::string PixelText(int x, int y) const { return Pixel(x, y).name().toStdString(); }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  testsupport::LoopbackHttpServer server_;
  testsupport::PipedChild host_;
  std::string events_;
  unsigned long window_ = 0;
};

TEST_F(ViewE2eTest, TheStartViewFadesIntoTheLoopbackPage) {
  const std::string lesson = server_.Url("/lesson");
  // The first load may take longer than the start view's own 10 s time-out here (engine
  // start under sanitizers), which would take the start view away without a fade.
  ASSERT_TRUE(StartHost(lesson, {"--start-view-timeout=" + std::to_string(kLoadMs)}));

  // The start view covers the window until the page has come.
  QJsonObject start;
  ASSERT_TRUE(WaitForPage("start", kSoonMs, &start)) << Dump();
  EXPECT_TRUE(WaitForPixel(kWhiteX, kWhiteY, kStartViewColour, 24, kSoonMs))
      << PixelText(kWhiteX, kWhiteY);

  QJsonObject loaded, shown;
  ASSERT_TRUE(WaitFor(
      "loadEnd", [&](const QJsonObject& e) { return e["url"].toString().toStdString() == lesson; },
      kLoadMs, &loaded))
      << Dump();
  ASSERT_TRUE(WaitForPage("page", kLoadMs, &shown)) << Dump();
  // The page replaces the start view only once the fade is over.
  EXPECT_GE(shown["ms"].toInt() - loaded["ms"].toInt(), kFadeMs - 100) << Dump();
  EXPECT_TRUE(WaitForPixel(kMarkerX, kMarkerY, kMarker, 8, kSoonMs))
      << PixelText(kMarkerX, kMarkerY);
  EXPECT_TRUE(x11shot::Near(Pixel(kWhiteX, kWhiteY), kWhite, 8)) << PixelText(kWhiteX, kWhiteY);
}

TEST_F(ViewE2eTest, AClosedPortShowsTheErrorPageWhoseReloadEmitsTheUrl) {
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/lesson";
  ASSERT_TRUE(StartHost(closed));
  ASSERT_TRUE(WaitForPage("error", kLoadMs)) << Dump();
  EXPECT_FALSE(x11shot::Near(Pixel(kMarkerX, kMarkerY), kMarker, 8));

  // A real click on the page's reload button.
  ASSERT_TRUE(host_.Send("button\n"));
  QJsonObject button;
  ASSERT_TRUE(WaitFor(
      "button", [](const QJsonObject&) { return true; }, kSoonMs, &button));
  const int x = button["x"].toInt(), y = button["y"].toInt();
  ASSERT_GE(x, 0) << Dump();
  ASSERT_EQ(QProcess::execute("xdotool",
                              {"mousemove", QString::number(x), QString::number(y), "click", "1"}),
            0);
  QJsonObject reload;
  ASSERT_TRUE(WaitFor(
      "reload", [](const QJsonObject&) { return true; }, kSoonMs, &reload))
      << Dump();
  EXPECT_EQ(reload["url"].toString().toStdString(), closed);
}

TEST_F(ViewE2eTest, PagehostKilledThreeTimesShowsTheCrashPage) {
  ASSERT_TRUE(StartHost(server_.Url("/lesson")));
  ASSERT_TRUE(WaitForPage("page", kLoadMs)) << Dump();
  ASSERT_TRUE(WaitForPixel(kMarkerX, kMarkerY, kMarker, 8, kLoadMs));

  // The first two losses reload the page; the third is reported.
  for (int loss = 1; loss <= 3; ++loss) {
    const size_t loads = Find("loadEnd").size();
    // A pagehost killed before its link is up is not yet the browser's renderer.
    const pid_t pagehost = testsupport::SettledChildNamed(host_.pid(), "pagehost", 500, kLoadMs);
    ASSERT_NE(pagehost, 0) << "loss " << loss;
    ASSERT_EQ(kill(pagehost, SIGKILL), 0);
    if (loss < 3) {
      ASSERT_TRUE(testsupport::PollUntil([&] { return Find("loadEnd").size() > loads; }, kLoadMs))
          << "loss " << loss << "\n"
          << Dump();
      EXPECT_EQ(Find("current").back()["page"].toString(), "page");
    }
  }
  ASSERT_TRUE(WaitForPage("crash", kLoadMs)) << Dump();
  EXPECT_TRUE(testsupport::PollUntil(
      [&] { return !x11shot::Near(Pixel(kMarkerX, kMarkerY), kMarker, 8); }, kSoonMs));
}

TEST_F(ViewE2eTest, AKilledPageRendererReloadsThePage) {
  ASSERT_TRUE(StartHost(server_.Url("/lesson")));
  ASSERT_TRUE(WaitForPage("page", kLoadMs)) << Dump();
  ASSERT_TRUE(WaitForPixel(kMarkerX, kMarkerY, kMarker, 8, kLoadMs));
  // QtWebEngine's renderer of the page, not the pagehost (which has the same switch).
  pid_t renderer = 0;
  for (pid_t pid : testsupport::ProcessTreePids(host_.pid())) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    // Chromium rewrites its command line as one text.
    std::string command;
    for (const std::string& arg : testsupport::ProcessArguments(pid))
      command += arg + " ";
    if (name == "QtWebEngineProc" && command.find(" --type=renderer ") != std::string::npos)
      renderer = pid;
  }
  ASSERT_NE(renderer, 0) << Dump();
  const pid_t pagehost = testsupport::SettledChildNamed(host_.pid(), "pagehost", 0, kSoonMs);
  const size_t loads = Find("loadEnd").size();
  ASSERT_EQ(kill(renderer, SIGKILL), 0);
  // The client loads the page again, in a new renderer beside the same pagehost.
  ASSERT_TRUE(testsupport::PollUntil([&] { return Find("loadEnd").size() > loads; }, kLoadMs))
      << Dump();
  EXPECT_EQ(Find("current").back()["page"].toString(), "page");
  EXPECT_TRUE(WaitForPixel(kMarkerX, kMarkerY, kMarker, 8, kLoadMs));
  EXPECT_EQ(testsupport::ChildrenNamed(host_.pid(), "pagehost"), std::set<pid_t>{pagehost});
}

// At a fractional device pixel ratio the page fills the view to its last pixel: a view whose
// device size has a fraction (1003 x 603 logical at 1.25 is 1253.75 x 753.75) gives the page
// 1003 x 603, not one pixel less on each side.
TEST_F(ViewE2eTest, AtAFractionalScaleThePageGetsTheWholeView) {
  ServeHtml("/sized",
            "<html><body style='margin:0'><script>"
            "function report() { fetch('/size?' + innerWidth + 'x' + innerHeight); }"
            "addEventListener('resize', report); report();"
            "</script></body></html>");
  env_.Set("QT_SCALE_FACTOR", "1.25");
  ASSERT_TRUE(StartHost(server_.Url("/sized"), {"--width=1003", "--height=603"}));
  ASSERT_TRUE(WaitForPage("page", kLoadMs)) << Dump();
  std::string last;
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        for (const testsupport::RecordedRequest& r : server_.Requests()) {
          if (r.path == "/size")
            last = r.query;
        }
        return last == "1003x603";
      },
      kSoonMs))
      << last;
}

TEST_F(ViewE2eTest, AnOpacityMaskOfPointSixDarkensThePageByPointThree) {
  ASSERT_TRUE(StartHost(server_.Url("/lesson")));
  ASSERT_TRUE(WaitForPage("page", kLoadMs)) << Dump();
  ASSERT_TRUE(WaitForPixel(kMarkerX, kMarkerY, kMarker, 8, kLoadMs));
  const QColor marker = Pixel(kMarkerX, kMarkerY), white = Pixel(kWhiteX, kWhiteY);
  auto darkened = [](const QColor& c) {
    return QColor::fromRgbF(c.redF() * 0.7, c.greenF() * 0.7, c.blueF() * 0.7);
  };

  ASSERT_TRUE(host_.Send("mask 0.6\n"));
  EXPECT_TRUE(WaitForPixel(kWhiteX, kWhiteY, darkened(white), 3, kSoonMs))
      << PixelText(kWhiteX, kWhiteY) << " for " << darkened(white).name().toStdString();
  EXPECT_TRUE(x11shot::Near(Pixel(kMarkerX, kMarkerY), darkened(marker), 3))
      << PixelText(kMarkerX, kMarkerY) << " for " << darkened(marker).name().toStdString();

  // Opacity 0 takes the mask away.
  ASSERT_TRUE(host_.Send("mask 0\n"));
  EXPECT_TRUE(WaitForPixel(kWhiteX, kWhiteY, white, 3, kSoonMs)) << PixelText(kWhiteX, kWhiteY);
}

}  // namespace
