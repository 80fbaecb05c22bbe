// The browser handler on the engine layer's fakes: life span, keys, menus, routing,
// certificates, renderer losses and the view's operations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ceflib/common/browser/extension_call_dispatcher_host.h"
#include "ceflib/common/browser/pc_web_view.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/browser/tests/browser_host_env.h"
#include "ceflib/common/browser/tests/recording_delegate.h"
#include "include/cef_menu_model.h"
#include "include/cef_request.h"
#include "testing/fake_callbacks.h"
#include "testing/fake_engine.h"
#include "testing/fake_threads.h"

namespace {

using browserhost_test::RecordingDelegate;
using cefshim::fakes::FakeBrowser;
using cefshim::fakes::FakeEngine;
using cefshim::fakes::FakeThreads;

class SimpleHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The observer is shared by the whole program and captures this fixture, so TearDown has to
    // remove it before the fixture is gone.
    ExtensionCallDispatcherHost::SetCallObserverForTesting(
        [this](const ExtensionCallDispatcherHost::Call& call) { calls_.push_back(call); });
    // The renderer loss count belongs to the class, not to one handler, so it would otherwise
    // carry over from test to test and shift the limits that RendererLosses checks.
    SimpleHandler::ResetCountersForTesting();
    handler_ = new SimpleHandler(&delegate_);
  }
  // The order matters: queued tasks run while the handler still exists, then the browsers drop
  // their references and the handler is let go, and a second run finishes what that posted. The
  // observer stays until then because those tasks may still make calls. Writing the plain
  // configuration last undoes the debug and test host settings of a test.
  void TearDown() override {
    threads_.RunUntilIdle();
    for (const auto& browser : engine_.browsers())
      browser->DropReferences();
    handler_ = nullptr;
    threads_.RunUntilIdle();
    ExtensionCallDispatcherHost::SetCallObserverForTesting(nullptr);
    browserhost_test::WriteConfig();
  }
  CefRefPtr<FakeBrowser> AddBrowser(const std::string& url = "https://lesson.example/a") {
    CefRefPtr<FakeBrowser> browser = engine_.AddBrowser(handler_.get(), url);
    // The frame's address is set by hand so that later events carry it: the renderer loss test,
    // for one, expects this URL in OnRenderCrashed.
    browser->main_frame()->set_url(url);
    threads_.RunUntilIdle();
    return browser;
  }
  // Picks the stopRtc calls out of the dispatcher's record, in the order they were made, and
  // returns their JSON arguments. The fields that are the same for every such call are checked on
  // the way, so a wrong one fails the test that asked.
  std::vector<std::string> StopRtcArgs() const {
    std::vector<std::string> out;
    for (const auto& call : calls_) {
      if (call.method == "stopRtc") {
        EXPECT_EQ(call.extension_id, "vela");
        EXPECT_EQ(call.callback_id, 1);
        EXPECT_EQ(call.message_name, "msg_extension_call_method");
        out.push_back(call.args);
      }
    }
    return out;
  }

  // Members are destroyed in reverse order, so handler_ goes before the delegate_ it was given a
  // pointer to, and threads_ outlives the rest.
  FakeThreads threads_;
  FakeEngine engine_;
  RecordingDelegate delegate_;
  CefRefPtr<SimpleHandler> handler_;
  std::vector<ExtensionCallDispatcherHost::Call> calls_;
};

TEST_F(SimpleHandlerTest, FirstBrowserIsAnnouncedOncePopupsJoinTheList) {
  CefRefPtr<FakeBrowser> main = AddBrowser();
  CefRefPtr<FakeBrowser> popup = main->FireBeforePopup("https://lesson.example/p", WOD_NEW_POPUP);
  ASSERT_TRUE(popup);
  threads_.RunUntilIdle();
  // Two browsers exist by now, but the host has heard of the first one alone; the pop-up shows up
  // just in the handler's list.
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"OnBrowserCreated(" +
                                                      std::to_string(main->GetIdentifier()) + ")"});
  ASSERT_EQ(handler_->browsers().size(), 2u);
  EXPECT_EQ(handler_->main_browser_id(), main->GetIdentifier());
  EXPECT_TRUE(handler_->GetMainBrowser()->IsSame(main.get()));
}

// A new pop-up is the one disposition here that gets a browser of its own. For the other four, the
// handler refuses the new browser and loads the target address in the main frame of the page that
// asked.
TEST_F(SimpleHandlerTest, WindowOpenDispositions) {
  struct Case {
    cef_window_open_disposition_t disposition;
    bool creates_browser;
  } cases[] = {{WOD_NEW_POPUP, true},
               {WOD_NEW_FOREGROUND_TAB, false},
               {WOD_NEW_BACKGROUND_TAB, false},
               {WOD_NEW_WINDOW, false},
               {WOD_CURRENT_TAB, false}};
  CefRefPtr<FakeBrowser> main = AddBrowser();
  // The pop-up of the first row is not closed, so the count goes from 1 to 2 there and stays at 2
  // for the remaining rows.
  size_t expected_browsers = 1;
  for (const Case& c : cases) {
    // Earlier rows load the same address, so the record is emptied to show the loads of this row
    // alone.
    main->main_frame()->ClearRecords();
    CefRefPtr<FakeBrowser> popup = main->FireBeforePopup("https://lesson.example/t", c.disposition);
    threads_.RunUntilIdle();
    EXPECT_EQ(static_cast<bool>(popup), c.creates_browser) << c.disposition;
    if (c.creates_browser) {
      ++expected_browsers;
      EXPECT_TRUE(main->main_frame()->loaded_urls().empty());
    } else {
      EXPECT_EQ(main->main_frame()->loaded_urls(),
                std::vector<std::string>{"https://lesson.example/t"});
    }
    EXPECT_EQ(handler_->browsers().size(), expected_browsers) << c.disposition;
  }
}

TEST_F(SimpleHandlerTest, ClosingTwoBrowsers) {
  CefRefPtr<FakeBrowser> main = AddBrowser();
  CefRefPtr<FakeBrowser> popup = main->FireBeforePopup("https://lesson.example/p", WOD_NEW_POPUP);
  threads_.RunUntilIdle();
  // Holding the close keeps both browsers pending after CloseAllBrowsers, so the test can decide
  // which one ends first with FinishClose.
  main->fake_host()->set_hold_close(true);
  popup->fake_host()->set_hold_close(true);
  handler_->CloseAllBrowsers(false);
  threads_.RunUntilIdle();
  delegate_.calls.clear();

  popup->fake_host()->FinishClose();
  threads_.RunUntilIdle();
  // One browser is still open, so the handler does not count as closing yet, and the end of a
  // pop-up is not told to the host. Both change when the main browser goes.
  EXPECT_FALSE(handler_->IsBrowserClosing());
  EXPECT_TRUE(delegate_.calls.empty());
  main->fake_host()->FinishClose();
  threads_.RunUntilIdle();
  EXPECT_TRUE(handler_->IsBrowserClosing());
  EXPECT_TRUE(handler_->browsers().empty());
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"OnBrowserBeforeClose(" +
                                                      std::to_string(main->GetIdentifier()) + ")"});
  // Unlike the host call, stopRtc is made for both browsers, with each one's own id as render_id
  // and the pop-up's first.
  EXPECT_EQ(StopRtcArgs(), (std::vector<std::string>{
                               "{\"render_id\":" + std::to_string(popup->GetIdentifier()) + "}",
                               "{\"render_id\":" + std::to_string(main->GetIdentifier()) + "}"}));
}

// A view closed while its browser is still being created (a pop-up closed just after a
// reload) must not leave that browser, and with it the window, open.
TEST_F(SimpleHandlerTest, AClosingAskedBeforeTheBrowserExistsClosesItOnceCreated) {
  handler_->CloseAllBrowsers(false);
  threads_.RunUntilIdle();
  CefRefPtr<FakeBrowser> main = AddBrowser();
  EXPECT_TRUE(handler_->browsers().empty());
  // The host still gets the full pair, creation before closing, even though the browser is closed
  // as soon as it exists.
  EXPECT_EQ(delegate_.calls,
            (std::vector<std::string>{
                "OnBrowserCreated(" + std::to_string(main->GetIdentifier()) + ")",
                "OnBrowserBeforeClose(" + std::to_string(main->GetIdentifier()) + ")"}));

  // Only that one: a browser created later is left alone.
  CefRefPtr<FakeBrowser> next = AddBrowser();
  // The early request is used up by the first browser, so it does not act a second time.
  EXPECT_EQ(handler_->browsers().size(), 1u);
}

// Giving up the delegate silences the host but does not stop the handler's own work: the browser
// still closes and stopRtc still goes out, since that call runs through the dispatcher and not
// through the delegate.
TEST_F(SimpleHandlerTest, AfterReleaseDelegateTheHostHearsNothing) {
  CefRefPtr<FakeBrowser> main = AddBrowser();
  delegate_.calls.clear();
  handler_->ReleaseDelegate();
  handler_->CloseAllBrowsers(true);
  threads_.RunUntilIdle();
  EXPECT_TRUE(handler_->browsers().empty());
  EXPECT_TRUE(delegate_.calls.empty());
  EXPECT_EQ(StopRtcArgs().size(), 1u);
}

// Five kinds of event go in and four lines come out. The load start has no host call, and the
// ERR_ABORTED failure is dropped, while ERR_FAILED is reported. The error line names the address
// that failed, ending in /c, not the page's own address ending in /a.
TEST_F(SimpleHandlerTest, LoadEventsOfTheMainFrameReachTheHost) {
  CefRefPtr<FakeBrowser> main = AddBrowser("https://lesson.example/a");
  delegate_.calls.clear();
  main->FireLoadStart();
  main->FireLoadingProgressChange(0.5);
  main->FireLoadEnd(200);
  main->FireTitleChange("Lesson");
  main->FireLoadError(ERR_ABORTED, "aborted", "https://lesson.example/b");
  main->FireLoadError(ERR_FAILED, "failed", "https://lesson.example/c");
  const std::string id = std::to_string(main->GetIdentifier());
  EXPECT_EQ(delegate_.calls,
            (std::vector<std::string>{"OnLoadingProgress(0.500000)",
                                      "OnBrowserLoadEnd(https://lesson.example/a," + id + ",200)",
                                      "OnTitleChange(" + id + ",Lesson)",
                                      "OnBrowserLoadError(" + id + ",https://lesson.example/c)"}));
}

// Each row presses one key and compares three effects: the lines the host gets, a reload, and a
// request for the developer tools. The host hears of the key in every row, also when the handler
// acts on it. Escape ends full screen only when the page is in it, and F5 reloads only in debug
// mode.
TEST_F(SimpleHandlerTest, Keys) {
  struct Case {
    const char* name;
    bool debug;
    bool fullscreen;
    int key;
    uint32_t modifiers;
    std::vector<std::string> host_calls;
    bool reload;
    bool devtools;
  } cases[] = {
      {"escape in full screen",
       false,
       true,
       27,
       0,
       {"OnShortcut(000,27)", "OnFullscreenChange(0)"},
       false,
       false},
      {"escape outside full screen", false, false, 27, 0, {"OnShortcut(000,27)"}, false, false},
      {"ctrl+shift+i",
       false,
       false,
       73,
       EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN,
       {"OnShortcut(110,73)"},
       false,
       true},
      {"f5 outside debug mode", false, false, 116, 0, {"OnShortcut(000,116)"}, false, false},
      {"f5 in debug mode", true, false, 116, 0, {"OnShortcut(000,116)"}, true, false},
      {"plain letter with alt",
       false,
       false,
       65,
       EVENTFLAG_ALT_DOWN,
       {"OnShortcut(001,65)"},
       false,
       false},
  };
  for (const Case& c : cases) {
    // Written for every row, with an empty addition when debug is off, so that the setting of one
    // row does not leak into the next.
    browserhost_test::WriteConfig(c.debug ? ",\"debug\":true" : "");
    CefRefPtr<FakeBrowser> browser = AddBrowser();
    browser->FireFullscreenModeChange(c.fullscreen);
    // Creating the browser and changing full screen also write lines, so they are dropped to leave
    // those of the key.
    delegate_.calls.clear();
    CefKeyEvent event;
    event.type = KEYEVENT_RAWKEYDOWN;
    event.windows_key_code = c.key;
    event.modifiers = c.modifiers;
    // The answer is false even for keys the handler acts on, so the key is not marked as consumed
    // and goes on to the page.
    EXPECT_FALSE(browser->FireKeyEvent(event)) << c.name;
    threads_.RunUntilIdle();
    EXPECT_EQ(delegate_.calls, c.host_calls) << c.name;
    const auto& calls = browser->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Reload") == 1, c.reload) << c.name;
    EXPECT_EQ(browser->fake_host()->devtools_requests().size(), c.devtools ? 1u : 0u) << c.name;
    // Escape in full screen ends the page's full screen too, so that the page can ask again.
    const auto& host_calls = browser->fake_host()->calls();
    EXPECT_EQ(std::count(host_calls.begin(), host_calls.end(), "ExitFullscreen"),
              c.fullscreen && c.key == 27 ? 1 : 0)
        << c.name;
    // A key-up never reaches the host.
    delegate_.calls.clear();
    event.type = KEYEVENT_KEYUP;
    browser->FireKeyEvent(event);
    EXPECT_TRUE(delegate_.calls.empty()) << c.name;
    // Closes this row's browser, so that the next row's is again the handler's first and not an
    // addition to a list.
    browser->fake_host()->CloseBrowser(true);
    threads_.RunUntilIdle();
  }
}

// Outside debug mode a menu of five items is emptied, while one of six is left alone. In debug
// mode the items stay and DevTools is added at the end, so 5 becomes 6 and 6 becomes 7.
TEST_F(SimpleHandlerTest, ContextMenus) {
  struct Case {
    bool debug;
    int items;
    int expected_items;
  } cases[] = {{false, 5, 0}, {false, 6, 6}, {false, 0, 0}, {true, 5, 6}, {true, 6, 7}};
  for (const Case& c : cases) {
    browserhost_test::WriteConfig(c.debug ? ",\"debug\":true" : "");
    CefRefPtr<FakeBrowser> browser = AddBrowser();
    CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
    for (int i = 0; i < c.items; ++i)
      model->AddItem(100 + i, "item");
    browser->FireContextMenu(new cefshim::fakes::FakeContextMenuParams, model);
    EXPECT_EQ(model->GetCount(), c.expected_items) << c.debug << " " << c.items;
    if (c.debug) {
      EXPECT_EQ(model->GetCommandIdAt(model->GetCount() - 1), SimpleHandler::kDevToolsCommandId);
      EXPECT_EQ(model->GetLabelAt(model->GetCount() - 1).ToString(), "DevTools");
    }
    browser->fake_host()->CloseBrowser(true);
    threads_.RunUntilIdle();
  }
  // The DevTools command opens the developer tools as a browser of this handler.
  CefRefPtr<FakeBrowser> browser = AddBrowser();
  // The true answer means the handler took the command itself. The model passed here can be empty,
  // because the command id is given directly.
  EXPECT_TRUE(browser->FireContextMenu(new cefshim::fakes::FakeContextMenuParams,
                                       CefMenuModel::CreateMenuModel(nullptr),
                                       SimpleHandler::kDevToolsCommandId));
  threads_.RunUntilIdle();
  ASSERT_EQ(browser->fake_host()->devtools_requests().size(), 1u);
  EXPECT_EQ(browser->fake_host()->devtools_requests()[0].inspect_at.x, 100);
  // The tools window joins the list as a second browser but does not take over as the main one.
  EXPECT_EQ(handler_->browsers().size(), 2u);
  EXPECT_TRUE(handler_->GetMainBrowser()->IsSame(browser.get()));
}

// A request is routed, meaning the handler supplies its own resource handler, when both the type
// is a font and the file name is a known one. The folder and a query such as ?v=1 make no
// difference, but the same address requested as an image is left to the engine.
TEST_F(SimpleHandlerTest, ResourceRouting) {
  struct Case {
    const char* url;
    cef_resource_type_t type;
    bool routed;
  } cases[] = {
      {"https://cdn.example/fonts/FZLanTYJW-Cu.TTF", RT_FONT_RESOURCE, true},
      {"https://cdn.example/FZLanTYJW-Zhun.TTF?v=1", RT_FONT_RESOURCE, true},
      {"https://cdn.example/fonts/FZLanTYJW-Cu.TTF", RT_IMAGE, false},
      {"https://cdn.example/fonts/Other.TTF", RT_FONT_RESOURCE, false},
      {"https://static.tutorly.example/app.js", RT_SCRIPT, false},
  };
  CefRefPtr<FakeBrowser> browser = AddBrowser();
  for (const Case& c : cases) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(c.url);
    // CefRequest has no public setter for the resource type, so the test support sets it on the
    // request, and the handler can then read it.
    cefshim::SetRequestOrigin(request, c.type, TT_EXPLICIT, 1);
    EXPECT_EQ(static_cast<bool>(browser->FireResourceRequest(request)), c.routed) << c.url;
  }
}

TEST_F(SimpleHandlerTest, CertificateErrors) {
  struct Case {
    const char* test_host;  // "tls_insecure_host"
    cef_errorcode_t error;
    const char* url;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1/lesson", true},
      {"127.0.0.1", ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1:8765/", true},
      {"127.0.0.1", ERR_CERT_DATE_INVALID, "https://127.0.0.1/lesson", false},
      {"127.0.0.1", ERR_CERT_AUTHORITY_INVALID, "https://other.example/lesson", false},
      {"127.0.0.1", ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1.evil.example/", false},
      {"127.0.0.1", ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1@evil.example/", false},
      {"127.0.0.1", ERR_CERT_AUTHORITY_INVALID, "wss://127.0.0.1/", false},
      {"127.0.0.1:8765", ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1:8765/lesson", true},
      {"127.0.0.1:8765", ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1:8766/lesson", false},
      {"127.0.0.1:8765", ERR_CERT_AUTHORITY_INVALID, "https://127.0.0.1/lesson", false},
  };
  CefRefPtr<FakeBrowser> browser = AddBrowser();
  CefRefPtr<cefshim::fakes::FakeX509Certificate> cert = new cefshim::fakes::FakeX509Certificate;
  cert->subject = new cefshim::fakes::FakeCertPrincipal("<script>x</script>");
  for (const Case& c : cases) {
    browserhost_test::WriteConfig(",\"tls_insecure_host\":\"" + std::string(c.test_host) + "\"");
    browser->main_frame()->ClearRecords();
    CefRefPtr<cefshim::fakes::RecordingCallback> callback = new cefshim::fakes::RecordingCallback;
    const bool answered = browser->FireCertificateError(
        c.error, c.url, new cefshim::fakes::FakeSSLInfo(1 << 2, cert.get()), callback.get());
    EXPECT_EQ(answered, c.allowed) << c.url;
    if (c.allowed) {
      EXPECT_EQ(callback->answers, std::vector<std::string>{"Continue(true)"});
      EXPECT_TRUE(browser->main_frame()->loaded_urls().empty());
    } else {
      // On refusal the callback stays unused and the false answer cancels the request. The handler
      // puts a page of its own in the main frame, passed as a base64 data address.
      EXPECT_TRUE(callback->answers.empty());
      ASSERT_EQ(browser->main_frame()->loaded_urls().size(), 1u) << c.url;
      EXPECT_EQ(browser->main_frame()->loaded_urls()[0].rfind("data:text/html;base64,", 0), 0u);
    }
  }
  // Without a configured test host nothing passes.
  browserhost_test::WriteConfig(",\"tls_insecure_host\":\"\"");
  CefRefPtr<cefshim::fakes::RecordingCallback> callback = new cefshim::fakes::RecordingCallback;
  // The SSL information has no certificate here, so the refusal is also made without certificate
  // details.
  EXPECT_FALSE(browser->FireCertificateError(ERR_CERT_AUTHORITY_INVALID, "https:///x",
                                             new cefshim::fakes::FakeSSLInfo(0, nullptr),
                                             callback.get()));
}

// The count of losses decides the reaction: losses 1 and 2 reload the page, 3 to 19 are reported
// to the host instead, and from 20 on neither happens. That makes 2 + 17 + 2 = 21 rounds, which go
// past both limits.
TEST_F(SimpleHandlerTest, RendererLosses) {
  CefRefPtr<FakeBrowser> browser = AddBrowser("https://lesson.example/room");
  delegate_.calls.clear();
  for (int loss = 1; loss <= 21; ++loss) {
    browser->main_frame()->ClearRecords();
    delegate_.calls.clear();
    browser->FireRenderProcessTerminated(TS_PROCESS_CRASHED);
    threads_.RunUntilIdle();
    const bool reloads = loss <= 2;
    const bool reported = loss >= 3 && loss <= 19;
    EXPECT_EQ(browser->main_frame()->loaded_urls().size(), reloads ? 1u : 0u) << loss;
    EXPECT_EQ(delegate_.calls.size(), reported ? 1u : 0u) << loss;
    if (reported) {
      EXPECT_EQ(delegate_.calls[0], "OnRenderCrashed(https://lesson.example/room)");
    }
  }
  // Every loss stops the call and is counted, including the last two, which cause no reload and no
  // report.
  EXPECT_EQ(StopRtcArgs().size(), 21u);
  EXPECT_EQ(SimpleHandler::RenderLossCount(), 21);
}

TEST_F(SimpleHandlerTest, ViewOperationsOnTheMainBrowser) {
  // With destroy as the deleter, the view also ends when an ASSERT leaves the test early, and it
  // does so before TearDown lets go of the fixture.
  std::unique_ptr<PCWebView, int (*)(PCWebView*)> view(PCWebView::create(&delegate_),
                                                       &PCWebView::destroy);
  EXPECT_EQ(view->GetCurrentBrowser(), -1);
  EXPECT_TRUE(view->IsBrowserClosed());
  char untouched[4] = {'x', 'x', 'x', 'x'};
  EXPECT_FALSE(view->currentUrl(untouched, 4));
  ASSERT_TRUE(view->CreateBrowser(nullptr, 0, 0, 800, 600, "about:blank"));
  threads_.RunUntilIdle();
  ASSERT_EQ(engine_.browsers().size(), 1u);
  // The view made this browser itself, so it is taken from the engine's list and its address is
  // set by hand, as AddBrowser does for the other tests.
  CefRefPtr<FakeBrowser> main = engine_.browsers()[0];
  main->main_frame()->set_url("about:blank");
  EXPECT_EQ(view->GetCurrentBrowser(), main->GetIdentifier());
  EXPECT_FALSE(view->IsBrowserClosed());

  // A buffer that can hold nothing gets nothing, and the answer says so.
  EXPECT_FALSE(view->currentUrl(nullptr, 8));
  EXPECT_FALSE(view->currentUrl(untouched, 0));
  EXPECT_FALSE(view->currentUrl(untouched, -1));
  EXPECT_EQ(std::string(untouched, 4), "xxxx");
  char buffer[8];
  EXPECT_TRUE(view->currentUrl(buffer, sizeof(buffer)));
  // The address is cut to the buffer's 8 bytes and no byte is kept for a closing NUL, so the text
  // has to be built with an explicit length.
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), "about:bl");

  view->setBrowserFocus();
  EXPECT_EQ(main->fake_host()->focus_count(), 0);

  // The expected factor is width / scale / 1366, capped at 1, and the level is log(factor) /
  // log(1.2). A width of 683 gives 0.5, as does 1366 with scale 2; 1920 would give about 1.41 and
  // is held at level 0. A scale of 0 counts as 1, which avoids a division by zero.
  struct Zoom {
    int width;
    double scale;
    double level;
  } zooms[] = {{683, 1.0, std::log(0.5) / std::log(1.2)},
               {683, 0.0, std::log(0.5) / std::log(1.2)},
               {1366, 1.0, 0.0},
               {1920, 1.0, 0.0},
               {1366, 2.0, std::log(0.5) / std::log(1.2)}};
  for (const Zoom& z : zooms) {
    view->ZoomPage(z.width, 700, z.scale);
    threads_.RunUntilIdle();
    EXPECT_NEAR(main->fake_host()->GetZoomLevel(), z.level, 1e-9) << z.width << " " << z.scale;
  }
  // The last row halves the page: the engine's zoom level for one half, as a figure.
  EXPECT_NEAR(main->fake_host()->GetZoomLevel(), -3.8018, 1e-3);

  // Scripts run in every browser of the view, whatever the id.
  CefRefPtr<FakeBrowser> popup = main->FireBeforePopup("https://lesson.example/p", WOD_NEW_POPUP);
  threads_.RunUntilIdle();
  view->ExecuteJavaScript(5, "window.x = 1");
  EXPECT_EQ(main->main_frame()->scripts().size(), 1u);
  EXPECT_EQ(popup->main_frame()->scripts().size(), 1u);
  // Logout reaches both browsers, but appClickClose goes to the main one alone: its count rises to
  // 2 while the pop-up's stays at 1.
  view->Logout();
  EXPECT_EQ(main->main_frame()->sent_messages().size(), 1u);
  EXPECT_EQ(popup->main_frame()->sent_messages().size(), 1u);
  EXPECT_TRUE(view->appClickClose());
  EXPECT_EQ(main->main_frame()->sent_messages().size(), 2u);
  EXPECT_EQ(popup->main_frame()->sent_messages().size(), 1u);
  EXPECT_EQ(main->main_frame()->sent_messages().back().message->GetName().ToString(),
            "msg_app_click_close");
}

// A null view is accepted, so a caller need not test the pointer before destroying it.
TEST(PCWebViewTest, DestroyingNothingAnswersZero) {
  EXPECT_EQ(PCWebView::destroy(nullptr), 0);
}

}  // namespace
