// How the layer starts pagehost, end to end under Xvfb. A pagehost that cannot be run (a file
// without the execute bit, or one with it that is no program) reaches the client as a lost
// renderer instead of leaving a page that silently has no native side. Under an
// XDG_RUNTIME_DIR that is not absolute (ignored, as the XDG base directory rules say) the
// link socket stays out of the working directory and pagehost is told an absolute path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/tests/layer_test_client.h"
#include "browser/tests/layer_test_support.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/piped_child.h"
#include "tests/support/temp_dir.h"

namespace {

using layertest::TestClient;
using layertest::WaitFor;

class TestApp : public CefApp {
  IMPLEMENT_REFCOUNTING(TestApp);
};

// The --cefshim-link value of a running child of this process; "" when none has one.
std::string ChildLinkSwitch() {
  const std::string key = "--cefshim-link=";
  for (pid_t pid : testsupport::ProcessTreePids(getpid())) {
    const std::string cmdline = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    const size_t at = cmdline.find(key);
    if (pid != getpid() && at != std::string::npos)
      return cmdline.substr(at + key.size(), cmdline.find('\0', at) - at - key.size());
  }
  return std::string();
}

class PagehostStartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new testsupport::TempDir;
    work_ = temp_->MakeDir("work");
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    env_ = new testsupport::ScopedEnv;
    env_->Set("XDG_RUNTIME_DIR", ".");
    server_ = new testsupport::LoopbackHttpServer;
    server_->SetHandler([](const testsupport::RecordedRequest&) {
      testsupport::Reply reply;
      reply.headers = {{"Content-Type", "text/html"}};
      reply.body = "<p>page</p>";
      return reply;
    });
    ASSERT_TRUE(server_->Start());
    static int argc = 1;
    static char arg0[] = "cefshim_pagehost_start_test";
    static char* argv[] = {arg0, nullptr};
    CefEnableHighDPISupport();
    new QApplication(argc, argv);
    CefSettings settings;
    settings.cache_path = temp_->Path("cache");
    settings.browser_subprocess_path = Pagehost();
    app_ = new TestApp;
    ASSERT_TRUE(CefInitialize(CefMainArgs(argc, argv), settings, app_.get(), nullptr));
  }

  static void TearDownTestSuite() {
    CefShutdown();
    delete qApp;
    app_ = nullptr;
    delete server_;
    delete env_;
    std::filesystem::current_path(before_);
    delete temp_;
  }

  static std::string Pagehost() { return temp_->Path("pagehost"); }

  // Makes the pagehost file |content| with permissions |mode|.
  static void SetPagehost(const std::string& content, mode_t mode) {
    std::remove(Pagehost().c_str());
    temp_->WriteFile("pagehost", content);
    ASSERT_EQ(chmod(Pagehost().c_str(), mode), 0);
  }

  // Opens a browser of a new client, waits until |done| holds for it, then closes the
  // browser; the termination statuses its client heard.
  static std::vector<int> WithOneBrowser(const std::function<bool(TestClient*)>& done) {
    CefRefPtr<TestClient> client = new TestClient;
    std::unique_ptr<QWidget> window =
        layertest::OpenBrowserWindow(client.get(), server_->Url("/"), 320, 240);
    EXPECT_TRUE(window);
    if (!window)
      return {};
    EXPECT_TRUE(WaitFor([&] { return !client->browsers.empty(); }));
    EXPECT_TRUE(WaitFor([&] { return done(client.get()); }));
    std::vector<int> heard = client->terminations;
    if (!client->browsers.empty())
      client->browsers.front()->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(WaitFor([&] { return client->browsers.empty(); }));
    return heard;
  }

  static bool Terminated(TestClient* client) { return !client->terminations.empty(); }

  static testsupport::TempDir* temp_;
  static std::string work_;
  static std::filesystem::path before_;
  static testsupport::ScopedEnv* env_;
  static testsupport::LoopbackHttpServer* server_;
  static CefRefPtr<TestApp> app_;
};

testsupport::TempDir* PagehostStartTest::temp_ = nullptr;
std::string PagehostStartTest::work_;
std::filesystem::path PagehostStartTest::before_;
testsupport::ScopedEnv* PagehostStartTest::env_ = nullptr;
testsupport::LoopbackHttpServer* PagehostStartTest::server_ = nullptr;
CefRefPtr<TestApp> PagehostStartTest::app_;

TEST_F(PagehostStartTest, OneWithoutTheExecuteBitIsReportedAsALostRenderer) {
  SetPagehost("not a program\n", 0644);
  EXPECT_EQ(WithOneBrowser(&Terminated).size(), 1u);
}

TEST_F(PagehostStartTest, OneThatIsNoProgramIsReportedAsALostRenderer) {
  SetPagehost("not a program\n", 0755);
  EXPECT_EQ(WithOneBrowser(&Terminated).size(), 1u);
}

// A start that failed first leaves no socket behind either: once the next pagehost's browser
// has gone, the socket folder is empty.
TEST_F(PagehostStartTest, ItsLinkSocketIsAbsoluteUnderARelativeRuntimeDir) {
  SetPagehost("not a program\n", 0644);
  EXPECT_EQ(WithOneBrowser(&Terminated).size(), 1u);
  std::remove(Pagehost().c_str());
  ASSERT_EQ(
      symlink((layertest::ProgramDir() + "/cefshim_test_pagehost").c_str(), Pagehost().c_str()), 0);
  std::string link;
  const std::vector<int> heard = WithOneBrowser([&](TestClient*) {
    link = ChildLinkSwitch();
    return !link.empty();
  });
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(link.substr(0, 1), "/") << link;
  const std::string folder = link.substr(0, link.rfind('/'));
  EXPECT_TRUE(WaitFor([&] {
    std::error_code error;
    return std::filesystem::is_empty(folder, error) && !error;
  })) << folder;
  EXPECT_TRUE(std::filesystem::is_empty(work_)) << "the working directory";
}

}  // namespace
