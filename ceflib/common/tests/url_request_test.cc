#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/tests/cloud_test_env.h"
#include "ceflib/common/util/cefposturl.h"
#include "ceflib/common/util/url_requester.h"
#include "include/cefshim/backend.h"
#include "include/cefshim/thread_registry.h"
#include "include/wrapper/cef_closure_task.h"
#include "tests/support/loopback_http_server.h"

namespace {

// An engine request that delivers scripted data blocks and completes, as tasks on the UI
// thread (the engine calls every client operation there).
class FakeUrlRequest : public CefURLRequest {
 public:
  FakeUrlRequest(CefRefPtr<CefRequest> request,
                 CefRefPtr<CefURLRequestClient> client,
                 ErrorCode error)
      : request_(request), client_(client), error_(error) {}
  CefRefPtr<CefRequest> GetRequest() override { return request_; }
  CefRefPtr<CefURLRequestClient> GetClient() override { return client_; }
  Status GetRequestStatus() override { return error_ ? UR_FAILED : UR_SUCCESS; }
  ErrorCode GetRequestError() override { return error_; }
  CefRefPtr<CefResponse> GetResponse() override { return nullptr; }
  bool ResponseWasCached() override { return false; }
  void Cancel() override {}

 private:
  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefURLRequestClient> client_;
  ErrorCode error_;
  IMPLEMENT_REFCOUNTING(FakeUrlRequest);
};

class FakeBackend : public cefshim::BrowserBackend {
 public:
  bool CreateBrowser(const CefWindowInfo&,
                     CefRefPtr<CefClient>,
                     const CefString&,
                     const CefBrowserSettings&,
                     CefRefPtr<CefDictionaryValue>,
                     CefRefPtr<CefRequestContext>) override {
    return false;
  }
  CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo&,
                                          CefRefPtr<CefClient>,
                                          const CefString&,
                                          const CefBrowserSettings&,
                                          CefRefPtr<CefDictionaryValue>,
                                          CefRefPtr<CefRequestContext>) override {
    return nullptr;
  }
  CefRefPtr<CefCookieManager> GetGlobalCookieManager(CefRefPtr<CefCompletionCallback>) override {
    return nullptr;
  }
  CefRefPtr<CefRequestContext> GetGlobalRequestContext() override { return nullptr; }
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefURLRequestClient> client,
                                            CefRefPtr<CefRequestContext>) override {
    requests.push_back(request);
    CefRefPtr<FakeUrlRequest> url_request = new FakeUrlRequest(request, client, error);
    std::vector<std::string> data = blocks;
    CefPostTask(TID_UI, [url_request, client, data]() {
      for (const std::string& block : data)
        client->OnDownloadData(url_request.get(), block.data(), block.size());
      client->OnRequestComplete(url_request.get());
    });
    return url_request.get();
  }
  bool RegisterSchemeHandlerFactory(const CefString&,
                                    const CefString&,
                                    CefRefPtr<CefSchemeHandlerFactory>) override {
    return false;
  }
  bool ClearSchemeHandlerFactories() override { return false; }

  std::vector<std::string> blocks;
  cef_errorcode_t error = ERR_NONE;
  std::vector<CefRefPtr<CefRequest>> requests;
};

class EngineRequestTest : public ::testing::Test {
 protected:
  EngineRequestTest() : ui_(std::make_shared<cefshim::ManualThreadRunner>()) {
    cefshim::RegisterThreadRunner(TID_UI, ui_);
    cefshim::SetBrowserBackend(&backend_);
  }
  ~EngineRequestTest() override {
    cefshim::SetBrowserBackend(nullptr);
    ui_->Shutdown();
    cefshim::UnregisterThreadRunner(TID_UI);
  }
  FakeBackend backend_;
  std::shared_ptr<cefshim::ManualThreadRunner> ui_;
};

TEST_F(EngineRequestTest, BlocksAreJoinedWithTheirNulBytes) {
  backend_.blocks = {"ab", std::string("\0c", 2), "", "d"};
  int calls = 0;
  int32_t error = -1;
  std::string body;
  CefRefPtr<CefHttpRequest> request =
      new CefHttpRequest(UrlRequestClient::Create([&](int32_t e, const std::string& b) {
        calls++;
        error = e;
        body = b;
      }));
  CefRequest::HeaderMap headers;
  headers.emplace("X-Test", "1");
  ASSERT_TRUE(request->Get("https://host.example/a?b=1", headers));
  request = nullptr;  // the engine keeps the client alive
  ui_->RunUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(body, std::string("ab\0cd", 5));
  ASSERT_EQ(backend_.requests.size(), 1u);
  EXPECT_EQ(backend_.requests[0]->GetMethod().ToString(), "GET");
  EXPECT_EQ(backend_.requests[0]->GetURL().ToString(), "https://host.example/a?b=1");
  EXPECT_EQ(backend_.requests[0]->GetHeaderByName("X-Test").ToString(), "1");
  EXPECT_FALSE(backend_.requests[0]->GetPostData());
}

TEST_F(EngineRequestTest, EmptyBodyErrorsAndMissingCompletion) {
  struct Case {
    cef_errorcode_t error;
    std::vector<std::string> blocks;
  } cases[] = {{ERR_NONE, {}}, {ERR_CONNECTION_REFUSED, {"part"}}};
  for (const Case& c : cases) {
    backend_.error = c.error;
    backend_.blocks = c.blocks;
    int32_t error = 1;
    std::string body = "unset";
    CefRefPtr<CefHttpRequest> request = new CefHttpRequest(
        UrlRequestClient::Create([&](int32_t e, const std::string& b) { error = e, body = b; }));
    request->Get("https://h/", {});
    ui_->RunUntilIdle();
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(body, c.blocks.empty() ? "" : c.blocks[0]);
  }
  // Without a completion function the request completes silently.
  CefRefPtr<CefHttpRequest> silent = new CefHttpRequest(UrlRequestClient::Create(nullptr));
  EXPECT_TRUE(silent->Get("https://h/", {}));
  EXPECT_EQ(ui_->RunUntilIdle(), 1u);
}

TEST_F(EngineRequestTest, PostCarriesTheBytesAndTheProcessRequesterUsesTheEngine) {
  int32_t error = -1;
  util::GetUrlRequester()->Post("https://h/p", std::string("{\"a\":1}\0x", 9), {},
                                [&](int32_t e, const std::string&) { error = e; });
  EXPECT_TRUE(backend_.requests.empty());  // started from a task, never inside the call
  ui_->RunUntilIdle();
  ASSERT_EQ(backend_.requests.size(), 1u);
  EXPECT_EQ(error, 0);
  CefRefPtr<CefRequest> request = backend_.requests[0];
  EXPECT_EQ(request->GetMethod().ToString(), "POST");
  CefPostData::ElementVector elements;
  ASSERT_TRUE(request->GetPostData());
  request->GetPostData()->GetElements(elements);
  ASSERT_EQ(elements.size(), 1u);
  std::string bytes(elements[0]->GetBytesCount(), '\0');
  elements[0]->GetBytes(bytes.size(), &bytes[0]);
  EXPECT_EQ(bytes, std::string("{\"a\":1}\0x", 9));
}

TEST(GirderRequestTest, ErrorsComeBackAsEngineCodes) {
  testsupport::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.SetReply("/ok", cloudtest::MakeReply(404, std::string("x\0y", 3)));
  std::string refused_url = server.Url("/gone");
  auto requester = util::MakeGirderUrlRequester();
  struct Case {
    std::string url;
    int32_t error;
    std::string body;
  } cases[] = {
      {server.Url("/ok"), 0, std::string("x\0y", 3)},
      {"", ERR_INVALID_URL, ""},
  };
  for (const Case& c : cases) {
    std::atomic<bool> done{false};
    int32_t error = 1;
    std::string body;
    requester->Get(c.url, {{"X-A", "b"}}, [&](int32_t e, const std::string& b) {
      error = e;
      body = b;
      done = true;
    });
    ASSERT_TRUE(cloudtest::WaitFor([&] { return done.load(); }));
    EXPECT_EQ(error, c.error) << c.url;
    EXPECT_EQ(body, c.body);
  }
  EXPECT_EQ(server.Requests().at(0).Header("X-A"), "b");
  server.Stop();
  std::atomic<bool> done{false};
  int32_t error = 0;
  requester->Post(refused_url, "b", {}, [&](int32_t e, const std::string&) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(cloudtest::WaitFor([&] { return done.load(); }));
  EXPECT_EQ(error, ERR_CONNECTION_REFUSED);
}

}  // namespace
