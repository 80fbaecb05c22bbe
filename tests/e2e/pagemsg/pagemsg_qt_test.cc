// The renderers' messages end to end: pagecore_host shows a page of the probe renderer
// (installed as pagehost) with the echo extension installed as the extension program, the
// page sends raw process messages with probe.send, and what came back is read from the page
// over the remote-debugging port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/girder/md5_hasher.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "tests/support/cdp_eval.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/nested_json.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace {

// Every message the browser sends to the page is kept as [name, arguments].
constexpr char kProbePage[] =
    "<html><head><title>probe</title><script>"
    "window.got = [];"
    "probe.onMessage(function(name, args) { got.push([name, JSON.parse(args)]); });"
    "</script></head><body>probe</body></html>";

// The separate extension process is on, so the browser starts the extension program.
constexpr char kCloudSettings[] =
    "{\"data\":{\"settings\":{\"separation_process\":{\"enable\":1},"
    "\"render_type\":{\"type\":0}}}}";

constexpr uint64_t kDownloadSize = 5 * 1024 * 1024;

// One host for the whole suite: its start-up is most of the time a scenario takes.
class PageMessagesEndToEnd : public testing::Test {
 protected:
  struct Host {
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    // The host's temporary folder: it keeps the crash user-information file there, which
    // outlives the process by design.
    testsupport::TempDirAsTmp tmp;
    testsupport::LoopbackHttpServer server;
    std::string program_dir;
    std::string cache_dir;
    int debug_port = 0;
    QProcess process;
  };

  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pagemsg_qt_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
      new QCoreApplication(argc, argv);
    host_ = new Host;
    Host& h = *host_;
    h.program_dir = h.home.dir().MakeDir("prog");
    h.env.Set("PLAT_PROGRAM_DIR", h.program_dir);
    started_ = symlink(PROBE_RENDERER_PATH, (h.program_dir + "/pagehost").c_str()) == 0 &&
               symlink(ECHO_EXTENSION_PATH, (h.program_dir + "/extension").c_str()) == 0 &&
               h.server.Start();
    if (!started_)
      return;
    const std::string page = h.home.dir().WriteFile("prog/probe.html", kProbePage);
    h.debug_port = testsupport::FreeLoopbackPort();
    h.home.dir().WriteFile(
        "prog/config.json",
        "{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\",\"remoteDebugPort\":" +
            std::to_string(h.debug_port) + ",\"cloud_setting_host\":\"" + h.server.BaseUrl() +
            "\"}");
    h.cache_dir = h.home.data_home() + "/Tutorly_Vararor";
    h.home.dir().WriteFile(".local/share/Tutorly_Vararor/cloud_settings.json", kCloudSettings);
    h.process.setProgram(PAGECORE_HOST_PATH);
    h.process.setArguments(
        {QString::fromStdString("--url=file://" + page),
         QString::fromStdString("--events=" + h.home.dir().Path("events.jsonl"))});
    h.process.setProcessChannelMode(QProcess::ForwardedChannels);
    h.process.start();
    // A bound, not a wait: on a loaded machine the engine's first start (sanitized, several
    // processes) can take tens of seconds; the poll returns as soon as the page is there.
    started_ = h.process.waitForStarted(10000) &&
               testsupport::PollUntil([] { return Eval("typeof probe") == "object"; }, 120000);
    if (!started_)
      fprintf(stderr, "probe page not reached: %s\n", Eval("typeof probe").c_str());
  }

  static void TearDownTestSuite() {
    if (host_->process.state() != QProcess::NotRunning) {
      host_->process.kill();
      host_->process.waitForFinished(10000);
    }
    delete host_;
    host_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(started_) << "the host did not show the probe page"; }

  static std::string Eval(const std::string& expression) {
    testsupport::CdpResult result =
        testsupport::CdpEvaluate(host_->debug_port, expression, "probe.html", 5000);
    return result.ok ? result.value : "error: " + result.error;
  }

  // Sends one message from the page; true when the probe took it.
  static bool PageSends(const std::string& name, const std::string& args_json) {
    return Eval("probe.send(" + QuotedJs(name) + ", " + QuotedJs(args_json) + ")") == "true";
  }

  // The arguments (compact JSON) of the first message the page has heard that |filter| (a
  // script function of name and arguments) accepts, waiting up to |timeout_ms|; empty when
  // none came.
  static std::string HeardWhere(const std::string& filter, int timeout_ms) {
    std::string found;
    testsupport::PollUntil(
        [&] {
          found = Eval("(function(){var f = " + filter +
                       "; var m = got.filter(function(e){return f(e[0], e[1]);});"
                       " return m.length ? JSON.stringify(m[0][1]) : '';})()");
          return !found.empty() && found.rfind("error:", 0) != 0;
        },
        timeout_ms);
    return found.rfind("error:", 0) == 0 ? std::string() : found;
  }
  static std::string Heard(const std::string& name, int timeout_ms = 20000) {
    return HeardWhere("function(n){return n === " + QuotedJs(name) + ";}", timeout_ms);
  }

  static std::string QuotedJs(const std::string& text) {
    return QJsonDocument(QJsonArray{QString::fromStdString(text)})
        .toJson(QJsonDocument::Compact)
        .mid(1)
        .chopped(1)
        .toStdString();
  }

  static Host* host_;
  static bool started_;
};

PageMessagesEndToEnd::Host* PageMessagesEndToEnd::host_ = nullptr;
bool PageMessagesEndToEnd::started_ = false;

TEST_F(PageMessagesEndToEnd, ACookieSetForTheLoopbackUrlReadsBack) {
  const std::string url = host_->server.Url("/");
  ASSERT_TRUE(PageSends("msg_set_cookie", "[\"" + url + "\",\"sid\",\"v\",1900000000]"));
  EXPECT_EQ(Heard("msg_set_cookie"), "[]");
  ASSERT_TRUE(PageSends("msg_get_all_cookies", "[\"" + url + "\"]"));
  EXPECT_EQ(Heard("msg_get_all_cookies"), "[{\"sid\":[\"v\",1900000000]}]");
}

TEST_F(PageMessagesEndToEnd, ADownloadWithItsMd5EndsInPlace) {
  testsupport::Reply file;
  file.generated_size = kDownloadSize;
  file.headers = {{"Content-Type", "application/zip"}};
  host_->server.SetReply("/pack.zip", file);
  std::string body(kDownloadSize, '\0');
  for (uint64_t i = 0; i < kDownloadSize; ++i)
    body[i] = testsupport::PatternByte(i);
  Md5Hasher hasher;
  hasher.Update(body.data(), body.size());
  const std::string md5 = hasher.HexDigest();

  const std::string url = host_->server.Url("/pack.zip");
  ASSERT_TRUE(PageSends("msg_download_file", "[\"" + url + "\",\"hw/1/a.zip\",\"" + md5 + "\",0]"));
  const std::string final_path = host_->cache_dir + "/download/hw/1/a.zip";
  // The final message is the one whose second item is false.
  const std::string last = HeardWhere(
      "function(n, a){return n === 'msg_download_file_progress' && a[1] === false;}", 60000);
  EXPECT_EQ(last, "[\"" + url + "\",false,0,\"" + final_path + "\"]");
  EXPECT_EQ(util::GetFileMd5(util::AnsiToWide(final_path)), md5);
  EXPECT_FALSE(util::PathExists(util::AnsiToWide(final_path + ".downloading")));
}

TEST_F(PageMessagesEndToEnd, AnExtensionCallComesBackThroughTheEchoExtension) {
  ASSERT_TRUE(PageSends("msg_extension_call_method", "[7,\"vela\",\"echo\",\"{\\\"x\\\":1}\"]"));
  const std::string reply = Heard("msg_extension_call_method", 30000);
  ASSERT_FALSE(reply.empty());
  const QJsonArray args = QJsonDocument::fromJson(QByteArray::fromStdString(reply)).array();
  ASSERT_EQ(args.size(), 3) << reply;
  EXPECT_EQ(args[0].toInt(), 7);
  EXPECT_EQ(args[1].toInt(), 0);
  EXPECT_NE(args[2].toString().toStdString().find("\"x\""), std::string::npos) << reply;
}

TEST_F(PageMessagesEndToEnd, AScreenCaptureReturnsTheHostsText) {
  ASSERT_TRUE(PageSends("msg_capture_screen", "[]"));
  EXPECT_EQ(Heard("msg_capture_screen"), "[\"{}\"]");
}

// Odd requests through the real engine, its cookie store, download hook and the extension
// channel: the browser keeps running and still answers ordinary requests. Messages that make
// the host navigate, close or move its window are left to the unit tests on the fakes.
TEST_F(PageMessagesEndToEnd, OddRequestsLeaveTheBrowserServing) {
  const std::string nested_text = QuotedJs(testsupport::NestedArrays(5000));
  // Longer than every limit of the handlers, within what one page call of the probe carries.
  const std::string long_text = QuotedJs(std::string(64 * 1024, 'x'));
  static const char kOdd[] = "a\0b\n\r;\"'../../x%s\xff";
  const std::string odd = QuotedJs(std::string(kOdd, sizeof(kOdd) - 1));
  const std::string url = QuotedJs(host_->server.Url("/odd"));
  const struct {
    const char* name;
    std::string args;
  } requests[] = {
      {"msg_extension_call_method", "[11,\"vela\",\"echo\"," + nested_text + "]"},
      {"msg_extension_call_method", "[12,\"vela\",\"echo\"," + long_text + "]"},
      {"msg_extension_call_method", "[-1," + odd + "," + odd + ",{\"a\":[]}]"},
      {"msg_extension_call_method", "[]"},
      {"msg_set_cookie", "[" + url + "," + odd + "," + odd + ",-1,-5]"},
      {"msg_set_cookie", "[" + url + ",\"big\"," + long_text + ",2147483647]"},
      {"msg_set_cookie", "[\"https://\",\"n\",\"v\"]"},
      {"msg_set_cookie", "[1e300,null,true,1e300]"},
      {"msg_get_all_cookies", "[\"\"]"},
      {"msg_get_all_cookies", "[" + long_text + "]"},
      {"msg_get_all_cookies", "[\"not a url\",-1]"},
      {"msg_clear_cookie", "[\"https://\"," + odd + "]"},
      {"msg_logoutGoogleAccount", "[7]"},
      {"msg_download_file", "[\"\",\"\",\"\",0]"},
      {"msg_download_file", "[\"not a url\",\"../x\",\"\",-1]"},
      {"msg_download_file", "[" + url + ",\"a/../../b\",\"\",0]"},
      {"msg_download_file", "[" + long_text + ",null,null,1e300]"},
      {"msg_download_cancel", "[" + odd + "]"},
      {"msg_capture_wnd", "[" + odd + ",-1,1e300,null,-3]"},
      {"msg_log_to_file", "[" + long_text + "]"},
      {"msg_setUID", "[" + odd + "]"},
      {"msg_setTitle", "[" + long_text + "]"},
      {"msg_open_class_v2", "[" + odd + "]"},
      {"msg_set_win_size", "[-1,1e300]"},
  };
  for (const auto& r : requests)
    EXPECT_TRUE(PageSends(r.name, r.args)) << r.name << " " << r.args.substr(0, 80);

  // The nested argument text travels as text and comes back from the echo.
  const std::string nested_reply =
      HeardWhere("function(n, a){return n === 'msg_extension_call_method' && a[0] === 11;}", 30000);
  ASSERT_FALSE(nested_reply.empty());
  EXPECT_NE(nested_reply.find("[[[["), std::string::npos);

  // Argument text as deep as the exchanged documents may be still gets its answer.
  for (int depth : {254, 255, 256}) {
    const std::string args = QuotedJs(testsupport::NestedArrays(static_cast<size_t>(depth)));
    const std::string id = std::to_string(1000 + depth);
    ASSERT_TRUE(
        PageSends("msg_extension_call_method", "[" + id + ",\"vela\",\"echo\"," + args + "]"));
    EXPECT_FALSE(HeardWhere("function(n, a){return n === 'msg_extension_call_method' && a[0] === " +
                                id + ";}",
                            30000)
                     .empty())
        << depth;
  }

  EXPECT_EQ(host_->process.state(), QProcess::Running);
  ASSERT_TRUE(PageSends("msg_extension_call_method", "[13,\"vela\",\"echo\",\"{}\"]"));
  EXPECT_FALSE(
      HeardWhere("function(n, a){return n === 'msg_extension_call_method' && a[0] === 13;}", 30000)
          .empty());
  const std::string after = QuotedJs(host_->server.Url("/after"));
  ASSERT_TRUE(PageSends("msg_set_cookie", "[" + after + ",\"later\",\"w\",1900000000]"));
  ASSERT_TRUE(PageSends("msg_get_all_cookies", "[" + after + ",77]"));
  EXPECT_NE(HeardWhere("function(n, a){return n === 'msg_get_all_cookies' && a[1] === 77;}", 20000)
                .find("\"later\":[\"w\",1900000000]"),
            std::string::npos);
}

}  // namespace
