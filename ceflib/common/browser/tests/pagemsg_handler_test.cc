// The browser handler's answers to the renderers' messages, on the engine layer's fakes: the
// dispatch table, page placement, cookies, capture, the extension relay, the notices to the
// first browser and the crash user-information file.
#include <cmath>

#include <gtest/gtest.h>

#include "ceflib/common/browser/extension_call_dispatcher_host.h"
#include "ceflib/common/browser/page_placement.h"
#include "ceflib/common/browser/tests/pagemsg_test_host.h"
#include "ceflib/common/crash_user_info_file.h"
#include "ceflib/common/page_request_id.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/start_page.h"
#include "platform/crashkit/user_info_file.h"

namespace pagemsg_test {
namespace {

constexpr char kDownloadUrl[] = "http://127.0.0.1:9/a.zip";

// Joins the shared host fixture to gtest; each TEST_F gets a new instance, so records made in one
// test are not seen by the next.
class PageMessages : public ::testing::Test, public HandlerFixture {};

// Sends each message once and checks three separate results: what Send returns, the messages that
// go back, and the calls on the host. The return value does not tell whether a message had an
// effect: "msg_close_app" answers false and still reaches OnCloseApp. The last two rows repeat
// known names with too few arguments, and these end with no call at all.
TEST_F(PageMessages, EveryMessageNameHasItsHandler) {
  struct Case {
    const char* name;
    const char* args;
    bool handled;
    const char* answer;  // the message sent back to the page, "" for none
    const char* calls;   // host and delegate calls
  } cases[] = {
      {"msg_update_check", "[]", true, "", ""},
      {"msg_set_cookie", R"(["https://h.example/p","sid","v"])", true, "msg_set_cookie", ""},
      {"msg_get_all_cookies", R"(["https://h.example/"])", false, "msg_get_all_cookies", ""},
      {"msg_clear_cookie", R"(["https://h.example/","sid"])", false, "", ""},
      {"msg_capture_screen", "[]", false, "msg_capture_screen", "OnCaptureScreen"},
      {"msg_capture_wnd", R"(["1","2","3","4"])", false, "msg_capture_wnd",
       "OnCaptureWindow(1,2,3,4)"},
      {"msg_logout", "[]", false, "", ""},
      {"msg_login_success", "[]", false, "", ""},
      {"msg_showErrPage", R"(["lesson"])", false, "", "OnBrowserLoadError(1,lesson)"},
      {"msg_set_win_size", "[1,2]", false, "", ""},
      {"msg_log_to_file", R"(["line"])", false, "", ""},
      {"msg_on_page_change", R"(["course"])", false, "", "OnFullscreenChange(0)"},
      {"msg_setUID", R"(["u1"])", false, "", ""},
      {"msg_new_tab", R"(["https://t/","_blank","title","x"])", false, "",
       "OnNewTab(https://t/,title)"},
      {"msg_close_app", "[]", false, "", "OnCloseApp"},
      {"msg_enter_web_class", R"(["a","b","c","d","e","f","g"])", false, "",
       "OnEnterWebClass(a,b,c,d,e,f,g)"},
      {"msg_crash_flash", "[]", false, "", ""},
      {"msg_download_file", R"(["http://127.0.0.1:9/a.zip","a.zip","",0])", true, "", ""},
      {"msg_download_cancel", R"(["http://127.0.0.1:9/a.zip"])", false, "", ""},
      {"msg_logoutGoogleAccount", "[]", false, "", ""},
      {"msg_setAssetsIntercept", "[true]", true, "", ""},
      {"msg_logoutRedirect", R"(["https://r.example/"])", true, "", ""},
      {"msg_setTitle", R"(["T"])", false, "", "OnTitleChange(1,T)"},
      {"msg_startUpdate", "[false]", true, "", ""},
      {"msg_cancelUpdate", "[]", true, "", ""},
      {"msg_clearCache", "[]", true, "", "OnClearCache"},
      {"msg_open_class_v2", R"(["a"])", false, "", ""},
      {"msg_js_window_close", "[]", false, "", "OnWindowClose"},
      {"msg_extension_call_method", R"([7,"vela","echo","{}"])", true, "", ""},
      {"msg_disableGpu", "[true]", true, "", "OnDisableGpu(1)"},
      {"msg_checkUpdate", "[false]", true, "", ""},
      {"msg_unknown", "[]", false, "", ""},
      {"msg_setTitle", "[]", false, "", ""},
      {"msg_new_tab", R"(["https://t/","_blank","title"])", false, "", ""},
  };
  for (const Case& c : cases) {
    // Clears the records only. Engine state such as the cookie set by the second row carries over,
    // so the order of the rows can matter.
    ClearRecords();
    EXPECT_EQ(Send(c.name, c.args), c.handled) << c.name;
    std::string answers;
    // Names are joined with a space, so a row that answered twice would give "a a" and fail
    // against its single name.
    for (const auto& m : sent())
      answers += (answers.empty() ? "" : " ") + m.message->GetName().ToString();
    EXPECT_EQ(answers, c.answer) << c.name;
    EXPECT_EQ(log.Joined(), c.calls) << c.name;
  }
}

// Records are not cleared between the sends, so the loaded addresses pile up in order: the flash
// crash page, the given redirect, then the start page in place of the empty redirect.
TEST_F(PageMessages, NavigationMessagesLoadInTheMainFrame) {
  Send("msg_crash_flash");
  Send("msg_logoutRedirect", R"(["https://r.example/"])");
  Send("msg_logoutRedirect", R"([""])");
  const std::vector<std::string>& loaded = browser->main_frame()->loaded_urls();
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0], "chrome://ppapiflashcrash/");
  EXPECT_EQ(loaded[1], "https://r.example/");
  EXPECT_EQ(loaded[2], util::GetDefaultUrl());  // the configured start page
}

TEST_F(PageMessages, WithoutDelegateOrHostNothingReachesTheHost) {
  // With the callback gone even the capture messages, which otherwise answer under their own name,
  // send nothing back; that is why sent() is checked as well as the call log.
  PageCore::SetCallback(nullptr);
  for (const char* name : {"msg_capture_screen", "msg_close_app", "msg_enter_web_class"})
    Send(name, R"(["a","b","c","d"])");
  Send("msg_new_tab", R"(["a","b","c","d"])");
  EXPECT_EQ(log.Joined(), "");
  EXPECT_TRUE(sent().empty());
}

TEST(PagePlacement, HomeZoomAndUserWindow) {
  // The level is the base 1.2 logarithm of width / 1366, and 0 from 1366 upwards. For 1280 the
  // ratio is about 0.937, so ln(0.937) / ln(1.2) is about -0.065 / 0.182 = -0.357.
  EXPECT_DOUBLE_EQ(pagecore::HomeZoomLevel(1920), 0.0);
  EXPECT_DOUBLE_EQ(pagecore::HomeZoomLevel(1366), 0.0);
  EXPECT_NEAR(pagecore::HomeZoomLevel(1280), std::log(1280 / 1366.0) / std::log(1.2), 1e-12);
  EXPECT_NEAR(pagecore::HomeZoomLevel(1280), -0.357, 0.001);
  // A width of 0 has to be caught before the logarithm, which would give minus infinity.
  EXPECT_DOUBLE_EQ(pagecore::HomeZoomLevel(0), 0.0);
  struct Case {
    int work_w, work_h, full_w;
    int x, y, w, h;
  } cases[] = {
      {1920, 1040, 1920, 695, 275, 530, 490},
      {2560, 1400, 2560, 750, 210, 1060, 980},
      {500, 400, 500, -15, -45, 530, 490},
  };
  for (const Case& c : cases) {
    pagecore::PagePlacement p = pagecore::UserPagePlacement(c.work_w, c.work_h, c.full_w);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    // The minimum equals the size, so the user window cannot be made smaller than it opens.
    EXPECT_EQ(p.min_width, c.w);
    EXPECT_EQ(p.min_height, c.h);
  }
  // Leaving the user page fills the work area again and lowers the minimum to 800x600.
  pagecore::PagePlacement leave = pagecore::LeaveUserPagePlacement(1920, 1040);
  EXPECT_EQ(leave.width, 1920);
  EXPECT_EQ(leave.min_width, 800);
  EXPECT_EQ(leave.min_height, 600);
}

// Registered under a 1920x1040 screen without a window manager, so the work area is the
// whole screen.
TEST_F(PageMessages, PageChangePlacesTheHostWindowOnTheWorkArea) {
  // The positions expected below are worked out for this work area, so on another screen the test
  // is skipped instead of failing.
  if (util::GetWorkAreaWidth() != 1920 || util::GetWorkAreaHeight() != 1040)
    GTEST_SKIP() << "needs a 1920x1040 screen";
  // A level other than 0 is set first; otherwise the check for 0 after the page change would pass
  // even if the zoom were never touched.
  browser->fake_host()->SetZoomLevel(1.0);
  Send("msg_on_page_change", R"(["user"])");
  // The six figures are x, y, width, height, minimum width and minimum height, the same as the
  // 1920 row of the placement test.
  EXPECT_EQ(log.Joined(), "OnPageChange(695,275,530,490,530,490) OnFullscreenChange(0)");
  EXPECT_DOUBLE_EQ(browser->fake_host()->GetZoomLevel(), 0.0);
  ClearRecords();
  browser->fake_host()->SetZoomLevel(1.0);
  Send("msg_on_page_change", R"(["home"])");
  // The window is given back the work area because the page before was "user". The zoom returns to
  // 0 since a width of 1920 is not below 1366.
  EXPECT_EQ(log.Joined(), "OnPageChange(0,0,1920,1040,800,600) OnFullscreenChange(0)");
  EXPECT_DOUBLE_EQ(browser->fake_host()->GetZoomLevel(), 0.0);
  ClearRecords();
  // From "home" to "home" there is no user page to leave, so the host window is not placed again
  // and only the fullscreen notice is sent. The three page changes therefore have to stay in this
  // order.
  Send("msg_on_page_change", R"(["home"])");
  EXPECT_EQ(log.Joined(), "OnFullscreenChange(0)");
}

// Walks the cookie messages through set, read back, clear one and clear the rest. Each stage
// relies on the cookies left by the stage before, so a row added to the table changes the counts
// of 4 and 3 further down.
TEST_F(PageMessages, CookiesAreScopedToTheUrlsHost) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  struct Case {
    const char* args;
    bool set;
    bool persistent;
  } cases[] = {
      {R"(["https://h.example:8443/path?q=1","sid","v"])", true, true},
      {R"(["https://h.example/","s0","v",0])", true, false},
      {R"(["https://h.example/","neg","v",-5])", true, false},
      {R"(["https://h.example/","fixed","v",1900000000])", true, true},
      {R"(["h.example","bare","v"])", false, false},
  };
  for (const Case& c : cases) {
    ClearRecords();
    EXPECT_TRUE(Send("msg_set_cookie", c.args)) << c.args;
    EXPECT_EQ(SentNamed("msg_set_cookie").size(), c.set ? 1u : 0u) << c.args;
  }
  // Keyed by name so that the checks don't depend on the order in which the engine holds the
  // cookies.
  std::map<std::string, CefCookie> stored;
  for (const CefCookie& cookie : engine.cookie_manager()->cookies())
    stored[cookie.name.ToString()] = cookie;
  ASSERT_EQ(stored.size(), 4u);
  // The engine keeps a cookie set with a domain as a domain cookie (".host").
  for (const auto& entry : stored)
    EXPECT_EQ(entry.second.domain.ToString(), ".h.example") << entry.first;
  EXPECT_TRUE(stored["sid"].has_expires);
  // The time was read before the cookies were set, so a few seconds of slack cover a slow run.
  EXPECT_NEAR(static_cast<double>(stored["sid"].expires.GetTimeT()), now + 31536000.0, 5.0);
  EXPECT_FALSE(stored["s0"].has_expires);
  EXPECT_FALSE(stored["neg"].has_expires);
  EXPECT_EQ(static_cast<int64_t>(stored["fixed"].expires.GetTimeT()), 1900000000);
  // Uses count because operator[] would insert an empty "bare" entry.
  EXPECT_EQ(stored.count("bare"), 0u);

  // Read back: name -> [value, expiry], a session cookie with 0.
  ClearRecords();
  Send("msg_get_all_cookies", R"(["https://h.example/"])");
  auto answers = SentNamed("msg_get_all_cookies");
  ASSERT_EQ(answers.size(), 1u);
  CefRefPtr<CefDictionaryValue> cookies = answers[0]->GetArgumentList()->GetDictionary(0);
  ASSERT_TRUE(cookies);
  EXPECT_EQ(cookies->GetSize(), 4u);
  EXPECT_EQ(cookies->GetList("fixed")->GetString(0).ToString(), "v");
  // The expiry travels as an int, and 1900000000 still fits below the limit of 2147483647.
  EXPECT_EQ(cookies->GetList("fixed")->GetInt(1), 1900000000);
  EXPECT_EQ(cookies->GetList("s0")->GetInt(1), 0);

  // Another host: an empty dictionary, still answered.
  ClearRecords();
  Send("msg_get_all_cookies", R"(["https://other.example/"])");
  answers = SentNamed("msg_get_all_cookies");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]->GetArgumentList()->GetDictionary(0)->GetSize(), 0u);

  Send("msg_clear_cookie", R"(["https://h.example/","sid"])");
  // Only "sid" goes, which leaves 4 - 1 = 3. The logout that follows names the same host and
  // removes these three without naming them.
  EXPECT_EQ(engine.cookie_manager()->cookies().size(), 3u);
  Send("msg_logoutGoogleAccount", R"(["https://h.example/"])");
  EXPECT_TRUE(engine.cookie_manager()->cookies().empty());
}

// Without an address the logout falls back to accounts.google.com: cookie "a" goes, while "b" on
// the other host stays.
TEST_F(PageMessages, LogoutWithoutUrlClearsTheAccountsAddress) {
  Send("msg_set_cookie", R"(["https://accounts.google.com/","a","1"])");
  Send("msg_set_cookie", R"(["https://h.example/","b","1"])");
  Send("msg_logoutGoogleAccount");
  ASSERT_EQ(engine.cookie_manager()->cookies().size(), 1u);
  EXPECT_EQ(engine.cookie_manager()->cookies()[0].name.ToString(), "b");
}

TEST_F(PageMessages, AnswersCarryTheIdOfTheirRequest) {
  struct Case {
    const char* name;
    const char* args;
    int32_t id;
  } cases[] = {
      {"msg_set_cookie", R"(["https://h.example/","a","1",null,41])", 41},
      {"msg_get_all_cookies", R"(["https://h.example/",42])", 42},
      {"msg_capture_screen", "[43]", 43},
      {"msg_capture_wnd", R"(["1","2","3","4",44])", 44},
  };
  for (const Case& c : cases) {
    ClearRecords();
    Send(c.name, c.args);
    auto answers = SentNamed(c.name);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(page_request::AnswerIdOf(answers[0]), c.id) << c.name;
  }
  // A cookie set without an expiry (null in its place) lives the default lifetime.
  ASSERT_EQ(engine.cookie_manager()->cookies().size(), 1u);
  EXPECT_TRUE(engine.cookie_manager()->cookies()[0].has_expires);
}

// Runs both capture messages against a host that writes a short text, one that leaves the buffer
// alone and one that fills it. An untouched buffer must read as empty, and a full one must end at
// 256 characters without running on past its end.
TEST_F(PageMessages, CaptureAnswersCarryTheHostsTextWithinTheBuffer) {
  struct Case {
    bool touch;
    bool fill_all;
    const char* text;
    std::string expected;
  } cases[] = {
      {true, false, "ok", "ok"},
      {false, false, "", ""},
      {true, true, "", std::string(256, 'x')},
  };
  for (const Case& c : cases) {
    for (const char* name : {"msg_capture_screen", "msg_capture_wnd"}) {
      ClearRecords();
      host.touch_buffer = c.touch;
      host.fill_all = c.fill_all;
      host.capture_answer = c.text;
      // Only two arguments are sent, too few for the window rectangle, and the message is still
      // answered.
      Send(name, R"(["1","2"])");
      auto answers = SentNamed(name);
      ASSERT_EQ(answers.size(), 1u) << name;
      EXPECT_EQ(answers[0]->GetArgumentList()->GetString(0).ToString(), c.expected) << name;
    }
  }
  // Missing rectangle texts reach the host empty.
  EXPECT_EQ(log.calls.back(), "OnCaptureWindow(1,2,,)");
}

// Follows one call from the page to the IO thread. The number 7 becomes the callback id, and the
// fourth argument arrives as the text {"a":1}, still unparsed JSON. The message name and browser
// id are recorded with the call.
TEST_F(PageMessages, ExtensionCallsReachTheIoThreadWithTheirCallbackRecord) {
  std::vector<ExtensionCallDispatcherHost::Call> calls;
  bool on_io = false;
  ExtensionCallDispatcherHost::SetCallObserverForTesting(
      [&](const ExtensionCallDispatcherHost::Call& call) {
        calls.push_back(call);
        // The thread is noted inside the observer, since it can only be told while the call is
        // being delivered.
        on_io = CefCurrentlyOn(TID_IO);
      });
  EXPECT_TRUE(Send("msg_extension_call_method", R"([7,"vela","echo","{\"a\":1}"])"));
  // The observer holds references to locals of this test, so it has to be removed before they go
  // out of scope.
  ExtensionCallDispatcherHost::SetCallObserverForTesting(nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(on_io);
  EXPECT_EQ(calls[0].extension_id, "vela");
  EXPECT_EQ(calls[0].method, "echo");
  EXPECT_EQ(calls[0].args, R"({"a":1})");
  EXPECT_EQ(calls[0].callback_id, 7);
  EXPECT_EQ(calls[0].message_name, "msg_extension_call_method");
  EXPECT_EQ(calls[0].browser_id, browser->GetIdentifier());
}

TEST_F(PageMessages, NoticesGoToTheFirstBrowserOnTheUiThread) {
  struct Case {
    // Each notice is fired through a function so that one loop can run them all from a thread
    // other than the UI thread.
    std::function<void(SimpleHandler*)> fire;
    const char* name;
    size_t args;
  } cases[] = {
      {[](SimpleHandler* h) { h->OnSeparationProcessCrash(); }, "msg_separation_process_crash", 0},
      {[](SimpleHandler* h) { h->OnDisableSeparationProcess(); }, "msg_disable_separation_process",
       0},
      {[](SimpleHandler* h) { h->OnReportInfoUpdated(8192, 1.5, 40, 2.5, 300); },
       "msg_report_info_updated", 5},
  };
  for (const Case& c : cases) {
    ClearRecords();
    // From another thread: nothing is sent until the UI thread runs.
    cefshim::fakes::RunAs(TID_IO, [&] { c.fire(handler.get()); });
    EXPECT_TRUE(sent().empty()) << c.name;
    // Runs the task that the notice posted; only then is the message sent, and exactly once.
    RunTasks();
    auto notices = SentNamed(c.name);
    ASSERT_EQ(notices.size(), 1u) << c.name;
    EXPECT_EQ(notices[0]->GetArgumentList()->GetSize(), c.args);
  }
  // Reads the records left by the last row, as they are cleared only at the start of each round.
  // The report row must therefore stay last in the table.
  auto figures = SentNamed("msg_report_info_updated")[0]->GetArgumentList();
  // The figures travel as doubles, the whole numbers too, so 8192 and 300 are read with GetDouble.
  EXPECT_EQ(figures->GetType(1), VTYPE_DOUBLE);
  EXPECT_DOUBLE_EQ(figures->GetDouble(0), 8192);
  EXPECT_DOUBLE_EQ(figures->GetDouble(4), 300);
}

// Two messages feed one file: the uid comes from "msg_setUID" and the cid from the third argument
// of "msg_enter_web_class". The second write keeps the uid set by the first, and the "u" it
// carries itself does not replace it.
TEST_F(PageMessages, UserAndClassIdsReachTheCrashUserInfoFile) {
  Send("msg_setUID", R"(["student-9"])");
  Send("msg_enter_web_class", R"(["u","t","class-3","v","a","p","tok"])");
  std::string raw;
  ASSERT_TRUE(crashkit::ReadOwnedFile(home.dir().Path("crash_user_info"), &raw));
  // The file is stored scrambled. Running the same function with the same key over the raw bytes
  // gives back the plain JSON.
  EXPECT_EQ(crashkit::ScrambleUserInfo(raw, comm::CrashUserInfoFile::Key()),
            R"({"cid":"class-3","uid":"student-9"})");
}

}  // namespace
}  // namespace pagemsg_test
