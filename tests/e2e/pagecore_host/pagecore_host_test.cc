// pagecore_host end to end: PageCore starts the engine in a temporary HOME and program folder
// (the engine layer's test renderer installed as pagehost), shows a lesson page from the
// loopback server, and the host hears of it; the view zooms and moves; a self-signed page
// gets the error page; pagehost losses are reloaded twice and then reported; closing the
// view ends the host, which saves the cloud settings served during the run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <QCoreApplication>
#include <QImage>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "tests/support/cdp_eval.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/piped_child.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace {

constexpr char kPage[] =
    "<html><head><title>Lesson</title></head>"
    "<body style='margin:0;background:#ffffff'>"
    "<div style='position:absolute;left:0;top:0;width:200px;height:200px;"
    "background:rgb(0,128,255)'></div>"
    "<p style='margin-top:220px'>lesson page</p></body></html>";
// Bounds on what must happen. A busy machine has been seen to take 40 s over a page load of
// this sanitised host, more than 60 s over the reload after a lost pagehost, and just over
// 30 s before the page saw a resize.
constexpr int kLoadMs = 120000;
constexpr int kSoonMs = 90000;
constexpr char kCloudReply[] =
    "{\"message\":\"success\",\"data\":{\"settings\":{\"use_report\":{\"enable\":0}}}}";

class PagecoreHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pagecore_host_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
      new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    program_dir_ = home_.dir().MakeDir("prog");
    env_.Set("PLAT_PROGRAM_DIR", program_dir_);
    ASSERT_EQ(symlink(TEST_RENDERER_PATH, (program_dir_ + "/pagehost").c_str()), 0);
    ASSERT_TRUE(server_.Start());
    testsupport::Reply page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = kPage;
    server_.SetReply("/lesson", page);
    testsupport::Reply cloud;
    cloud.headers = {{"Content-Type", "application/json"}};
    cloud.body = kCloudReply;
    server_.SetReply("/service/settings/v3/", cloud);
    debug_port_ = testsupport::FreeLoopbackPort();
    home_.dir().WriteFile(
        "prog/config.json",
        "{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\",\"remoteDebugPort\":" +
            std::to_string(debug_port_) + ",\"cloud_setting_host\":\"" + server_.BaseUrl() +
            "\",\"tls_insecure_host\":\"\"}");
    util::LoadConfig(true);
    events_ = home_.dir().Path("events.jsonl");
    screenshot_ = home_.dir().Path("shot.png");
  }

  bool StartHost() {
    return host_.Start({PAGECORE_HOST_PATH, "--url=" + server_.Url("/lesson"),
                        "--events=" + events_, "--screenshot=" + screenshot_},
                       false);
  }
  std::vector<std::string> Events() const {
    std::ifstream in(events_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  size_t Count(const std::string& needle) const {
    size_t n = 0;
    for (const auto& line : Events())
      n += line.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
  // On a time-out, says what the host reported and what the page server was asked for.
  testing::AssertionResult WaitForCount(const std::string& needle,
                                        size_t count,
                                        int timeout_ms = kLoadMs) const {
    if (testsupport::PollUntil([&] { return Count(needle) >= count; }, timeout_ms))
      return testing::AssertionSuccess();
    std::vector<std::string> asked;
    for (const auto& r : server_.Requests())
      asked.push_back(r.method + " " + r.target);
    return testing::AssertionFailure()
           << needle << " seen " << Count(needle) << " times, not " << count << " within "
           << timeout_ms << " ms\nevents: " << testing::PrintToString(Events())
           << "\nserver asked: " << testing::PrintToString(asked) << "\nengine log, last lines:\n"
           << EngineLogTail(40);
  }
  // The last |lines| lines of the engine's debug logs in the cache's dated log folders.
  static std::string EngineLogTail(size_t lines) {
    const std::string logs = util::GetCacheDirA() + "/logs";
    std::vector<std::string> tail;
    DIR* dir = opendir(logs.c_str());
    while (dirent* e = dir ? readdir(dir) : nullptr) {
      std::ifstream in(logs + "/" + e->d_name + "/debug.log");
      for (std::string line; std::getline(in, line);)
        tail.push_back(line);
    }
    if (dir)
      closedir(dir);
    std::string text;
    for (size_t i = tail.size() > lines ? tail.size() - lines : 0; i < tail.size(); ++i)
      text += tail[i] + "\n";
    return text;
  }
  std::string Eval(const std::string& expression) const {
    testsupport::CdpResult result = testsupport::CdpEvaluate(debug_port_, expression, "/lesson");
    return result.ok ? result.value : "error: " + result.error;
  }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  testsupport::LoopbackHttpServer server_;
  std::string program_dir_;
  std::string events_;
  std::string screenshot_;
  int debug_port_ = 0;
  testsupport::PipedChild host_;
};

TEST_F(PagecoreHostTest, ALessonPageInAPageCoreView) {
  ASSERT_TRUE(StartHost());
  const std::string lesson = server_.Url("/lesson");

  // The page loads and the host hears of it in order.
  ASSERT_TRUE(WaitForCount("\"call\":\"OnBrowserLoadEnd\"", 1));
  EXPECT_EQ(Count("\"call\":\"OnBrowserCreated\",\"id\":1}"), 1u);
  EXPECT_EQ(
      Count("{\"call\":\"OnBrowserLoadEnd\",\"url\":\"" + lesson + "\",\"id\":1,\"status\":200}"),
      1u);
  EXPECT_TRUE(WaitForCount("\"call\":\"OnLoadingProgress\",\"progress\":1.000000", 1));
  EXPECT_TRUE(WaitForCount("{\"call\":\"OnTitleChange\",\"id\":1,\"title\":\"Lesson\"}", 1));

  // The screenshot shows the page's blue square.
  ASSERT_TRUE(WaitForCount("\"call\":\"screenshot\"", 1));
  QImage shot;
  const auto square_painted = [&] {
    shot = QImage(QString::fromStdString(screenshot_));
    return !shot.isNull() && (shot.pixelColor(100, 100).rgb() & 0xffffff) == 0x0080ffu;
  };
  testsupport::PollUntil(square_painted, kSoonMs);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.pixelColor(100, 100).rgb() & 0xffffff, 0x0080ffu);
  EXPECT_EQ(shot.pixelColor(400, 100).rgb() & 0xffffff, 0xffffffu);

  // The engine log goes to the cache's dated log folder.
  const std::string logs = util::GetCacheDirA() + "/logs";
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        DIR* dir = opendir(logs.c_str());
        bool found = false;
        while (dirent* e = dir ? readdir(dir) : nullptr) {
          if (strlen(e->d_name) == 8 && std::ifstream(logs + "/" + e->d_name + "/debug.log").good())
            found = true;
        }
        if (dir)
          closedir(dir);
        return found;
      },
      kSoonMs));

  // A 683-pixel view shows the 1366-pixel design at half size.
  ASSERT_TRUE(host_.Send("zoom 683 768 1\n"));
  EXPECT_TRUE(testsupport::PollUntil([&] { return Eval("window.innerWidth") == "1366"; }, kSoonMs))
      << Eval("window.innerWidth");
  // Back to 100 %, then the view fills 800 x 600 at scale 1.5 from the top-left corner.
  ASSERT_TRUE(host_.Send("zoom 1366 768 1\n"));
  ASSERT_TRUE(host_.Send("repos 100 50 800 600 1.5\n"));
  EXPECT_TRUE(testsupport::PollUntil(
      [&] { return Eval("window.innerWidth + 'x' + window.innerHeight") == "1200x900"; }, kSoonMs))
      << Eval("window.innerWidth + 'x' + window.innerHeight");

  // A self-signed page gets the error page; no test host is configured.
  testsupport::TlsTestServer tls;
  ASSERT_TRUE(tls.Start(home_.dir().path()));
  ASSERT_TRUE(host_.Send("load " + tls.Url() + "\n"));
  EXPECT_TRUE(WaitForCount("\"title\":\"Page failed to load\"", 1));
  ASSERT_TRUE(host_.Send("load " + lesson + "\n"));
  ASSERT_TRUE(WaitForCount("{\"call\":\"OnBrowserLoadEnd\",\"url\":\"" + lesson, 2));

  // pagehost lost three times: two reloads, then the host is told.
  const size_t loads_before = Count("\"call\":\"OnBrowserLoadEnd\"");
  for (int loss = 1; loss <= 3; ++loss) {
    // A pagehost killed before its link is up is no loss of the browser's renderer (it is
    // not the browser's current one yet): kill one that has been running for a while.
    const pid_t pagehost = testsupport::SettledChildNamed(host_.pid(), "pagehost", 500, kSoonMs);
    ASSERT_NE(pagehost, 0) << "loss " << loss;
    ASSERT_EQ(kill(pagehost, SIGKILL), 0);
    if (loss < 3) {
      EXPECT_TRUE(WaitForCount("\"call\":\"OnBrowserLoadEnd\"", loads_before + loss)) << loss;
    }
  }
  EXPECT_TRUE(WaitForCount("{\"call\":\"OnRenderCrashed\",\"url\":\"" + lesson + "\"}", 1));
  EXPECT_EQ(Count("\"call\":\"OnRenderCrashed\""), 1u);

  // The cloud settings were asked for after the browser was made; closing ends the host.
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        for (const auto& r : server_.Requests()) {
          if (r.path.find("/service/settings/v3/") == 0)
            return true;
        }
        return false;
      },
      kSoonMs));
  ASSERT_TRUE(host_.Send("close\n"));
  EXPECT_EQ(host_.WaitExit(kSoonMs), 0) << testing::PrintToString(Events());
  EXPECT_TRUE(WaitForCount("{\"call\":\"OnBrowserBeforeClose\",\"id\":1}", 1, 1000));
  EXPECT_EQ(Count("\"call\":\"exit\""), 1u);
  EXPECT_EQ(testsupport::ReadFile(ConfigCloud::CachePath()), kCloudReply);
}

}  // namespace
