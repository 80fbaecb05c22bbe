/*
 * Exercises the browser-side fakes through the public CEF calls that product code uses, then
 * checks what the fakes recorded and what the client was told. One test client plays several
 * handler roles and logs its callbacks as strings, which lets tests compare the order of events.
 * Most tests create the threads before the engine and stay on the fake UI thread. Work that a fake
 * posts becomes visible only after RunUntilIdle, while the Fire and Add helpers reach the client
 * before they return. Several checks depend on that difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/cef_client.h"
#include "include/cef_cookie.h"
#include "include/cef_menu_model.h"
#include "include/cef_urlrequest.h"
#include "include/wrapper/cef_closure_task.h"
#include "testing/fake_callbacks.h"
#include "testing/fake_engine.h"
#include "testing/fake_threads.h"

namespace {

using cefshim::fakes::FakeBrowser;
using cefshim::fakes::FakeEngine;
using cefshim::fakes::FakeThreads;
using cefshim::fakes::RecordingCallback;

// A client in the shape of the browser-host handler: keeps its browsers, loads non-pop-up
// window requests in place, counts events.
class TestClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefRequestHandler,
                   public CefResourceRequestHandler {
 public:
  // The client is its own handler in each role, so all callbacks share one event log and one
  // reference count.
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  bool OnBeforePopup(CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefFrame> frame,
                     const CefString& target_url,
                     const CefString&,
                     cef_window_open_disposition_t disposition,
                     bool,
                     const CefPopupFeatures&,
                     CefWindowInfo&,
                     CefRefPtr<CefClient>&,
                     CefBrowserSettings&,
                     CefRefPtr<CefDictionaryValue>&,
                     bool*) override {
    // Answering false lets the pop-up be made. For other dispositions the target is loaded in the
    // opener's frame and true cancels the new window.
    if (disposition == WOD_NEW_POPUP)
      return false;
    if (frame)
      frame->LoadURL(target_url);
    return true;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    events.push_back("created " + std::to_string(browser->GetIdentifier()));
    // Holds a reference to the browser until OnBeforeClose removes it, so the size of this list is
    // the number of open browsers the client knows.
    browsers.push_back(browser);
  }
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    events.push_back("DoClose " + std::to_string(browser->GetIdentifier()));
    // False lets the close go on to OnBeforeClose.
    return false;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    events.push_back("OnBeforeClose " + std::to_string(browser->GetIdentifier()));
    for (auto it = browsers.begin(); it != browsers.end(); ++it) {
      // Compares with IsSame, so the match does not depend on both pointers being the same object.
      // The loop must stop after erase, which invalidates the iterator.
      if ((*it)->IsSame(browser)) {
        browsers.erase(it);
        break;
      }
    }
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    events.push_back("OnLoadEnd " + std::to_string(status));
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>,
                                CefRefPtr<CefFrame>,
                                CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    received.push_back(message);
    // True marks the message as handled; FireProcessMessage passes this answer back to the test.
    return true;
  }
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser>,
                                                                 CefRefPtr<CefFrame>,
                                                                 CefRefPtr<CefRequest>,
                                                                 bool,
                                                                 bool,
                                                                 const CefString&,
                                                                 bool&) override {
    // Checks both ids, so a fake that claimed to be on the two threads at once would fail the
    // test. The value is taken during the call, because the current thread is switched back
    // afterwards.
    asked_on_io = CefCurrentlyOn(TID_IO) && !CefCurrentlyOn(TID_UI);
    return this;
  }

  std::vector<std::string> events;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<CefRefPtr<CefProcessMessage>> received;
  bool asked_on_io = false;
  IMPLEMENT_REFCOUNTING(TestClient);
};

// Covers the asynchronous path: the call succeeds at once, the client hears of the browser only
// when the UI queue runs, and the engine keeps the window info it was given.
TEST(CefFakesTest, CreateBrowserAnnouncesItOnTheUiThread) {
  // Declared before the engine in these tests, so it is destroyed after it and the thread runners
  // are still registered while the engine is torn down.
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<TestClient> client = new TestClient();
  CefWindowInfo info;
  // 77 is an arbitrary parent handle, looked up again below in the recorded request.
  info.SetAsChild(77, CefRect(1, 2, 300, 200));
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client, "http://127.0.0.1/", CefBrowserSettings(),
                                            nullptr, CefRequestContext::GetGlobalContext()));
  EXPECT_TRUE(client->events.empty());  // not before the UI thread runs
  threads.RunUntilIdle();
  ASSERT_EQ(1u, client->browsers.size());
  EXPECT_EQ("created 1", client->events[0]);
  ASSERT_EQ(1u, engine.create_requests().size());
  EXPECT_EQ(77u, engine.create_requests()[0].window_info.parent_window);
  EXPECT_EQ("http://127.0.0.1/", client->browsers[0]->GetMainFrame()->GetURL().ToString());

  // With refusal set the same entry point must answer false, which lets tests reach the failure
  // branch of their callers.
  engine.set_refuse_create(true);
  EXPECT_FALSE(
      CefBrowserHost::CreateBrowser(info, client, "x:", CefBrowserSettings(), nullptr, nullptr));
}

// Splits a close in two, so a test can look at the state between the request and its completion.
TEST(CefFakesTest, CloseRunsDoCloseThenOnBeforeClose) {
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<TestClient> client = new TestClient();
  CefRefPtr<FakeBrowser> browser = engine.AddBrowser(client, "about:blank");
  // While this is set, CloseBrowser is only noted and the close callbacks wait for FinishClose.
  browser->fake_host()->set_hold_close(true);
  browser->GetHost()->CloseBrowser(false);
  EXPECT_EQ(1u, client->browsers.size());  // held: nothing happened yet
  browser->fake_host()->FinishClose();
  EXPECT_EQ((std::vector<std::string>{"created 1", "DoClose 1", "OnBeforeClose 1"}),
            client->events);
  EXPECT_TRUE(client->browsers.empty());
  // A closed browser has no main frame, so code that runs after the close must expect null here.
  EXPECT_EQ(nullptr, browser->GetMainFrame().get());
  browser->GetHost()->CloseBrowser(true);  // a second close does nothing more
  EXPECT_EQ(3u, client->events.size());
  // Both calls are logged, even though the second came after the close and produced no events.
  EXPECT_EQ((std::vector<std::string>{"CloseBrowser", "CloseBrowser(force)"}),
            browser->fake_host()->calls());
}

// Runs each disposition against one opener and checks that it leads either to a new browser or to
// a load in the opener, not both.
TEST(CefFakesTest, PopupDispositionsDecideWhetherABrowserIsMade) {
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<TestClient> client = new TestClient();
  CefRefPtr<FakeBrowser> main = engine.AddBrowser(client, "http://a/");
  struct Case {
    cef_window_open_disposition_t disposition;
    bool creates_popup;
  };
  const Case cases[] = {{WOD_NEW_POPUP, true},
                        {WOD_NEW_FOREGROUND_TAB, false},
                        {WOD_NEW_BACKGROUND_TAB, false},
                        {WOD_NEW_WINDOW, false},
                        {WOD_CURRENT_TAB, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    // The opener is reused and its load list keeps growing, so each case compares with the count
    // taken just before it.
    size_t loads = main->main_frame()->loaded_urls().size();
    CefRefPtr<FakeBrowser> popup = main->FireBeforePopup("http://b/", c.disposition);
    EXPECT_EQ(c.creates_popup, popup != nullptr);
    if (popup) {
      EXPECT_TRUE(popup->IsPopup());
      // The pop-up gets the opener's client, which is why it appears in that client's browser list
      // below.
      EXPECT_EQ(client.get(), popup->client().get());
      EXPECT_EQ(loads, main->main_frame()->loaded_urls().size());
    } else {
      // Exactly one more load, and the last one is the target. With no loads at the start of the
      // second case, the list holds 1 entry after it, then 2, 3 and 4.
      ASSERT_EQ(loads + 1, main->main_frame()->loaded_urls().size());
      EXPECT_EQ("http://b/", main->main_frame()->loaded_urls().back());
    }
  }
  EXPECT_EQ(2u, client->browsers.size());  // the main browser and one pop-up
}

// Covers both directions: a message sent to the renderer is kept with its target, and a message
// fired at the client arrives read-only.
TEST(CefFakesTest, ProcessMessagesAreRecordedAndDeliveredReadOnly) {
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<TestClient> client = new TestClient();
  CefRefPtr<FakeBrowser> browser = engine.AddBrowser(client, "about:blank");
  CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("msg_app_click_close");
  msg->GetArgumentList()->SetInt(0, 3);
  browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, msg);
  ASSERT_EQ(1u, browser->main_frame()->sent_messages().size());
  const auto& sent = browser->main_frame()->sent_messages()[0];
  EXPECT_EQ(PID_RENDERER, sent.target);
  EXPECT_EQ("msg_app_click_close", sent.message->GetName().ToString());
  EXPECT_EQ(3, sent.message->GetArgumentList()->GetInt(0));

  // The result is the client's own answer from OnProcessMessageReceived.
  EXPECT_TRUE(browser->FireProcessMessage(msg));
  ASSERT_EQ(1u, client->received.size());
  EXPECT_TRUE(client->received[0]->IsReadOnly());
  // The argument list is locked along with its message, so the write is refused and reports false.
  EXPECT_FALSE(client->received[0]->GetArgumentList()->SetInt(0, 9));
}

TEST(CefFakesTest, ResourceRequestsAreAskedOnTheIoThread) {
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<TestClient> client = new TestClient();
  CefRefPtr<FakeBrowser> browser = engine.AddBrowser(client, "about:blank");
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://static/x.ttf");
  // Asks the client before returning, with no RunUntilIdle needed.
  browser->FireResourceRequest(request);
  EXPECT_TRUE(client->asked_on_io);
  // The switch to the IO thread must be undone, or the rest of a test would run as the wrong
  // thread.
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
}

// DevTools counts as a further browser of the client, and asking for it again while it is open
// must not add another.
TEST(CefFakesTest, DevToolsOpensOnceAsABrowserOfTheClient) {
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<TestClient> client = new TestClient();
  CefRefPtr<FakeBrowser> browser = engine.AddBrowser(client, "about:blank");
  CefWindowInfo info;
  info.SetAsPopup(browser->GetHost()->GetWindowHandle(), "DevTools");
  browser->GetHost()->ShowDevTools(info, client, CefBrowserSettings(), CefPoint(100, 100));
  browser->GetHost()->ShowDevTools(info, client, CefBrowserSettings(), CefPoint(100, 100));
  // Both requests are recorded, yet the client has just 2 browsers: the page and one DevTools
  // window.
  EXPECT_EQ(2u, browser->fake_host()->devtools_requests().size());
  EXPECT_EQ(2u, client->browsers.size());
  EXPECT_TRUE(browser->GetHost()->HasDevTools());
  browser->GetHost()->CloseDevTools();
  EXPECT_FALSE(browser->GetHost()->HasDevTools());
  // The client drops a browser only in OnBeforeClose, so this shows that closing DevTools went
  // through the client's close callback.
  EXPECT_EQ(1u, client->browsers.size());
}

class ListVisitor : public CefCookieVisitor {
 public:
  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override {
    names.push_back(cookie.name.ToString());
    // An output for the cookie manager: true asks it to delete the cookie just visited. Returning
    // true carries on to the next cookie.
    deleteCookie = delete_all;
    return true;
  }
  std::vector<std::string> names;
  bool delete_all = false;
  IMPLEMENT_REFCOUNTING(ListVisitor);
};

class SetResult : public CefSetCookieCallback {
 public:
  // Appends rather than overwrites, so one object can serve several SetCookie calls and show the
  // order of their answers.
  void OnComplete(bool success) override { results.push_back(success); }
  std::vector<bool> results;
  IMPLEMENT_REFCOUNTING(SetResult);
};

// An empty domain makes the cookie host-only: it goes to the host that set it and not to
// subdomains.
CefCookie Cookie(const char* name, const char* domain, const char* path, bool secure = false) {
  CefCookie c;
  c.name = name;
  c.value = "v";
  c.domain = domain;
  c.path = path;
  c.secure = secure;
  return c;
}

// Stores four cookies that differ in one matching rule each, then checks which of them a URL gets
// and in what order.
TEST(CefFakesTest, CookieManagerMatchesHostOnlyDomainPathAndSecure) {
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  ASSERT_NE(nullptr, manager.get());
  CefRefPtr<SetResult> set = new SetResult();
  EXPECT_TRUE(manager->SetCookie("http://example.com/", Cookie("host", "", "/"), set));
  EXPECT_TRUE(manager->SetCookie("http://example.com/", Cookie("dom", "example.com", "/"), set));
  EXPECT_TRUE(manager->SetCookie("http://example.com/", Cookie("app", "", "/app"), set));
  EXPECT_TRUE(manager->SetCookie("https://example.com/", Cookie("sec", "", "/", true), set));
  // other.com does not cover example.com, so the call answers false at once. The callback still
  // gets its own false, giving five results for four stored cookies.
  EXPECT_FALSE(manager->SetCookie("http://example.com/", Cookie("foreign", "other.com", "/"), set));
  EXPECT_TRUE(set->results.empty());  // answered on the UI thread
  threads.RunUntilIdle();
  EXPECT_EQ((std::vector<bool>{true, true, true, true, false}), set->results);

  struct Case {
    const char* url;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"http://example.com/", {"host", "dom"}},
      {"http://www.example.com/", {"dom"}},
      {"http://example.com/app/x", {"app", "host", "dom"}},
      {"https://example.com/", {"host", "dom", "sec"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CefRefPtr<ListVisitor> visitor = new ListVisitor();
    EXPECT_TRUE(manager->VisitUrlCookies(c.url, true, visitor));
    EXPECT_EQ(c.names, visitor->names);  // visited before the call returned (UI thread)
  }
}

// Follows the store's size through an expired cookie, a deletion by URL and name, and a deletion
// by visitor.
TEST(CefFakesTest, CookieVisitorCanDeleteAndDeleteCookiesCounts) {
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<CefCookieManager> manager = engine.cookie_manager();
  manager->SetCookie("http://a.com/", Cookie("x", "", "/"), nullptr);
  manager->SetCookie("http://a.com/", Cookie("y", "", "/"), nullptr);
  manager->SetCookie("http://b.com/", Cookie("x", "", "/"), nullptr);
  CefCookie old = Cookie("old", "", "/");
  old.has_expires = true;
  // One second after the 1970 epoch, so it lies in the past on any sensible clock.
  old.expires.SetTimeT(1);
  manager->SetCookie("http://a.com/", old, nullptr);  // already expired: not stored
  EXPECT_EQ(3u, engine.cookie_manager()->cookies().size());

  class Deleted : public CefDeleteCookiesCallback {
   public:
    void OnComplete(int n) override { count = n; }
    // Starts at -1 so that a callback that never ran differs from one that reported 0 deletions.
    int count = -1;
    IMPLEMENT_REFCOUNTING(Deleted);
  };
  CefRefPtr<Deleted> deleted = new Deleted();
  // Only "x" of a.com matches both URL and name. The "x" of b.com stays, which leaves 2 of the 3
  // cookies for the visitor.
  EXPECT_TRUE(manager->DeleteCookies("http://a.com/", "x", deleted));
  threads.RunUntilIdle();
  EXPECT_EQ(1, deleted->count);

  CefRefPtr<ListVisitor> visitor = new ListVisitor();
  visitor->delete_all = true;
  // Visits and deletes before returning, as the call is made on the UI thread.
  manager->VisitAllCookies(visitor);
  EXPECT_EQ(2u, visitor->names.size());
  EXPECT_TRUE(engine.cookie_manager()->cookies().empty());
}

// Gathers the body piece by piece and takes the final status from the request when it completes.
class BodyClient : public CefURLRequestClient {
 public:
  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    status = request->GetRequestStatus();
    http_status = request->GetResponse()->GetStatus();
  }
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t n) override {
    // Uses the given length, because the data is raw bytes with no promise of a terminating zero.
    body.append(static_cast<const char*>(data), n);
  }
  bool GetAuthCredentials(bool,
                          const CefString&,
                          int,
                          const CefString&,
                          const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    // False means no credentials are supplied.
    return false;
  }
  // Neither pending nor an outcome, so a test can tell that OnRequestComplete has not run.
  cef_urlrequest_status_t status = UR_UNKNOWN;
  int http_status = 0;
  std::string body;
  IMPLEMENT_REFCOUNTING(BodyClient);
};

// Shows a request's whole life: pending after Create, finished when the test answers it, and fixed
// from then on.
TEST(CefFakesTest, UrlRequestsWaitForTheTestToAnswer) {
  FakeThreads threads;
  FakeEngine engine;
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://127.0.0.1/api");
  CefRefPtr<BodyClient> client = new BodyClient();
  CefRefPtr<CefURLRequest> r = CefURLRequest::Create(request, client, nullptr);
  ASSERT_NE(nullptr, r.get());
  EXPECT_EQ(UR_IO_PENDING, r->GetRequestStatus());
  ASSERT_EQ(1u, engine.url_requests().size());
  // Calls the client directly, so the results can be checked without running the threads.
  engine.url_requests()[0]->Succeed(200, "{}");
  EXPECT_EQ(UR_SUCCESS, client->status);
  EXPECT_EQ(200, client->http_status);
  EXPECT_EQ("{}", client->body);
  r->Cancel();  // after completion: nothing changes
  EXPECT_EQ(UR_SUCCESS, r->GetRequestStatus());
}

// Reaches one recorder through two callback interfaces and expects a single list of answers in
// call order.
TEST(CefFakesTest, RecordingCallbackAndRegistrarRememberAnswers) {
  CefRefPtr<RecordingCallback> cb = new RecordingCallback();
  CefRefPtr<CefRequestCallback> request_cb = cb.get();
  CefRefPtr<CefBeforeDownloadCallback> download_cb = cb.get();
  request_cb->Continue(true);
  download_cb->Continue("/tmp/file.zip", false);
  request_cb->Cancel();
  // The two Continue forms are written differently: the request one prints true, the download one
  // prints its flag as 0.
  EXPECT_EQ((std::vector<std::string>{"Continue(true)", "Continue(/tmp/file.zip,0)", "Cancel"}),
            cb->answers);

  cefshim::fakes::FakeSchemeRegistrar registrar;
  EXPECT_TRUE(registrar.AddCustomScheme("coursehttps", 27));
  // A name can be registered once; the repeat is refused even with the same options.
  EXPECT_FALSE(registrar.AddCustomScheme("coursehttps", 27));
  // Refused as a scheme name, which may not contain a space. Neither refusal adds an entry, so one
  // scheme remains.
  EXPECT_FALSE(registrar.AddCustomScheme("Bad Scheme", 1));
  ASSERT_EQ(1u, registrar.schemes.size());
  EXPECT_EQ(27, registrar.schemes[0].second);
}

TEST(CefFakesTest, SchemeFactoriesAreRecordedByNameAndDomain) {
  // Works without FakeThreads because registering, looking up and clearing factories post no
  // tasks.
  FakeEngine engine;
  class Factory : public CefSchemeHandlerFactory {
   public:
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                         CefRefPtr<CefFrame>,
                                         const CefString&,
                                         CefRefPtr<CefRequest>) override {
      // The body does not matter here, as the test compares factory pointers and creates no
      // handler.
      return nullptr;
    }
    IMPLEMENT_REFCOUNTING(Factory);
  };
  CefRefPtr<Factory> factory = new Factory();
  EXPECT_TRUE(CefRegisterSchemeHandlerFactory("coursehttps", "", factory));
  EXPECT_EQ(factory.get(), engine.scheme_factory("coursehttps").get());
  // Lookup takes the whole name, so a scheme that is merely a prefix of the registered one finds
  // nothing.
  EXPECT_EQ(nullptr, engine.scheme_factory("coursehttp").get());
  EXPECT_TRUE(CefClearSchemeHandlerFactories());
  EXPECT_EQ(nullptr, engine.scheme_factory("coursehttps").get());
}

}  // namespace
