// The page script transport end to end, under Xvfb: the real QtWebEngine, pages from the
// loopback HTTP server and a custom scheme, and the test renderer (cefshim_test_renderer) as
// the browser's pagehost, which mounts PCBridge in every context it is given.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineSettings>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_impl.h"
#include "browser/context.h"
#include "browser/tests/layer_test_support.h"
#include "browser/web_page.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_download_handler.h"
#include "include/cef_scheme.h"
#include "include/cefshim/browser_options.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/piped_child.h"
#include "tests/support/stop_process.h"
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
  // The host applications ask for this switch; the layer must not apply it.
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override {
    command_line->AppendSwitch("disable-web-security");
  }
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

class TestClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefRequestHandler,
                   public CefDownloadHandler {
 public:
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  // Downloads are seen and declined (the layer cancels a download given no path).
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDownloadItem> item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override {
    downloads.push_back(item->GetURL().ToString());
  }
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback> callback) override {}
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override { browsers.clear(); }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override {
    terminations.push_back(status);
    termination_urls.push_back(browser->GetMainFrame()->GetURL().ToString());
    // The layer starts a new pagehost; loading the page again is the client's part.
    browser->Reload();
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

  // Sub-frame contexts created so far, by frame id.
  std::vector<std::string> SubFrameContexts() const {
    std::vector<std::string> ids;
    for (const ContextEvent& e : events) {
      if (!e.is_main && e.name == "context_created")
        ids.push_back(e.frame_id);
    }
    return ids;
  }
  size_t Count(const std::string& name) const {
    return std::count_if(events.begin(), events.end(),
                         [&](const ContextEvent& e) { return e.name == name; });
  }

  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<int> terminations;
  std::vector<std::string> termination_urls;  // the main frame's URL when each was reported
  std::vector<ContextEvent> events;
  std::vector<std::string> downloads;
  IMPLEMENT_REFCOUNTING(TestClient);
};

// The body the stalled scheme resource serves: 64 KiB at once, the rest once the test sets
// g_stalled_release.
constexpr size_t kStalledTotal = 192 * 1024;
std::shared_ptr<std::atomic<bool>> g_stalled_release = std::make_shared<std::atomic<bool>>(false);

class SchemeFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override {
    if (request->GetURL().ToString().find("/stalled") != std::string::npos)
      return new layertest::StalledResource(64 * 1024, kStalledTotal, g_stalled_release);
    return new layertest::TextResource(
        "<html><body><script>window.early = typeof PCBridge;</script>course"
        "</body></html>",
        "text/html");
  }
  IMPLEMENT_REFCOUNTING(SchemeFactory);
};

// Holds the answers of the requests that wait on it until the test lets them go (or a
// minute passes, should a test end without letting them go).
class HeldAnswers {
 public:
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    released_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait_for(lock, std::chrono::minutes(1), [this] { return !held_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};
std::shared_ptr<HeldAnswers> g_held_answers = std::make_shared<HeldAnswers>();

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
      } else if (r.path == "/no-connect") {
        // The page may open no connection: its push connection fails, and so does the beacon
        // that would release its context when it goes.
        reply.headers.push_back({"Content-Security-Policy", "connect-src 'none'"});
        reply.body = kMainPage;
      } else if (r.path == "/frames") {
        // A cross-origin child on the other loopback name, and one of an opaque origin.
        const std::string child = "http://localhost:" + std::to_string(g->server.port()) + "/child";
        reply.body =
            "<html><body><script>window.reports = {};"
            "window.addEventListener('message', function (e) { reports[e.data.name] = e.data; });"
            "</script><iframe src='" +
            child +
            "'></iframe><iframe src=\"data:text/html,<script>var sum; try { sum = "
            "parent.PCBridge.add(2, 3); } catch (e) { sum = 'blocked'; } parent.postMessage({name: "
            "'data', bridge: typeof PCBridge, ctx: window.__cefshimContext, sum: sum}, '*')"
            "</script>\"></iframe></body></html>";
      } else if (r.path == "/two-frames") {
        reply.body =
            "<html><body><iframe id='a' name='first' src='/plain?a'></iframe>"
            "<iframe id='b' name='second' src='/plain?b'></iframe></body></html>";
      } else if (r.path == "/one-frame") {
        reply.body = "<html><body><iframe src='/plain'></iframe></body></html>";
      } else if (r.path == "/leaving-frame") {
        reply.body = "<html><body><iframe src='/leaves'></iframe></body></html>";
      } else if (r.path == "/leaves") {
        // Removes its own frame while the page's push connection is still being opened.
        reply.body = "<html><body><script>frameElement.remove()</script></body></html>";
      } else if (r.path == "/file") {
        // A download, answered once the test lets it.
        g_held_answers->Wait();
        reply.headers = {{"Content-Type", "application/octet-stream"},
                         {"Content-Disposition", "attachment; filename=\"file.bin\""}};
        reply.body = "not a page";
      } else if (r.path == "/nothing") {
        reply.status = 204;
      } else if (r.path == "/frame-shapes") {
        // Frames of the shapes lesson sites use: an opaque-origin (sandboxed) frame of the
        // page's own host, with and without a document of its own, a srcdoc frame, a frame of
        // a host without the bridge, and a bridged host's frame inside that one.
        const std::string other = "http://other.localhost:" + std::to_string(g->server.port());
        reply.body =
            "<html><body><script>window.reports = {};"
            "window.addEventListener('message', function (e) { reports[e.data.name] = e.data; });"
            "</script>"
            "<iframe sandbox='allow-scripts allow-modals' src='/report?sandboxed'></iframe>"
            "<iframe sandbox='allow-scripts allow-modals' srcdoc=\"<script>top.postMessage({name: "
            "'sandboxed-srcdoc', bridge: typeof PCBridge, ctx: window.__cefshimContext}, '*')"
            "</script>\"></iframe>"
            "<iframe srcdoc=\"<script>top.postMessage({name: 'srcdoc', bridge: typeof PCBridge, "
            "ctx: window.__cefshimContext}, '*')</script>\"></iframe>"
            "<iframe src='" +
            other + "/report?foreign'></iframe><iframe src='" + other +
            "/nest'></iframe></body></html>";
      } else if (r.path == "/nest") {
        reply.body = "<html><body><iframe src='" + g->server.Url("/report?nested") +
                     "'></iframe></body></html>";
      } else if (r.path == "/report") {
        // Tells its opener or top what it has; with the object, a call's answer, and a
        // callback pushed later as "<name>-push".
        reply.body =
            "<html><body><script>var name = location.search.substring(1);"
            "var target = window.opener || top; var sum = null;"
            "try { sum = PCBridge.add(2, 3); PCBridge.callLater(function (t) {"
            "  target.postMessage({name: name + '-push', t: t, ctx: window.__cefshimContext}, '*');"
            "}, name, 0); } catch (e) { sum = e.name; }"
            "target.postMessage({name: name, bridge: typeof PCBridge, ctx: window.__cefshimContext,"
            "                    sum: sum}, '*');</script></body></html>";
      } else if (r.path == "/thief") {
        // Given a bridged frame's marker, token, context and push server port, tries every way
        // in: fast calls of every function id, an "open" in that frame's name, slow calls and a
        // push connection. Every call asks for "tell('stolen')" where the id is tell's.
        reply.body =
            "<html><body><script>"
            "addEventListener('message', function (e) {"
            "  var d = e.data; var r = {name: 'thief', calls: [], opened: null, slow: [], ws: ''};"
            "  var head = d.marker + '{\"t\":\"' + d.token + '\",\"op\":\"call\",\"c\":' + d.ctx;"
            "  for (var f = 1; f < 40; ++f) {"
            "    var call = JSON.stringify({f: f, a: ['stolen']});"
            "    r.calls.push(prompt(head + ',\"f\":' + f + '}', call));"
            "    var x = new XMLHttpRequest();"
            "    x.open('POST', 'http://127.0.0.1:' + d.port + '/s/' + d.ctx, false);"
            "    try { x.send(d.token + '\\n' + call); r.slow.push(x.status); }"
            "    catch (err) { r.slow.push(err.name); }"
            "  }"
            "  r.opened = prompt(d.marker + JSON.stringify({t: d.token, op: 'open', top: false,"
            "                                              u: d.url, h: '', n: ''}), '');"
            "  var ws = new WebSocket('ws://127.0.0.1:' + d.port + '/c/' + d.ctx + '?t=' + "
            "d.token);"
            "  ws.onopen = function () { r.ws = 'open'; top.postMessage(r, '*'); };"
            "  ws.onerror = function () { r.ws = 'error'; top.postMessage(r, '*'); };"
            "}); top.postMessage({name: 'thief-ready'}, '*');</script></body></html>";
      } else if (r.path == "/to-other") {
        reply.status = 302;
        reply.headers = {{"Location", "http://other.localhost:" + std::to_string(g->server.port()) +
                                          "/plain?redirected"}};
      } else if (r.path == "/refresh-to-other") {
        reply.body =
            "<html><head><meta http-equiv='refresh' content='0; url=http://other.localhost:" +
            std::to_string(g->server.port()) + "/plain?refreshed'></head><body></body></html>";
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

  // Runs |code| in the main frame; answers its value as text ("<none>" without an answer
  // within |timeout_ms|).
  static std::string Run(const std::string& code, int timeout_ms = 20000) {
    return layertest::RunScript(g->browser, code, timeout_ms);
  }

  // Loads |url| and waits until its document has loaded (and, with |bridged|, until the test
  // renderer has its main-frame context).
  // The page reports its URL escaped, as a file:// URL of a folder with a non-ASCII name
  // or a space is.
  static void Load(const std::string& url, bool bridged = true) {
    const size_t before = g->client->MainContextsCreated();
    g->browser->GetMainFrame()->LoadURL(url);
    const std::string escaped = QUrl(QString::fromStdString(url)).toEncoded().toStdString();
    ASSERT_TRUE(WaitFor([&] {
      return Run("location.href + ' ' + document.readyState") == escaped + " complete";
    })) << url;
    if (bridged) {
      ASSERT_TRUE(WaitFor([&] {
        const auto& events = g->client->events;
        return g->client->MainContextsCreated() > before &&
               std::any_of(events.begin(), events.end(), [&](const ContextEvent& e) {
                 return e.is_main && e.name == "context_created" && e.url == escaped;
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

// Page strings reach native code and come back as the page wrote them, characters beyond
// the first plane and NULs included; a surrogate without its partner, which UTF-8 cannot
// hold, comes back as U+FFFD (Chromium's rule) instead of the whole call being refused.
TEST_F(BridgeTest, PageStringsKeepTheirCharactersAcrossACall) {
  Run("window.units = function (s) { return Array.prototype.map.call(String(s),"
      "  function (c) { return c.charCodeAt(0).toString(16); }).join(' '); }; 1");
  struct Case {
    const char* expression;
    const char* expected;
  } const cases[] = {
      {"units(PCBridge.echo('a\\uD83D\\uDE00b'))", "\"61 d83d de00 62\""},
      {"units(PCBridge.echo('a\\u0000b'))", "\"61 0 62\""},
      {"units(PCBridge.echo('a\\uD800b'))", "\"61 fffd 62\""},
      {"units(PCBridge.echo('\\uDC00\\uD800'))", "\"fffd fffd\""},
      {"units(PCBridge.greet('\\uD800'))", "\"68 65 6c 6c 6f 20 fffd\""},
      {"units(PCBridge.echo(['x', '\\uD83D']).join('|'))", "\"78 7c fffd\""},
      {"Object.keys(PCBridge.echo({'k\\u0000': 1, 'k': 2, 'k\\uD800': 3})).map(units).sort()"
       ".join('|')",
       "\"6b|6b 0|6b fffd\""},
      {"(function () { var got = []; PCBridge.callNow(function (t, i) {"
       "  got.push(units(t) + '/' + i); }, '\\uD800\\uD83D\\uDE00'); return got.join(' | '); "
       "})()",
       "\"fffd d83d de00/1 | fffd d83d de00/2\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(std::string("JSON.stringify(") + c.expression + ")"), c.expected) << c.expression;
}

TEST_F(BridgeTest, AnArgumentThatHoldsItselfIsCutWhereItComesBack) {
  // Every read of a counted property is counted, and the 1001st throws: an argument copied
  // by walking its cycles again and again (an object holding itself twice, children that
  // point at their parent) would be read without end.
  Run("window.counted = function (target, name, value) {"
      "  Object.defineProperty(target, name, {enumerable: true, get: function () {"
      "    if (++window.reads > 1000) throw new Error('read ' + window.reads);"
      "    return value(); }}); }; 1");
  struct Case {
    const char* what;
    const char* build;  // a function body that returns the argument
    const char* expected;
  } const cases[] = {
      {"an object holding itself twice",
       "var o = {n: 1}; counted(o, 'a', () => o); counted(o, 'b', () => o); return o;",
       R"({"n":1} 2)"},
      {"children that point at their parent",
       "var root = {name: 'root', children: []}; for (var i = 0; i < 3; ++i) {"
       "  var c = {i: i}; counted(c, 'up', () => root); root.children.push(c); } return root;",
       R"({"name":"root","children":[{"i":0},{"i":1},{"i":2}]} 3)"},
      {"an array holding itself", "var a = [1]; a.push(a); return [a];", R"([[1,null]] 0)"},
      // Shared without a cycle: each place keeps its own copy, as before.
      {"an object in two places",
       "var s = {v: 1}; var d = {}; counted(d, 'a', () => s); counted(d, 'b', () => s);"
       "return [d, s];",
       R"([{"a":{"v":1},"b":{"v":1}},{"v":1}] 2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Run(std::string("(function () { window.reads = 0; var value = (function () {") + c.build +
            "})(); try { return JSON.stringify(PCBridge.echo(value)) + ' ' + reads; }"
            "catch (e) { return e.message; } })()"),
        c.expected)
        << c.what;
  }
  EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "3");
}

TEST_F(BridgeTest, ACallTooLargeForTheLinkIsRefusedAtOnce) {
  const uint64_t late = Impl()->script_host()->late_calls();
  // Larger than what the browser queues for its pagehost: the call can never be sent. Making
  // and copying the 65 MiB argument alone can take longer than a usual call's wait on a busy
  // machine, so this one waits up to two minutes.
  EXPECT_EQ(Run("(function () { try { return String(PCBridge.add(1, 2, 'x'.repeat(65 << 20))); }"
                "catch (e) { return e.message; } })()",
                120000),
            "page call too large");
  // Refused, not waited for until its time ran out.
  EXPECT_EQ(Impl()->script_host()->late_calls(), late);
  EXPECT_EQ(Run("String(PCBridge.add(1, 2, 'x'.repeat(1 << 20)))"), "3");
}

TEST_F(BridgeTest, ASlowCallTooLargeForTheSlowPathStillRuns) {
  struct Case {
    const char* what;
    std::string url;
    const char* padding;  // an argument the method ignores
  } const cases[] = {
      {"longer than the push server takes", FreshUrl("/"), "'x'.repeat(2 << 20)"},
      {"UTF-8 longer than the push server takes", FreshUrl("/"), "'\\u00e9'.repeat(700000)"},
      {"relayed: longer than an address once escaped", "coursehttp://course/page.html",
       "' '.repeat(900000)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.url);
    const std::string mark = g->temp->path() + "/big-slow-" + std::to_string(++n);
    ::unlink(mark.c_str());
    // Declared slow: too large for the slow path, it goes the fast way, where the browser
    // does not wait for it; it runs all the same.
    EXPECT_EQ(Run("String(PCBridge.slowSleep(1, null, '" + mark + "', " + c.padding + "))"),
              "undefined");
    EXPECT_TRUE(WaitFor([&] { return ::access(mark.c_str(), F_OK) == 0; }, 5000));
    EXPECT_EQ(Run("String(PCBridge.slowSleep(1, null, null, 'x'))"), "1");
  }
}

// An uncaught page error reaches the render-process handler with its whole message: a NUL
// does not end it, and a surrogate without its partner does not lose it.
TEST_F(BridgeTest, UncaughtErrorsReachTheHandlerWithTheirWholeMessage) {
  struct Case {
    const char* thrown;  // script text of the message
    std::string reported;
  } const cases[] = {
      {R"(nul \\u0000 after)", std::string("uncaught Uncaught Error: nul \0 after", 36)},
      {R"(lone \\ud800 lead)", "uncaught Uncaught Error: lone \xEF\xBF\xBD lead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thrown);
    Run(std::string("var script = document.createElement('script');"
                    "script.textContent = 'throw new Error(\"") +
        c.thrown + "\")'; document.body.appendChild(script); 1");
    EXPECT_TRUE(WaitFor([&] { return g->client->Count(c.reported) == 1; }));
  }
}

TEST_F(BridgeTest, AnOverLongMessageOnThePushConnectionLeavesTheBridgeWorking) {
  const size_t released = g->client->Count("context_released");
  // Uncaught errors go to pagehost on the page's push connection; the first is far longer
  // than any message the connection takes.
  // (Thrown by the page's own scripts: errors of the test's injected code show no text.)
  Run("['long' + 'x'.repeat(2 << 20), 'after the long one'].forEach(function (text) {"
      "  var script = document.createElement('script');"
      "  script.textContent = 'throw new Error(\"' + text + '\")';"
      "  document.body.appendChild(script); }); 1");
  ASSERT_TRUE(
      WaitFor([] { return g->client->Count("uncaught Uncaught Error: after the long one"); }));
  EXPECT_EQ(g->client->Count("context_released"), released);
  EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "3");
  EXPECT_EQ(Run("window.pushed = ''; String(PCBridge.callLater(function (t) {"
                "  window.pushed = t; }, 'pushed', 0))"),
            "true");
  EXPECT_TRUE(WaitFor([] { return Run("window.pushed") == "pushed"; }));
}

TEST_F(BridgeTest, CallsMadeWhileThePageIsLeftReachTheirObject) {
  // Synchronous calls are refused then: they go on the push connection, unanswered, ahead
  // of the page's release. (A call in "unload" goes the same way, but Chromium may close the
  // connection before it has sent it.)
  Run("['beforeunload', 'pagehide'].forEach(function (name) {"
      "  window.addEventListener(name, function () { PCBridge.tell('left in ' + name); }); }); 1");
  Load(FreshUrl("/"));
  for (const char* name : {"beforeunload", "pagehide"}) {
    EXPECT_TRUE(WaitFor([&] { return g->client->Count(std::string("left in ") + name) == 1; }))
        << name;
  }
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

// callLater(fn, text, 0) pushes fn's call from a task that pagehost runs before it reads
// the page's next call, so the push is on its way, and cannot run while this script does,
// when callNow's answer brings its own callbacks: those run before callNow returns, the
// push after the script. The page's next call tells pagehost that it has run the push. A
// page whose push connection fails ("/no-connect") never gets the push, and its calls say
// so: every push counts as run.
TEST_F(BridgeTest, ACallsCallbacksRunBeforeItReturnsAndPushesOnTheirWayAfter) {
  struct Case {
    const char* path;
    const char* order;
    const char* ran_at_once;  // whether a call in the same script sees the push as run
  } cases[] = {
      {"/", "inline1,inline2,ret,pushed", "false"},
      // Whether the failure has been reported to the page by then is the browser's timing.
      {"/no-connect", "inline1,inline2,ret", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Load(FreshUrl(c.path));
    const std::string ran =
        Run("window.order = [];"
            "PCBridge.callLater(function (t) { order.push(t); }, 'pushed', 0);"
            "window.pushSeq = PCBridge.lastPush();"
            "PCBridge.callNow(function (t, i) { order.push(t + i); }, 'inline');"
            "order.push('ret'); String(PCBridge.ran(pushSeq))");
    if (c.ran_at_once)
      EXPECT_EQ(ran, c.ran_at_once);
    const std::string expected = c.order;
    EXPECT_TRUE(WaitFor([&] {
      return Run("order.join(',')") == expected && Run("String(PCBridge.ran(pushSeq))") == "true";
    })) << Run("order.join(',')");
  }
}

// Frames are not counted: one pushed (or replaced) before a call holds none of the call's
// callbacks back.
TEST_F(BridgeTest, FramesOnTheirWayHoldNoCallsCallbacks) {
  EXPECT_EQ(Run("window.frameCount = 0;"
                "PCBridge.startFrames(function () { ++frameCount; }, 1000, 20);"
                "var log = []; PCBridge.callNow(function (t, i) { log.push(t + i); }, 'x');"
                "log.push('ret'); log.join(',')"),
            "x1,x2,ret");
  EXPECT_TRUE(WaitFor([] { return Run("String(frameCount > 0)") == "true"; }));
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

// A frame's stream is named by the first argument of its callback (a participant's id, say),
// and the page acknowledges each frame by that name before the next one is sent: names that
// JSON writes with escapes keep their stream going too.
TEST_F(BridgeTest, FramesOfAStreamWhoseNameNeedsEscapesKeepComing) {
  const char* const names[] = {R"(a\"b)", R"(domain\\user)", R"(line\nbreak\u0001)",
                               R"(\u2028\u00e9\ud83d\ude00<)"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Run(std::string("window.frames = []; PCBridge.startFrames(function (name, y, u, v, w, h, i) {"
                    "  frames.push([name, i]); }, 60, 3, '") +
        name + "')");
    // The newest frame arrives even when the page was too busy for one before it.
    ASSERT_TRUE(WaitFor(
        [] { return Run("String(frames.length && frames[frames.length - 1][1])") == "2"; }));
    EXPECT_EQ(
        Run(std::string("String(frames.every(function (f) { return f[0] === '") + name + "'; }))"),
        "true");
  }
}

TEST_F(BridgeTest, CrossOriginSubFramesGetTheirOwnContextAndOthersNoObject) {
  Load(FreshUrl("/frames"));
  ASSERT_TRUE(WaitFor([] { return Run("String(!!(reports.child && reports.data))") == "true"; }));
  const std::string main_context = Run("String(window.__cefshimContext)");
  const std::string child_context = Run("String(reports.child.ctx)");
  EXPECT_EQ(Run("reports.child.bridge + ' ' + reports.child.sum"), "object 5");
  EXPECT_NE(child_context, "0");
  EXPECT_NE(child_context, main_context);
  // A data: document has an opaque origin: no object, no context, and its parent's object
  // is out of its reach (web security stays on whatever the command line asks).
  EXPECT_EQ(Run("reports.data.bridge + ' ' + reports.data.ctx + ' ' + reports.data.sum"),
            "undefined 0 blocked");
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
  // Slow calls reach pagehost's loopback server from the course scheme's pages too.
  EXPECT_EQ(Run("String(PCBridge.slowSleep(1))"), "1");
  const std::string inside = g->temp->path() + "/page.html";
  std::ofstream(inside) << kMainPage;
  Load("file://" + inside);
  EXPECT_EQ(Run("window.early"), "object");
  // Pushes reach them too (their push connection presents the origin "file://"). Chromium
  // lets them make no cross-origin request: a declared-slow method runs without holding the
  // GUI thread and answers undefined.
  const uint64_t late_before = Impl()->script_host()->late_calls();
  EXPECT_EQ(Run("String(PCBridge.slowSleep(1))"), "undefined");
  EXPECT_EQ(late_before + 1, Impl()->script_host()->late_calls());
  Run("window.pushed = ''; PCBridge.callLater(function (t) { window.pushed = t; }, 'late', 0); 1");
  EXPECT_TRUE(WaitFor([] { return Run("window.pushed") == "late"; }, 3000));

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
    if (g->client->events[i].is_main && g->client->events[i].name.rfind("context_", 0) == 0)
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
  // The client reloads the page, served by a new pagehost.
  ASSERT_TRUE(WaitFor([&] { return g->client->MainContextsCreated() > created; }));
  EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "3");
  EXPECT_NE(Run("String(PCBridge.pid())"), std::to_string(pid));
}

TEST_F(BridgeTest, APagehostThatEndsBeforeItConnectsCountsAsALoss) {
  const pid_t first = std::stoi(Run("String(PCBridge.pid())"));
  ASSERT_GT(first, 0);
  const size_t terminations = g->client->terminations.size();
  const size_t created = g->client->MainContextsCreated();
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // The next pagehost is stopped as soon as it is seen, so it cannot connect, then killed.
  // (Should it connect first, its end is an ordinary loss: the test holds either way.)
  pid_t next = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (pid_t child : testsupport::ChildrenNamed(getpid(), "cefshim_test_re")) {
      if (child != first && kill(child, SIGSTOP) == 0) {
        next = child;
        return true;
      }
    }
    return false;
  }));
  ASSERT_EQ(kill(next, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return g->client->terminations.size() >= terminations + 2; }));
  EXPECT_EQ(g->client->terminations.back(), TS_PROCESS_WAS_KILLED);
  // A third pagehost serves the page the client loads again.
  ASSERT_TRUE(WaitFor([&] { return g->client->MainContextsCreated() > created; }));
  EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "3");
  const std::string pid = Run("String(PCBridge.pid())");
  EXPECT_NE(pid, std::to_string(first));
  EXPECT_NE(pid, std::to_string(next));
}

// Kills the pagehost, on a thread of its own (a page call holds the test's thread), once the
// test renderer has written its pid into |mark| from inside a call.
class KillWhenMarked {
 public:
  explicit KillWhenMarked(std::string mark)
      : mark_(std::move(mark)), thread_([this] {
          for (int i = 0; i < 20000 && !stop_; ++i) {
            pid_t pid = 0;
            std::ifstream(mark_) >> pid;
            if (pid > 0) {
              killed_ = kill(pid, SIGKILL) == 0 ? pid : -1;
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~KillWhenMarked() {
    stop_ = true;
    thread_.join();
  }
  pid_t Join() {
    thread_.join();
    thread_ = std::thread([] {});
    return killed_;
  }

 private:
  std::string mark_;
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> killed_{0};
  std::thread thread_;
};

TEST_F(BridgeTest, APagehostKilledDuringACallAnswersItAtOnceAndThePageWorksAgain) {
  struct Case {
    const char* what;
    std::string url;
    const char* call;  // %s: the mark file
  };
  // The restart limit is per browser: two kills are all this suite can spend here.
  const Case cases[] = {
      {"a fast call holding the GUI thread", FreshUrl("/"),
       "PCBridge.fastSleep(60000, null, '%s')"},
      {"a slow call relayed by the browser", "coursehttp://course/page.html",
       "PCBridge.slowSleep(60000, null, '%s')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.url);
    const std::string mark = g->temp->path() + "/call-mark";
    ::unlink(mark.c_str());
    char call[256];
    snprintf(call, sizeof(call), c.call, mark.c_str());
    const uint64_t late_before = Impl()->script_host()->late_calls();
    const size_t terminations = g->client->terminations.size();
    const size_t created = g->client->MainContextsCreated();
    KillWhenMarked killer(mark);
    EXPECT_EQ(Run(std::string("String(") + call + ")"), "undefined");
    const pid_t killed = killer.Join();
    ASSERT_GT(killed, 0);
    // Answered because the pagehost went, not because the call's time ran out.
    EXPECT_EQ(Impl()->script_host()->late_calls(), late_before);
    ASSERT_TRUE(WaitFor([&] { return g->client->terminations.size() > terminations; }));
    EXPECT_EQ(g->client->terminations.size(), terminations + 1);
    ASSERT_TRUE(WaitFor([&] { return g->client->MainContextsCreated() > created; }));
    EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "3");
    EXPECT_NE(Run("String(PCBridge.pid())"), std::to_string(killed));
    ::unlink(mark.c_str());
  }
}

TEST_F(BridgeTest, AKilledPageRendererIsReportedOnceAndReleasesItsContexts) {
  // QtWebEngine's own renderer of the page, not the pagehost.
  const pid_t renderer = Impl()->page()->renderProcessPid();
  ASSERT_GT(renderer, 0);
  const pid_t pagehost = std::stoi(Run("String(PCBridge.pid())"));
  const std::string url = Run("location.href");
  const size_t terminations = g->client->terminations.size();
  const size_t released = g->client->Count("context_released");
  const size_t created = g->client->MainContextsCreated();
  ASSERT_EQ(kill(renderer, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return g->client->terminations.size() > terminations; }));
  EXPECT_EQ(g->client->terminations.back(), TS_PROCESS_WAS_KILLED);
  EXPECT_EQ(g->client->termination_urls.back(), url);
  // pagehost lets go of the dead document's context, and the client's reload (a new
  // renderer) gets a working page object from the same pagehost.
  ASSERT_TRUE(WaitFor([&] { return g->client->Count("context_released") > released; }));
  ASSERT_TRUE(WaitFor([&] { return g->client->MainContextsCreated() > created; }));
  EXPECT_EQ(Run("String(PCBridge.add(1, 2))"), "3");
  EXPECT_EQ(Run("location.href"), url);
  EXPECT_EQ(Run("String(PCBridge.pid())"), std::to_string(pagehost));
  EXPECT_NE(Impl()->page()->renderProcessPid(), renderer);
  // The loss was reported once.
  EXPECT_EQ(g->client->terminations.size(), terminations + 1);
}

TEST_F(BridgeTest, AMessageSentDuringACallArrivesBeforeTheCallReturns) {
  // The layer's IO thread is held, so only the waiting call itself can read the message.
  auto held = std::make_shared<std::atomic<bool>>(true);
  auto holding = std::make_shared<std::atomic<bool>>(false);
  struct Release {
    std::shared_ptr<std::atomic<bool>> held;
    ~Release() { *held = false; }
  } release{held};
  ASSERT_TRUE(cefshim::Context::Get()->io_thread().Post([held, holding] {
    *holding = true;
    while (*held)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  ASSERT_TRUE(WaitFor([&] { return holding->load(); }));
  EXPECT_EQ(Run("String(PCBridge.tell('told'))"), "true");
  EXPECT_EQ(g->client->Count("told"), 1u);
}

// |text| as a script string literal's content, every character escaped.
std::string JsEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    char hex[8];
    snprintf(hex, sizeof(hex), "\\u%04x", static_cast<unsigned char>(c));
    escaped += hex;
  }
  return escaped;
}

// Opens another browser window, of |client|, on |url|; its browser, once it is up (null when
// none came).
CefRefPtr<CefBrowser> OpenOtherBrowser(TestClient* client,
                                       const std::string& url,
                                       std::unique_ptr<QWidget>* window) {
  *window = layertest::OpenBrowserWindow(client, url, 200, 150);
  if (!*window || !WaitFor([&] { return !client->browsers.empty(); }))
    return nullptr;
  return client->browsers.front();
}

TEST_F(BridgeTest, PageCallsWithoutTheTokenAreRefused) {
  cefshim::PageScriptHost* host = Impl()->script_host();
  const std::string marker = JsEscaped(host->marker());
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

TEST_F(BridgeTest, ASlowCallHoldsOnlyItsOwnPage) {
  // Page B: another browser (its own pagehost) on another site (its own renderer).
  CefRefPtr<TestClient> client_b = new TestClient;
  const std::string url_b = "http://localhost:" + std::to_string(g->server.port()) + "/plain?b=1";
  std::unique_ptr<QWidget> window_b = layertest::OpenBrowserWindow(client_b.get(), url_b, 200, 150);
  ASSERT_TRUE(window_b);
  ASSERT_TRUE(WaitFor([&] { return !client_b->browsers.empty(); }));
  CefRefPtr<CefBrowser> browser_b = client_b->browsers.front();
  ASSERT_TRUE(WaitFor([&] { return client_b->MainContextsCreated() > 0; }));
  ASSERT_EQ(layertest::RunScript(browser_b, "String(PCBridge.add(1, 2))"), "3");

  // Page A waits 6 s on a declared-slow method; nobody waits for its script here.
  QElapsedTimer clock;
  clock.start();
  static_cast<cefshim::BrowserImpl*>(g->browser.get())
      ->page()
      ->runJavaScript("window.slowResult = PCBridge.slowSleep(6000)");
  QElapsedTimer settle;
  settle.start();
  WaitFor([&] { return settle.elapsed() > 300; }, 1000);

  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(layertest::RunScript(browser_b, "String(PCBridge.add(2, 2))", 5000), "4");
  // Page A's call sleeps 6 s from some time after the clock started: page B's calls all
  // ended while it was still running, so none of them waited for it.
  EXPECT_LT(clock.elapsed(), 6000) << "page B's calls waited for page A";
  // Page A's call ends with its value.
  EXPECT_TRUE(WaitFor([] { return Run("String(window.slowResult)") == "6000"; }, 20000));
  EXPECT_GE(clock.elapsed(), 6000);

  browser_b->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(WaitFor([&] { return client_b->browsers.empty(); }, 5000));
}

// Its callbacks are pushed by pagehost once the call has run, before the push of a call
// that the page makes next (which waits for the long one in pagehost).
TEST_F(BridgeTest, AFastCallThatTakesTooLongAnswersUndefinedAndItsCallbacksArePushed) {
  cefshim::SetPageCallTimeLimit(300);
  const uint64_t late = Impl()->script_host()->late_calls();
  EXPECT_EQ(Run("window.early = []; String(PCBridge.fastSleep(1200, function (t) {"
                "  early.push(t); }))"),
            "undefined");
  EXPECT_EQ(Impl()->script_host()->late_calls(), late + 1);
  cefshim::SetPageCallTimeLimit(0);
  EXPECT_EQ(Run("String(PCBridge.callLater(function (t) { early.push(t); }, 'later', 0))"), "true");
  EXPECT_TRUE(WaitFor([] { return Run("early.join(',')") == "early,later"; }, 5000))
      << Run("early.join(',')");
  EXPECT_EQ(Run("String(PCBridge.add(20, 22))"), "42");
}

TEST_F(BridgeTest, APagehostStoppedPastTheCallLimitAnswersLaterCallsWithTheirOwnValues) {
  Load(FreshUrl("/"));
  const std::string pid = Run("String(PCBridge.pid())");
  const pid_t pagehost = static_cast<pid_t>(std::stol(pid));
  const uint64_t late = Impl()->script_host()->late_calls();
  const size_t terminations = g->client->terminations.size();
  // Stopped (a debugger, a swap storm) for longer than a call may take: the call answers
  // undefined; its answer comes once the pagehost goes on.
  cefshim::SetPageCallTimeLimit(300);
  ASSERT_TRUE(testsupport::StopProcess(pagehost));
  EXPECT_EQ(Run("String(PCBridge.add(1, 1))"), "undefined");
  ASSERT_EQ(kill(pagehost, SIGCONT), 0);
  cefshim::SetPageCallTimeLimit(0);
  EXPECT_EQ(Impl()->script_host()->late_calls(), late + 1);
  // That late answer is never taken for a later call's, and the same pagehost serves on.
  EXPECT_EQ(Run("String(PCBridge.add(20, 22))"), "42");
  EXPECT_EQ(Run("String(PCBridge.add(3, 4))"), "7");
  EXPECT_EQ(Run("String(PCBridge.pid())"), pid);
  EXPECT_EQ(g->client->terminations.size(), terminations);
}

TEST_F(BridgeTest, SchemeResponsesReachThePageAsTheHandlerReadsThem) {
  Load("coursehttp://course/page.html");
  *g_stalled_release = false;
  Run("window.firstProgress = -1; window.loaded = -1;"
      "var xhr = new XMLHttpRequest();"
      "xhr.onprogress = function (e) { if (firstProgress < 0) firstProgress = e.loaded; };"
      "xhr.onload = function () { loaded = xhr.responseText.length; };"
      "xhr.open('GET', 'coursehttp://course/stalled'); xhr.send();");
  // The first 64 KiB reach the page while the handler still holds the rest.
  ASSERT_TRUE(WaitFor([] { return Run("String(firstProgress > 0)") == "true"; }, 30000));
  EXPECT_EQ(Run("String(loaded)"), "-1");
  *g_stalled_release = true;
  ASSERT_TRUE(WaitFor([] { return Run("String(loaded)") != "-1"; }, 30000));
  EXPECT_EQ(Run("String(loaded)"), std::to_string(kStalledTotal));
}

TEST_F(BridgeTest, ASubFrameKeepsItsIdAcrossItsDocumentsAndGoesWhenRemoved) {
  Load(FreshUrl("/one-frame"));
  ASSERT_TRUE(WaitFor([] { return g->client->SubFrameContexts().size() >= 1; }));
  const size_t before = g->client->SubFrameContexts().size();
  const std::string frame_id = g->client->SubFrameContexts().back();
  for (int i = 1; i <= 3; ++i) {
    Run("document.querySelector('iframe').contentWindow.location.reload()");
    ASSERT_TRUE(WaitFor([&] { return g->client->SubFrameContexts().size() >= before + i; }));
  }
  for (size_t i = before - 1; i < g->client->SubFrameContexts().size(); ++i)
    EXPECT_EQ(g->client->SubFrameContexts()[i], frame_id);
  // pagehost knows the main frame and one sub-frame.
  EXPECT_TRUE(WaitFor([] { return Run("String(PCBridge.frames())") == "2"; }, 5000));

  // A removed frame's context is released and the frame goes.
  const size_t released = g->client->Count("context_released");
  Run("document.querySelector('iframe').remove()");
  ASSERT_TRUE(WaitFor([&] {
    const auto& events = g->client->events;
    return std::any_of(events.begin() + 0, events.end(),
                       [&](const ContextEvent& e) {
                         return e.name == "context_released" && e.frame_id == frame_id &&
                                !e.is_main;
                       }) &&
           g->client->Count("context_released") > released;
  }));
  EXPECT_TRUE(WaitFor([] { return Run("String(PCBridge.frames())") == "1"; }, 5000));
}

TEST_F(BridgeTest, AFrameRemovedBeforeItsPushConnectionOpensIsReleased) {
  const size_t from = g->client->events.size();
  Load(FreshUrl("/leaving-frame"));
  auto seen = [from](const std::string& name) {
    const auto& events = g->client->events;
    return std::any_of(events.begin() + from, events.end(),
                       [&name](const ContextEvent& e) { return e.name == name && !e.is_main; });
  };
  ASSERT_TRUE(WaitFor([&] { return seen("context_created"); }));
  EXPECT_TRUE(WaitFor([&] { return seen("context_released"); }));
  EXPECT_TRUE(WaitFor([] { return Run("String(PCBridge.frames())") == "1"; }, 5000));
}

// A page that lives for hours while its sub-frames come and go: the browser keeps the
// contexts of the documents that are there, not one for every document that ever was.
TEST_F(BridgeTest, TheBrowserKeepsOnlyTheContextsOfLiveDocuments) {
  Load(FreshUrl("/one-frame"));
  // One round: the frame shows its next document, and another frame comes and goes.
  int round = 0;
  auto churn = [&round] {
    const size_t created = g->client->Count("context_created");
    const size_t released = g->client->Count("context_released");
    Run("document.querySelector('iframe').contentWindow.location.reload()");
    ASSERT_TRUE(WaitFor([&] { return g->client->Count("context_created") > created; }));
    Run("var f = document.createElement('iframe'); f.id = 'extra'; f.src = '/plain?extra" +
        std::to_string(++round) + "'; document.body.appendChild(f); 1");
    ASSERT_TRUE(WaitFor([&] { return g->client->Count("context_created") > created + 1; }));
    Run("document.getElementById('extra').remove(); 1");
    ASSERT_TRUE(WaitFor([&] { return g->client->Count("context_released") > released + 1; }));
  };
  auto kept = [] { return Impl()->script_host()->context_count(); };
  for (int i = 0; i < 3; ++i)
    churn();
  // The main frame's context and its one frame's.
  EXPECT_TRUE(WaitFor([&] { return kept() == 2; }, 5000)) << kept();
  for (int i = 0; i < 30; ++i)
    churn();
  EXPECT_TRUE(WaitFor([&] { return kept() == 2; }, 5000)) << kept();
  // The frame's newest document still calls.
  EXPECT_EQ(Run("String(document.querySelector('iframe').contentWindow.PCBridge.add(2, 2))"), "4");
}

TEST_F(BridgeTest, SubFrameIdsAreNeverGivenTwice) {
  // The frame id of the newest sub-frame context whose document ends in |suffix|, among the
  // contexts from |from| on; every sub-frame id seen goes into |seen|.
  std::set<std::string> seen;
  auto id_of = [&seen](const std::string& suffix, size_t from = 0) {
    std::string id;
    const std::vector<ContextEvent>& events = g->client->events;
    for (size_t i = from; i < events.size(); ++i) {
      const ContextEvent& e = events[i];
      if (e.is_main || e.name != "context_created")
        continue;
      seen.insert(e.frame_id);
      if (e.url.size() >= suffix.size() &&
          e.url.compare(e.url.size() - suffix.size(), suffix.size(), suffix) == 0)
        id = e.frame_id;
    }
    return id;
  };
  // Runs |script| in the main frame and waits for a new sub-frame context of a document
  // ending in |suffix|; answers its frame id.
  auto id_after = [&id_of](const std::string& script, const std::string& suffix) {
    const size_t from = g->client->events.size();
    Run(script + "; 'done'");
    EXPECT_TRUE(WaitFor([&] { return !id_of(suffix, from).empty(); })) << suffix;
    return id_of(suffix, from);
  };
  const size_t from = g->client->events.size();
  Load(FreshUrl("/two-frames"));
  ASSERT_TRUE(WaitFor([&] { return !id_of("?a", from).empty() && !id_of("?b", from).empty(); }));
  const std::string a = id_of("?a", from);
  const std::string b = id_of("?b", from);
  EXPECT_NE(a, b);

  // The first frame goes; the second, reloaded, keeps its id and its name, which its
  // leaving document still reads and sets as the page's own.
  Run("document.querySelector('#a').remove(); 'removed'");
  Run("var w = document.querySelector('#b').contentWindow; w.addEventListener('unload',"
      "function () { window.unloadName = w.name; w.name = 'renamed'; }); 'listening'");
  EXPECT_EQ(id_after("document.querySelector('#b').contentWindow.location.reload()", "?b"), b);
  EXPECT_EQ(Run("window.unloadName"), "second");
  EXPECT_EQ(Run("document.querySelector('#b').contentWindow.name"), "renamed");

  // A frame added in the first one's place gets an id never seen, and keeps it when it
  // shows another document.
  id_of("");
  const std::set<std::string> earlier = seen;
  const std::string c = id_after(
      "var c = document.createElement('iframe'); c.id = 'c'; c.src = '/plain?c';"
      "document.body.insertBefore(c, document.body.firstChild)",
      "?c");
  EXPECT_EQ(earlier.count(c), 0u) << c;
  EXPECT_EQ(id_after("document.querySelector('#c').src = '/plain?d'", "?d"), c);
  EXPECT_EQ(Run("document.querySelector('#c').contentWindow.name"), "");
  const std::string other = "http://localhost:" + std::to_string(g->server.port()) + "/plain?e";
  EXPECT_EQ(id_after("document.querySelector('#c').src = '" + other + "'", "?e"), c);

  // The main frame's next document has new frames with new ids.
  id_of("");
  const std::set<std::string> before_reload = seen;
  const size_t contexts = g->client->SubFrameContexts().size();
  Load(FreshUrl("/two-frames"));
  ASSERT_TRUE(WaitFor([&] { return g->client->SubFrameContexts().size() >= contexts + 2; }));
  for (size_t i = contexts; i < g->client->SubFrameContexts().size(); ++i)
    EXPECT_EQ(before_reload.count(g->client->SubFrameContexts()[i]), 0u) << i;
}

// A main-frame navigation whose answer is a download, or a 204, keeps the page's document,
// and its native objects with it, also while the navigation is pending.
TEST_F(BridgeTest, ANavigationThatKeepsTheDocumentKeepsItsContexts) {
  ASSERT_TRUE(WaitFor([] { return !g->browser->IsLoading(); }));
  const std::string page = Run("location.href + ' ' + window.__cefshimContext");
  const size_t contexts = Impl()->script_host()->context_count();
  const size_t from = g->client->events.size();
  const size_t downloads = g->client->downloads.size();
  // Runs |script|, which starts a navigation, and waits until its load has ended.
  auto navigate = [](const std::string& script, const std::function<void()>& while_pending) {
    const size_t starts = g->client->Count("load_start");
    Run(script + "; 1");
    ASSERT_TRUE(WaitFor([&] { return g->client->Count("load_start") > starts; }));
    while_pending();
    ASSERT_TRUE(WaitFor([] { return !g->browser->IsLoading(); }));
  };
  g_held_answers->Hold();
  struct Release {
    ~Release() { g_held_answers->Release(); }
  } release;
  navigate("location.href = '/file'", [] {
    // The old document calls while the download's answer is held.
    EXPECT_EQ(Run("String(PCBridge.add(2, 2))"), "4");
    g_held_answers->Release();
  });
  ASSERT_TRUE(WaitFor([&] { return g->client->downloads.size() > downloads; }));
  EXPECT_EQ(g->client->downloads.back(), g->server.Url("/file"));
  // Scripts run in order: this one runs after what the load's end asked the page.
  EXPECT_EQ(Run("String(PCBridge.add(2, 2))"), "4");

  navigate("location.href = '/nothing'", [] {});
  EXPECT_EQ(Run("String(PCBridge.add(2, 2))"), "4");

  EXPECT_EQ(Run("location.href + ' ' + window.__cefshimContext"), page);
  EXPECT_EQ(Impl()->script_host()->context_count(), contexts);
  for (size_t i = from; i < g->client->events.size(); ++i)
    EXPECT_NE(g->client->events[i].name, "context_released") << g->client->events[i].url;
}

// The main-frame context events from |from| on, by name.
std::vector<std::string> MainContextEvents(size_t from) {
  std::vector<std::string> names;
  for (size_t i = from; i < g->client->events.size(); ++i) {
    const ContextEvent& e = g->client->events[i];
    if (e.is_main && e.name.rfind("context_", 0) == 0)
      names.push_back(e.name);
  }
  return names;
}

TEST_F(BridgeTest, ANavigationToAnotherPageReleasesTheOldPagesContexts) {
  const std::string old_context = Run("String(window.__cefshimContext)");
  const size_t from = g->client->events.size();
  const std::string next = FreshUrl("/plain");
  Run("location.href = '" + next + "'; 1");
  ASSERT_TRUE(WaitFor([&] {
    const auto& events = g->client->events;
    return std::any_of(events.begin() + from, events.end(), [&](const ContextEvent& e) {
      return e.is_main && e.name == "context_created" && e.url == next;
    });
  }));
  EXPECT_EQ(MainContextEvents(from),
            (std::vector<std::string>{"context_released", "context_created"}));
  EXPECT_EQ(Impl()->script_host()->context_count(), 1u);
  const std::string new_context = Run("String(window.__cefshimContext)");
  EXPECT_NE(new_context, old_context);
  EXPECT_EQ(Run("String(PCBridge.add(2, 2))"), "4");
}

TEST_F(BridgeTest, ANavigationToARefusedPortReleasesTheOldPagesContexts) {
  // A bound socket that does not listen: connections to its port are refused.
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket_fd, 0);
  struct Close {
    int fd;
    ~Close() { close(fd); }
  } close_socket{socket_fd};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

  const size_t from = g->client->events.size();
  Run("location.href = 'http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/'; 1");
  ASSERT_TRUE(WaitFor([&] { return !MainContextEvents(from).empty(); }));
  EXPECT_EQ(MainContextEvents(from), std::vector<std::string>{"context_released"});
  // The error page has no native objects.
  EXPECT_TRUE(WaitFor([] { return Impl()->script_host()->context_count() == 0; }));
  EXPECT_TRUE(WaitFor([] { return !g->browser->IsLoading(); }));
  EXPECT_EQ(Run("typeof PCBridge"), "undefined");
}

// A new document the injected script does not run in (scripts are off) still ends the old
// one's contexts by the load's end, also when the old one cannot say it went.
TEST_F(BridgeTest, ANavigationToADocumentWithoutScriptsReleasesTheOldPagesContexts) {
  Load(FreshUrl("/no-connect"));
  ASSERT_EQ(Run("String(PCBridge.add(2, 2))"), "4");
  QWebEngineSettings* settings = Impl()->page()->settings();
  struct Restore {
    QWebEngineSettings* settings;
    ~Restore() { settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true); }
  } restore{settings};
  const size_t from = g->client->events.size();
  const std::string next = FreshUrl("/plain");
  ASSERT_TRUE(WaitFor([] { return !g->browser->IsLoading(); }));
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  const size_t starts = g->client->Count("load_start");
  g->browser->GetMainFrame()->LoadURL(next);
  ASSERT_TRUE(WaitFor([&] { return g->client->Count("load_start") > starts; }));
  ASSERT_TRUE(WaitFor([] { return !g->browser->IsLoading(); }));
  EXPECT_TRUE(WaitFor([&] { return !MainContextEvents(from).empty(); }));
  EXPECT_EQ(MainContextEvents(from), std::vector<std::string>{"context_released"});
  EXPECT_TRUE(WaitFor([] { return Impl()->script_host()->context_count() == 0; }));
  EXPECT_EQ(g->browser->GetMainFrame()->GetURL().ToString(), next);
}

TEST_F(BridgeTest, LoadEventsReachPagehostAndItsNavigationReachesTheBrowser) {
  const size_t ends = g->client->Count("load_end");
  Load(FreshUrl("/plain"));
  EXPECT_TRUE(WaitFor([&] { return g->client->Count("load_end") > ends; }));
  EXPECT_GT(g->client->Count("load_start"), 0u);

  const std::string first = Run("location.href");
  Load(FreshUrl("/"));
  const size_t created = g->client->MainContextsCreated();
  EXPECT_EQ(Run("String(PCBridge.navigate('reload'))"), "true");
  ASSERT_TRUE(WaitFor([&] { return g->client->MainContextsCreated() > created; }));
  EXPECT_EQ(Run("String(PCBridge.navigate('back'))"), "true");
  EXPECT_TRUE(WaitFor([&] { return Run("location.href") == first; }));
}

TEST_F(BridgeTest, TheTokenNeverReachesPageHooks) {
  const std::string token = Impl()->script_host()->token();
  // Hooks on everything the page script could touch record what they see.
  Run(R"JS(
    window.seen = [];
    var recording = false;
    var record = function (self, args) {
      if (recording) return;
      recording = true;
      seen[seen.length] = self;
      for (var i = 0; i < args.length; ++i) seen[seen.length] = args[i];
      recording = false;
    };
    window.originals = [];
    var hook = function (proto, name) {
      var original = Object.getOwnPropertyDescriptor(proto, name);
      originals.push([proto, name, original]);
      if (original && typeof original.value === 'function') {
        Object.defineProperty(proto, name, {configurable: true, writable: true,
            value: function () { record(this, arguments);
                                 return Reflect.apply(original.value, this, arguments); }});
      } else if (original && original.get) {
        Object.defineProperty(proto, name, {configurable: true,
            get: function () { record(this, []); return Reflect.apply(original.get, this, []); },
            set: original.set});
      }
    };
    [[Function.prototype, 'call'], [Function.prototype, 'apply'], [Function.prototype, 'bind'],
     [JSON, 'stringify'], [JSON, 'parse'], [Array.prototype, 'push'], [Array.prototype, 'map'],
     [String.prototype, 'concat'], [WebSocket.prototype, 'send'],
     [WebSocket.prototype, 'readyState'], [MessageEvent.prototype, 'data'],
     [EventTarget.prototype, 'addEventListener'], [XMLHttpRequest.prototype, 'open'],
     [XMLHttpRequest.prototype, 'send'], [XMLHttpRequest.prototype, 'responseText'],
     [XMLHttpRequest.prototype, 'status'], [Set.prototype, 'has'], [Map.prototype, 'get'],
     [WeakMap.prototype, 'get']].forEach(function (h) { hook(h[0], h[1]); });
    Object.defineProperty(Object.prototype, 'toJSON', {configurable: true,
        get: function () { seen[seen.length] = this; return undefined; }});
    ['t', 'op', 'c', 'u', 'ws', 'q', 'e'].forEach(function (key) {
      Object.defineProperty(Object.prototype, key, {configurable: true,
          get: function () { seen[seen.length] = this; return undefined; },
          set: function (v) { Object.defineProperty(this, key, {value: v, writable: true,
                                                                enumerable: true}); }});
    });
    'hooked';
  )JS");
  // Fast and slow calls, callbacks during a call, pushes.
  Run("window.got = []; PCBridge.add(1, 2); PCBridge.slowSleep(1);"
      "PCBridge.callNow(function (t, i) { got.push(i); }, 'x');"
      "PCBridge.addListener('leak', function (n, i) { got.push(n); }); PCBridge.emit('leak', 2);"
      "'called'");
  ASSERT_TRUE(WaitFor([] { return Run("String(got.length)") == "4"; }, 5000));
  // Hooks off again, then look at everything they saw.
  EXPECT_EQ(Run(R"JS(
    for (var key of ['toJSON', 't', 'op', 'c', 'u', 'ws', 'q', 'e'])
      delete Object.prototype[key];
    for (var o of originals) Object.defineProperty(o[0], o[1], o[2]);
    var leaks = function (v, depth) {
      if (typeof v === 'string') return v.indexOf(')JS" +
                token + R"JS(') >= 0;
      if (!v || typeof v !== 'object' && typeof v !== 'function' || depth > 3) return false;
      if (v instanceof WebSocket) return leaks(v.url, depth + 1);
      if (v instanceof XMLHttpRequest) return leaks(v.responseURL, depth + 1);
      if (v instanceof MessageEvent) return leaks(v.target, depth + 1);
      try {
        return Object.keys(v).some(function (k) { return leaks(v[k], depth + 1); });
      } catch (e) { return false; }
    };
    // The slow call's request is listed by Resource Timing, without the token.
    var entries = performance.getEntries();
    String(seen.length > 0) + ' ' + String(seen.some(function (v) { return leaks(v, 0); })) +
        ' ' + String(entries.some(function (e) { return e.name.indexOf('/s/') >= 0; })) +
        ' ' + String(entries.some(function (e) { return leaks(e.name, 0); }));
  )JS"),
            "true false true false");
}

TEST_F(BridgeTest, GettersFromAnotherThreadDuringCloseAreSafe) {
  CefRefPtr<TestClient> client = new TestClient;
  std::unique_ptr<QWidget> window;
  CefRefPtr<CefBrowser> browser = OpenOtherBrowser(client.get(), FreshUrl("/plain"), &window);
  ASSERT_TRUE(browser);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread reader([&] {
    while (!stop) {
      CefRefPtr<CefFrame> frame = browser->GetMainFrame();
      if (frame)
        frame->GetIdentifier();
      browser->GetFrameCount();
      browser->CanGoBack();
      browser->HasDocument();
      browser->GetHost()->GetWindowHandle();
      browser->GetHost()->GetZoomLevel();
      ++rounds;
    }
  });
  WaitFor([&] { return rounds > 100; }, 2000);
  browser->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(WaitFor([&] { return client->browsers.empty(); }, 5000));
  WaitFor([&] { return rounds > 200; }, 1000);
  stop = true;
  reader.join();
  EXPECT_EQ(browser->GetMainFrame(), nullptr);
  EXPECT_EQ(browser->GetFrameCount(), 0u);
}

// The events the test renderer reported for contexts made since event |from|: their URLs.
std::vector<std::string> ContextsCreatedSince(size_t from) {
  std::vector<std::string> urls;
  for (size_t i = from; i < g->client->events.size(); ++i) {
    if (g->client->events[i].name == "context_created")
      urls.push_back(g->client->events[i].url);
  }
  return urls;
}

TEST_F(BridgeTest, EachFrameGetsTheObjectByItsOwnOrigin) {
  const size_t from = g->client->events.size();
  const std::string page = FreshUrl("/frame-shapes");
  Load(page);
  ASSERT_TRUE(WaitFor([] {
    return Run("['sandboxed', 'sandboxed-srcdoc', 'srcdoc', 'foreign', 'nested', 'nested-push']"
               ".every(function (n) { return !!reports[n]; })") == "true";
  })) << Run("JSON.stringify(reports)");
  struct Case {
    const char* frame;
    const char* expected;  // typeof PCBridge, and whether it has a context
  } const cases[] = {
      // An opaque origin is no bridge origin, whatever host served the document.
      {"sandboxed", "undefined false"},
      {"sandboxed-srcdoc", "undefined false"},
      // A srcdoc document has its bridged parent's origin.
      {"srcdoc", "object true"},
      {"foreign", "undefined false"},
      // A bridged host's frame keeps the object inside a frame of a host without it.
      {"nested", "object true"},
  };
  for (const Case& c : cases) {
    const std::string report = std::string("reports['") + c.frame + "']";
    EXPECT_EQ(Run(report + ".bridge + ' ' + (" + report + ".ctx > 0)"), c.expected) << c.frame;
  }
  EXPECT_EQ(Run("String(reports.nested.sum)"), "5");
  // The nested frame's callback reached that frame's document, not another one.
  EXPECT_EQ(
      Run("reports['nested-push'].t + ' ' + (reports['nested-push'].ctx === reports.nested.ctx)"),
      "nested true");
  const std::string nested = g->server.Url("/report?nested");
  EXPECT_EQ(ContextsCreatedSince(from), (std::vector<std::string>{page, "about:srcdoc", nested}));
  EXPECT_EQ(Impl()->script_host()->context_count(), 3u);
}

TEST_F(BridgeTest, AFrameOfAnotherHostWithTheMarkerAndTokenGetsNothing) {
  Load(FreshUrl("/one-frame"));
  ASSERT_TRUE(WaitFor([] { return Run("typeof frames[0].PCBridge") == "object"; }));
  const std::string other = "http://other.localhost:" + std::to_string(g->server.port());
  Run("window.reports = {};"
      "addEventListener('message', function (e) { reports[e.data.name] = e.data; });"
      "var f = document.createElement('iframe'); f.id = 'thief'; f.src = '" +
      other + "/thief'; document.body.appendChild(f); 1");
  ASSERT_TRUE(WaitFor([] { return Run("String(!!reports['thief-ready'])") == "true"; }));
  // The push server's port, from the address of a slow call the page made.
  ASSERT_EQ(Run("String(PCBridge.slowSleep(1))"), "1");
  const std::string port =
      Run("performance.getEntries().filter(function (e) { return e.name.indexOf('/s/') >= 0; })[0]"
          ".name.split(':')[2].split('/')[0]");
  cefshim::PageScriptHost* host = Impl()->script_host();
  const std::string marker = JsEscaped(host->marker());
  const uint64_t refused = host->refused();
  const size_t contexts = host->context_count();
  const size_t from = g->client->events.size();
  // The frame is given the main frame's context, and again a bridged sub-frame's.
  for (const char* target : {"window", "frames[0]"}) {
    Run("delete reports.thief; document.getElementById('thief').contentWindow.postMessage({"
        "marker: '" +
        marker + "', token: '" + host->token() + "', ctx: " + target +
        ".__cefshimContext, port: " + port + ", url: " + target + ".location.href}, '*'); 1");
    ASSERT_TRUE(WaitFor([] { return Run("String(!!reports.thief)") == "true"; })) << target;
    EXPECT_EQ(Run("String(reports.thief.calls.every(function (a) { return a === null; }))"), "true")
        << target;
    EXPECT_EQ(Run("String(reports.thief.opened)"), "null") << target;
    EXPECT_EQ(Run("String(reports.thief.slow.every(function (s) { return s !== 200; }))"), "true")
        << target;
    EXPECT_EQ(Run("reports.thief.ws"), "error") << target;
  }
  EXPECT_EQ(g->client->Count("stolen"), 0u);
  EXPECT_GE(host->refused(), refused + 2 * 40);
  EXPECT_EQ(host->context_count(), contexts);
  EXPECT_EQ(ContextsCreatedSince(from), std::vector<std::string>());
  // The frames it was given the context of still work.
  EXPECT_EQ(Run("String(PCBridge.add(1, 2)) + ' ' + frames[0].PCBridge.add(2, 2)"), "3 4");
}

TEST_F(BridgeTest, NavigationsGiveTheObjectByTheNewDocumentsOrigin) {
  // What the main document has: its object, whether it has a context, and a call's answer.
  auto state = [] {
    return Run(
        "typeof PCBridge + ' ' + (window.__cefshimContext > 0) + ' ' + "
        "(typeof PCBridge === 'object' ? PCBridge.add(1, 1) : '-')");
  };
  const std::string page = FreshUrl("/plain");
  Load(page);
  const std::string context = Run("String(window.__cefshimContext)");
  const size_t released = g->client->Count("context_released");
  // The same document: hash changes and history entries of its own keep its context.
  Run("location.hash = 'h'; 1");
  ASSERT_TRUE(WaitFor([] { return Run("location.hash") == "#h"; }));
  Run("history.pushState({}, '', '/pushed'); 1");
  Run("history.back(); 1");
  ASSERT_TRUE(WaitFor([] { return Run("location.pathname + location.hash") == "/plain#h"; }));
  EXPECT_EQ(state(), "object true 2");
  EXPECT_EQ(Run("String(window.__cefshimContext)"), context);
  EXPECT_EQ(g->client->Count("context_released"), released);

  auto other = [] {
    return Run("location.hostname + ' ' + document.readyState") == "other.localhost complete";
  };
  struct Step {
    const char* what;
    std::function<void()> go;
    bool bridged;
  } const steps[] = {
      {"an HTTP redirect to another host",
       [] { g->browser->GetMainFrame()->LoadURL(g->server.Url("/to-other")); }, false},
      {"back to the bridged page", [] { g->browser->GoBack(); }, true},
      {"forward to the other host", [] { g->browser->GoForward(); }, false},
      {"location.href to the bridged host",
       [] { Run("location.href = '" + g->server.Url("/plain?returned") + "'; 1"); }, true},
      {"a meta refresh to another host",
       [] { g->browser->GetMainFrame()->LoadURL(g->server.Url("/refresh-to-other")); }, false},
  };
  for (const Step& step : steps) {
    const size_t created = g->client->MainContextsCreated();
    const size_t from = g->client->events.size();
    step.go();
    if (step.bridged) {
      ASSERT_TRUE(WaitFor([&] {
        return g->client->MainContextsCreated() > created &&
               Run("location.hostname + ' ' + document.readyState") == "127.0.0.1 complete";
      })) << step.what;
      EXPECT_EQ(state(), "object true 2") << step.what;
      EXPECT_EQ(Impl()->script_host()->context_count(), 1u) << step.what;
    } else {
      ASSERT_TRUE(WaitFor(other)) << step.what;
      EXPECT_EQ(state(), "undefined false -") << step.what;
      // The bridged document's context went with it.
      EXPECT_EQ(Impl()->script_host()->context_count(), 0u) << step.what;
      for (const std::string& url : ContextsCreatedSince(from))
        EXPECT_EQ(url.find("other.localhost"), std::string::npos) << step.what;
    }
  }
}

TEST_F(BridgeTest, PopUpsGetTheObjectByTheirOwnOrigin) {
  CefRefPtr<TestClient> client = new TestClient;
  std::unique_ptr<QWidget> window;
  CefRefPtr<CefBrowser> opener = OpenOtherBrowser(client.get(), FreshUrl("/plain"), &window);
  ASSERT_TRUE(opener);
  ASSERT_TRUE(WaitFor([&] { return client->MainContextsCreated() > 0; }));
  const std::string other = "http://other.localhost:" + std::to_string(g->server.port());
  layertest::RunScript(opener,
                       "window.reports = {}; addEventListener('message', function (e) {"
                       "  reports[e.data.name] = e.data; });"
                       "window.open('/report?popup'); window.open('" +
                           other + "/report?foreign-popup'); 1");
  ASSERT_TRUE(WaitFor([&] {
    return layertest::RunScript(
               opener,
               "String(!!(reports.popup && reports['popup-push'] && reports['foreign-popup']))") ==
           "true";
  }));
  EXPECT_EQ(
      layertest::RunScript(opener,
                           "reports.popup.bridge + ' ' + reports.popup.sum + ' ' + "
                           "reports['popup-push'].t + ' ' + reports['foreign-popup'].bridge + "
                           "' ' + reports['foreign-popup'].ctx"),
      "object 5 popup undefined 0");
  std::vector<CefRefPtr<CefBrowser>> browsers = client->browsers;
  EXPECT_EQ(browsers.size(), 3u);
  for (const CefRefPtr<CefBrowser>& browser : browsers)
    browser->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(WaitFor([&] {
    return std::all_of(browsers.begin(), browsers.end(),
                       [](const CefRefPtr<CefBrowser>& b) { return !b->GetMainFrame(); });
  }));
}

}  // namespace
