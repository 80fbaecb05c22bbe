// The page script transport end to end, under Xvfb: the real QtWebEngine, pages from the
// loopback HTTP server and a custom scheme, and the test renderer (cefshim_test_renderer) as
// the browser's pagehost, which mounts PCBridge in every context it is given.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_impl.h"
#include "browser/tests/layer_test_support.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_scheme.h"
#include "include/cefshim/browser_options.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

// QtWebEngine's own threads keep allocations until the process ends; leak checks would
// report them, memory errors are still caught.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

using layertest::WaitFor;

class TestApp : public CefApp, public CefBrowserProcessHandler {
 public:
  void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) override {
    registrar->AddCustomScheme("coursehttp",
                               CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  IMPLEMENT_REFCOUNTING(TestApp);
};

struct ContextEvent {
  std::string name;  // "context_created" or "context_released"
  std::string frame_id;
  bool is_main;
  std::string url;
};

class TestClient : public CefClient, public CefLifeSpanHandler, public CefRequestHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override { browsers.clear(); }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override {
    terminations.push_back(status);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    events.push_back(ContextEvent{message->GetName().ToString(), args->GetString(0).ToString(),
                                  args->GetBool(1), args->GetString(2).ToString()});
    return true;
  }

  // Main-frame contexts created so far.
  size_t MainContextsCreated() const {
    return std::count_if(events.begin(), events.end(), [](const ContextEvent& e) {
      return e.is_main && e.name == "context_created";
    });
  }

  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<int> terminations;
  std::vector<ContextEvent> events;
  IMPLEMENT_REFCOUNTING(TestClient);
};

class SchemeFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override {
    return new layertest::TextResource(
        "<html><body><script>window.early = typeof PCBridge;</script>course"
        "</body></html>",
        "text/html");
  }
  IMPLEMENT_REFCOUNTING(SchemeFactory);
};

const char kMainPage[] =
    "<html><head><title>bridge</title><script>window.early = typeof PCBridge;</script></head>"
    "<body>main</body></html>";

// The temporary folder is the program folder too.
struct Shared : layertest::SharedLayer<TestApp, TestClient> {
  testsupport::ScopedEnv program_dir_env;
};
Shared* g = nullptr;
int g_argc = 1;
char g_arg0[] = "cefshim_bridge_test";
char* g_argv[] = {g_arg0, nullptr};

class BridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g = new Shared;
    // file:// pages under this folder count as the program's own.
    g->program_dir_env.Set("PLAT_PROGRAM_DIR", g->temp->path());
    g->server.SetHandler([](const testsupport::RecordedRequest& r) {
      testsupport::Reply reply;
      reply.headers = {{"Content-Type", "text/html"}};
      if (r.path == "/" || r.path == "/plain") {
        reply.body = kMainPage;
      } else if (r.path == "/frames") {
        // A cross-origin child on the other loopback name, and one of an opaque origin.
        const std::string child = "http://localhost:" + std::to_string(g->server.port()) + "/child";
        reply.body =
            "<html><body><script>window.reports = {};"
            "window.addEventListener('message', function (e) { reports[e.data.name] = e.data; });"
            "</script><iframe src='" +
            child +
            "'></iframe><iframe src=\"data:text/html,<script>parent.postMessage({name: 'data', "
            "bridge: typeof PCBridge, ctx: window.__cefshimContext}, '*')</script>\"></iframe>"
            "</body></html>";
      } else if (r.path == "/child") {
        reply.body =
            "<html><body><script>parent.postMessage({name: 'child', bridge: typeof PCBridge, "
            "ctx: window.__cefshimContext, sum: PCBridge.add(2, 3)}, '*');</script></body></html>";
      } else {
        reply.status = 404;
        reply.body = "missing";
      }
      return reply;
    });
    cefshim::SetBridgeLoopbackAllowed(true);
    ASSERT_TRUE(g->Start(g_argc, g_argv, "cefshim_test_renderer", 320, 240, [] {
      return CefRegisterSchemeHandlerFactory("coursehttp", "", new SchemeFactory);
    }));
  }

  static void TearDownTestSuite() {
    g->Stop();
    cefshim::SetBridgeLoopbackAllowed(false);
    delete g;
    g = nullptr;
  }

  void SetUp() override {
    cefshim::SetBridgeLoopbackAllowed(true);
    Load(FreshUrl("/"));
  }

  static cefshim::BrowserImpl* Impl() {
    return static_cast<cefshim::BrowserImpl*>(g->browser.get());
  }

  // Runs |code| in the main frame; answers its value as text ("<none>" without an answer).
  static std::string Run(const std::string& code) { return layertest::RunScript(g->browser, code); }

  // Loads |url| and waits until its document has loaded (and, with |bridged|, until the test
  // renderer has its main-frame context).
  static void Load(const std::string& url, bool bridged = true) {
    const size_t before = g->client->MainContextsCreated();
    g->browser->GetMainFrame()->LoadURL(url);
    ASSERT_TRUE(WaitFor([&] {
      return Run("location.href + ' ' + document.readyState") == url + " complete";
    })) << url;
    if (bridged) {
      ASSERT_TRUE(WaitFor([&] {
        const auto& events = g->client->events;
        return g->client->MainContextsCreated() > before &&
               std::any_of(events.begin(), events.end(), [&](const ContextEvent& e) {
                 return e.is_main && e.name == "context_created" && e.url == url;
               });
      })) << url;
    }
  }

  // A URL of the main page not shown before, so that every load makes a new document.
  static std::string FreshUrl(const std::string& path) {
    static int n = 0;
    return g->server.Url(path + "?n=" + std::to_string(++n));
  }
};

TEST_F(BridgeTest, SynchronousMethodsAnswerTheirValues) {
  struct Case {
    const char* expression;
    const char* expected;
  } const cases[] = {
      {"window.early", "\"object\""},
      {"PCBridge.add(2, 40)", "42"},
      {"PCBridge.add(-7, 2)", "-5"},
      {"PCBridge.half(3)", "1.5"},
      {"PCBridge.greet('page')", "\"hello page\""},
      {"PCBridge.info()", R"({"name":"test","count":3,"ratio":0.5,"ok":true,"tags":["a","b"]})"},
      {"PCBridge.list(4)", "[0,1,2,3]"},
      {"typeof PCBridge.nothing", "\"undefined\""},
      {"(function () { try { PCBridge.callNow(1); return 'no'; } catch (e) { return e.message; } "
       "})()",
       "\"callNow needs a function\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(std::string("JSON.stringify(") + c.expression + ")"), c.expected) << c.expression;
}

TEST_F(BridgeTest, CallbacksFiredDuringACallRunBeforeItReturnsAndLaterOnes) {
  EXPECT_EQ(Run("var log = []; var r = PCBridge.callNow(function (t, i) { log.push(t + i); }, "
                "'x'); log.push('ret' + r); JSON.stringify(log)"),
            R"(["x1","x2","ret3"])");
  EXPECT_EQ(Run("window.later = ''; String(PCBridge.callLater(function (t) { window.later = t; }, "
                "'done', 5))"),
            "true");
  EXPECT_TRUE(WaitFor([] { return Run("window.later") == "done"; }));
}

TEST_F(BridgeTest, ListenersReceivePushedEventsInOrder) {
  EXPECT_EQ(Run("window.events = [];"
                "window.l1 = function (n, i) { events.push(n + ':a' + i); };"
                "window.l2 = function (n, i) { events.push(n + ':b' + i); };"
                "PCBridge.addListener('tick', l1); PCBridge.addListener('tick', l2);"
                "String(PCBridge.addListener('tick', l1))"),
            "2");  // the same function is one listener
  EXPECT_EQ(Run("String(PCBridge.emit('tick', 3))"), "2");
  ASSERT_TRUE(WaitFor([] { return Run("String(events.length)") == "6"; }));
  EXPECT_EQ(Run("String(PCBridge.removeListener('tick', l2))"), "1");
  Run("PCBridge.emit('tick', 2)");
  ASSERT_TRUE(WaitFor([] { return Run("String(events.length)") == "8"; }));
  EXPECT_EQ(Run("events.join(',')"),
            "tick:a0,tick:b0,tick:a1,tick:b1,tick:a2,tick:b2,tick:a0,tick:a1");
}

TEST_F(BridgeTest, PushedI420FramesArriveAsThreeArrayBuffers) {
  Run("window.frames = [];"
      "PCBridge.startFrames(function (name, y, u, v, w, h, i) {"
      "  frames.push([name, y.byteLength, u.byteLength, v.byteLength, w, h, i,"
      "               new Uint8Array(y)[0], new Uint8Array(u)[0], new Uint8Array(v)[0]]);"
      "}, 60, 3)");
  // A frame may be replaced by a newer one while the page is busy; the newest one arrives.
  ASSERT_TRUE(
      WaitFor([] { return Run("String(frames.length && frames[frames.length - 1][6])") == "2"; }));
  EXPECT_EQ(Run("String(frames.every(function (f, k) {"
                "  return f.slice(0, 6).join(' ') === 'stream-1 230400 57600 57600 640 360' &&"
                "         f[7] === f[6] && f[8] === 128 && f[9] === 64 &&"
                "         (k === 0 || f[6] > frames[k - 1][6]); }))"),
            "true");
}

TEST_F(BridgeTest, CrossOriginSubFramesGetTheirOwnContextAndOthersNoObject) {
  Load(FreshUrl("/frames"));
  ASSERT_TRUE(WaitFor([] { return Run("String(!!(reports.child && reports.data))") == "true"; }));
  const std::string main_context = Run("String(window.__cefshimContext)");
  const std::string child_context = Run("String(reports.child.ctx)");
  EXPECT_EQ(Run("reports.child.bridge + ' ' + reports.child.sum"), "object 5");
  EXPECT_NE(child_context, "0");
  EXPECT_NE(child_context, main_context);
  // A data: document has an opaque origin: no object, no context.
  EXPECT_EQ(Run("reports.data.bridge + ' ' + reports.data.ctx"), "undefined 0");
  // The renderer saw the child's context in a frame of its own.
  const std::string child_url = "http://localhost:" + std::to_string(g->server.port()) + "/child";
  auto it = std::find_if(g->client->events.begin(), g->client->events.end(),
                         [&](const ContextEvent& e) { return e.url == child_url; });
  ASSERT_NE(it, g->client->events.end());
  EXPECT_FALSE(it->is_main);
}

TEST_F(BridgeTest, MountsOnlyInFramesOfBridgeOrigins) {
  // Loopback pages lose the object once the test switch is off.
  cefshim::SetBridgeLoopbackAllowed(false);
  const size_t before = g->client->events.size();
  Load(FreshUrl("/plain"), false);
  EXPECT_EQ(Run("typeof PCBridge + ' ' + window.early + ' ' + window.__cefshimContext"),
            "undefined undefined 0");
  for (size_t i = before; i < g->client->events.size(); ++i)
    EXPECT_NE(g->client->events[i].name, "context_created");

  // The course scheme and the program folder's own pages keep it.
  Load("coursehttp://course/page.html");
  EXPECT_EQ(Run("window.early + ' ' + PCBridge.add(1, 1)"), "object 2");
  const std::string inside = g->temp->path() + "/page.html";
  std::ofstream(inside) << kMainPage;
  Load("file://" + inside);
  EXPECT_EQ(Run("window.early"), "object");

  testsupport::TempDir elsewhere;
  const std::string outside = elsewhere.path() + "/page.html";
  std::ofstream(outside) << kMainPage;
  Load("file://" + outside, false);
  EXPECT_EQ(Run("typeof PCBridge + ' ' + window.early"), "undefined undefined");
  cefshim::SetBridgeLoopbackAllowed(true);
}

TEST_F(BridgeTest, AReloadReleasesTheOldContextBeforeTheNewOne) {
  const std::string old_context = Run("String(window.__cefshimContext)");
  const size_t before = g->client->events.size();
  const size_t created = g->client->MainContextsCreated();
  g->browser->Reload();
  ASSERT_TRUE(WaitFor([&] { return g->client->MainContextsCreated() > created; }));
  std::vector<std::string> main_events;
  for (size_t i = before; i < g->client->events.size(); ++i) {
    if (g->client->events[i].is_main)
      main_events.push_back(g->client->events[i].name);
  }
  EXPECT_EQ(main_events, (std::vector<std::string>{"context_released", "context_created"}));
  const std::string new_context = Run("String(window.__cefshimContext)");
  EXPECT_NE(new_context, old_context);
  EXPECT_NE(new_context, "0");
  EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "3");
}

TEST_F(BridgeTest, APagehostThatDiesIsRestartedAndThePageWorksAgain) {
  const int pid = std::stoi(Run("String(PCBridge.pid())"));
  ASSERT_GT(pid, 0);
  const size_t terminations = g->client->terminations.size();
  const size_t created = g->client->MainContextsCreated();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // A call during the outage answers undefined at once.
  EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "undefined");
  ASSERT_TRUE(WaitFor([&] { return g->client->terminations.size() > terminations; }));
  EXPECT_EQ(g->client->terminations.back(), TS_PROCESS_WAS_KILLED);
  // The layer reloads the page with a new pagehost.
  ASSERT_TRUE(WaitFor([&] { return g->client->MainContextsCreated() > created; }));
  EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "3");
  EXPECT_NE(Run("String(PCBridge.pid())"), std::to_string(pid));
}

TEST_F(BridgeTest, PageCallsWithoutTheTokenAreRefused) {
  cefshim::PageScriptHost* host = Impl()->script_host();
  std::string marker;
  for (char c : host->marker()) {
    char hex[8];
    snprintf(hex, sizeof(hex), "\\u%04x", static_cast<unsigned char>(c));
    marker += hex;
  }
  const char* heads[] = {
      "{op: 'call', c: window.__cefshimContext}",
      "{op: 'call', c: window.__cefshimContext, t: 'not-the-token'}",
      "{op: 'open', top: true, u: String(location.href)}",
  };
  for (const char* head : heads) {
    const uint64_t refused = host->refused();
    EXPECT_EQ(Run("String(prompt('" + marker + "' + JSON.stringify(" + head +
                  "), JSON.stringify({f: 1, a: []})))"),
              "null")
        << head;
    EXPECT_EQ(host->refused(), refused + 1) << head;
  }
  // The page's own calls still work, and page scripts that hook Function.prototype.call
  // do not see the token on the way.
  EXPECT_EQ(Run("var seen = []; var original = Function.prototype.call;"
                "Function.prototype.call = function () {"
                "  for (var i = 0; i < arguments.length; ++i) seen.push(String(arguments[i]));"
                "  return Reflect.apply(original, this, arguments); };"
                "var sum = PCBridge.add(1, 2); Function.prototype.call = original;"
                "String(sum) + ' ' + seen.join(' ').includes('" +
                host->token() + "')"),
            "3 false");
}

}  // namespace
