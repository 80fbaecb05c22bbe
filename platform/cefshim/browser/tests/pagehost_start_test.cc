// A pagehost that cannot be run, end to end under Xvfb: the client hears of each browser's
// missing pagehost as a lost renderer instead of a page that silently has no native side.
// The pagehost is first a file without the execute bit, then one with it that is no program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "browser/tests/layer_test_client.h"
#include "browser/tests/layer_test_support.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using layertest::TestClient;
using layertest::WaitFor;

class TestApp : public CefApp {
  IMPLEMENT_REFCOUNTING(TestApp);
};

// Opens a browser of a new client on |url|, waits for the client to hear of a lost
// renderer, then closes the browser; the termination statuses it heard.
std::vector<int> TerminationsOfOneBrowser(const std::string& url) {
  CefRefPtr<TestClient> client = new TestClient;
  std::unique_ptr<QWidget> window = layertest::OpenBrowserWindow(client.get(), url, 320, 240);
  EXPECT_TRUE(window);
  if (!window)
    return {};
  EXPECT_TRUE(WaitFor([&] { return !client->browsers.empty(); }));
  EXPECT_TRUE(WaitFor([&] { return !client->terminations.empty(); }));
  std::vector<int> heard(client->terminations.begin(),
                                              client->terminations.end());
  if (!client->browsers.empty())
    client->browsers.front()->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(WaitFor([&] { return client->browsers.empty(); }));
  return heard;
}

TEST(PagehostStartTest, APagehostThatCannotRunIsReportedAsALostRenderer) {
  static int argc = 1;
  static char arg0[] = "cefshim_pagehost_start_test";
  static char* argv[] = {arg0, nullptr};
  testsupport::TempDir temp;
  testsupport::LoopbackHttpServer server;
  server.SetHandler([](const testsupport::RecordedRequest&) {
    testsupport::Reply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    reply.body = "<p>page</p>";
    return reply;
  });
  ASSERT_TRUE(server.Start());
  const std::string pagehost = temp.Path("pagehost");
  temp.WriteFile("pagehost", "not a program\n");
  ASSERT_EQ(chmod(pagehost.c_str(), 0644), 0);

  CefEnableHighDPISupport();
  new QApplication(argc, argv);
  CefSettings settings;
  settings.cache_path = temp.Path("cache");
  settings.browser_subprocess_path = pagehost;
  CefRefPtr<TestApp> app = new TestApp;
  ASSERT_TRUE(CefInitialize(CefMainArgs(argc, argv), settings, app.get(), nullptr));

  const std::vector<int> not_executable =
      TerminationsOfOneBrowser(server.Url("/"));
  EXPECT_EQ(not_executable.size(), 1u);

  ASSERT_EQ(chmod(pagehost.c_str(), 0755), 0);
  const std::vector<int> no_program =
      TerminationsOfOneBrowser(server.Url("/"));
  EXPECT_EQ(no_program.size(), 1u);

  CefShutdown();
  delete qApp;
}

}  // namespace
