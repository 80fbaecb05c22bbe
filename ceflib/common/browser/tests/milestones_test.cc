// The start-up milestones the browser handler feeds: the first-web-init report when the
// first handler is made, and the first-web timing once the main page has loaded far enough.
// The marks are once per process, so this program holds this one scenario.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/browser/tests/browser_host_env.h"
#include "ceflib/common/browser/tests/recording_delegate.h"
#include "ceflib/common/util/text_time.h"
#include "ceflib/common/util/url_requester.h"
#include "testing/fake_engine.h"
#include "testing/fake_threads.h"

namespace {

// Stands in for the network: Post keeps the body and never runs the completion, so a report counts
// as soon as it is posted and its sender never gets an answer.
class RecordingRequester : public util::UrlRequester {
 public:
  void Get(const std::string& url, const util::UrlHeaders&, UrlRequestCompletion) override {}
  void Post(const std::string& url,
            const std::string& body,
            const util::UrlHeaders&,
            UrlRequestCompletion) override {
    // Count reads the vector under the same mutex, so a report may be posted from another thread
    // while the test counts.
    std::lock_guard<std::mutex> lock(mutex);
    bodies.push_back(body);
  }
  // Counts bodies, not occurrences: a body holding the needle twice adds one. The two names
  // counted below don't overlap, since "firstweb_init_time" is not a substring of
  // "firstweb_init_load_time".
  size_t Count(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& body : bodies)
      n += body.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
  std::mutex mutex;
  std::vector<std::string> bodies;
};

TEST(MilestonesTest, HandlerDrivesTheStartTimeReportsOnce) {
  browserhost_test::WriteConfig(",\"vesper_host\":\"http://127.0.0.1:9\"");
  auto requester = std::make_shared<RecordingRequester>();
  // Must be in place before the first handler is made, because that report is checked right after
  // the constructor returns.
  util::SetUrlRequester(requester);
  cefshim::fakes::FakeThreads threads;
  cefshim::fakes::FakeEngine engine;
  // A start 50 ms in the past gives a span measured from it a length above zero.
  client::ClientContext::Get()->SetBrowserStartTime(static_cast<int64_t>(util::NowMs()) - 50);

  browserhost_test::RecordingDelegate delegate;
  CefRefPtr<SimpleHandler> handler(new SimpleHandler(&delegate));
  // No task has been run since the handler was made, so the report is posted during construction
  // itself.
  EXPECT_EQ(requester->Count("firstweb_init_load_time"), 1u);

  CefRefPtr<cefshim::fakes::FakeBrowser> browser =
      engine.AddBrowser(handler.get(), "https://lesson.example/");
  browser->main_frame()->set_url("https://lesson.example/");
  threads.RunUntilIdle();
  browser->FireLoadStart();
  browser->FireLoadingProgressChange(0.5);
  // Half progress is not enough and 1.0 is. The timing is counted before the load end and loading
  // complete events are fired, so it does not wait for them.
  EXPECT_EQ(requester->Count("firstweb_init_time"), 0u);
  browser->FireLoadingProgressChange(1.0);
  EXPECT_EQ(requester->Count("firstweb_init_time"), 1u);
  browser->FireLoadEnd(200);
  browser->FireLoadingComplete();
  // A second handler (another view) reports nothing new.
  CefRefPtr<SimpleHandler> second(new SimpleHandler(&delegate));
  // The counts are totals for the whole test, so 1 here also shows that the load end and loading
  // complete events added no report.
  EXPECT_EQ(requester->Count("firstweb_init_load_time"), 1u);
  EXPECT_EQ(requester->Count("firstweb_init_time"), 1u);

  // The browser lets go of its references before the handlers are released, and the tasks left
  // over run while the fakes and the requester are still there.
  browser->DropReferences();
  handler = nullptr;
  second = nullptr;
  threads.RunUntilIdle();
  util::SetUrlRequester(nullptr);
}

}  // namespace
