// The main program's windows end to end under openbox on a private X server: the dialog
// mask over the real main window (app_window_host) with and without a compositing
// manager, the update offer driven by a loopback update service and the scripted update
// worker, and the pop-up browser windows of the real Tutorly_Vararor. Pixels are read from
// the root window; the mouse is driven with xdotool.
#include <signal.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/e2e_files.h"
#include "app/x11_windows.h"
#include "base/os/x_display.h"
#include "tests/support/bin_path.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/piped_child.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A sanitised engine start under a software renderer on a busy machine.
constexpr int kStartMs = 90000;
constexpr int kSoonMs = 30000;
// The pop-up test's steps. Its four pop-ups open at once, each with a web view that the
// GUI thread draws in software; on a busy machine a close queued behind them took 40 s.
constexpr int kPopupStepMs = 90000;

struct Rgb {
  int r, g, b;
};
// The pages' colour, and what the dialog mask makes of it: (25, 25, 25) at half opacity
// with a compositor, the page's own black mask at half opacity without one.
constexpr Rgb kPage = {200, 120, 40};
constexpr Rgb kMasked = {112, 72, 32};
constexpr Rgb kPageDimmed = {100, 60, 20};

using appe2e::Shell;

Rgb Pixel(int x, int y) {
  Display* display = plat::OpenXDisplay();
  if (!display)
    return {-1, -1, -1};
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
  if (image)
    XDestroyImage(image);
  XCloseDisplay(display);
  return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
          static_cast<int>(pixel & 0xff)};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance = 8) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Text(const Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

std::string PageHtml(const std::string& body) {
  return "<html><head><title>Lesson</title></head><body style='margin:0;background:rgb(" +
         Text(kPage) + ")'>" + body + "</body></html>";
}

// The window's geometry from the X server as "WxH+X+Y".
std::string Geometry(unsigned long window) {
  const std::string shell = Shell("xdotool getwindowgeometry --shell " + std::to_string(window));
  auto value = [&](const std::string& key) {
    const size_t at = shell.find(key + "=");
    return at == std::string::npos
               ? std::string("?")
               : shell.substr(at + key.size() + 1, shell.find('\n', at) - at - key.size() - 1);
  };
  return value("WIDTH") + "x" + value("HEIGHT") + "+" + value("X") + "+" + value("Y");
}

class WindowsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = home_.dir().MakeDir("prog");
    env_.Set("PLAT_PROGRAM_DIR", prog_);
    ASSERT_EQ(symlink(testsupport::BinPath("pagehost").c_str(), (prog_ + "/pagehost").c_str()), 0);
    ASSERT_TRUE(server_.Start());
    testsupport::Reply page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = PageHtml("");
    server_.SetReply("/lesson", page);
    events_ = home_.dir().Path("events.jsonl");
  }

  void TearDown() override {
    if (host_.pid() && host_.WaitExit(0) == -1) {
      host_.Send("close\n");
      if (host_.WaitExit(30000) == -1)
        kill(host_.pid(), SIGKILL);
    }
    if (compositor_.pid() && compositor_.WaitExit(0) == -1) {
      kill(compositor_.pid(), SIGTERM);
      compositor_.WaitExit(10000);
      testsupport::PollUntil([] { return !x11windows::CompositorRunning(); }, 10000);
    }
  }

  void WriteConfig(const std::string& url, const std::string& members = "") {
    home_.dir().WriteFile("prog/config.json",
                          "{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\",\"title\":"
                          "\"TUTORLY\",\"url\":\"" +
                              url +
                              "\",\"cache\":\"Tutorly_Vararor\",\"ignoreProxy\":true,"
                              "\"tls_insecure_host\":\"127.0.0.1\"" +
                              members + "}");
  }

  bool StartCompositor() {
    std::string path = Shell("command -v xcompmgr");
    while (!path.empty() && path.back() == '\n')
      path.pop_back();
    if (path.empty() || !compositor_.Start({path}, false))
      return false;
    return testsupport::PollUntil([] { return x11windows::CompositorRunning(); }, 10000);
  }

  bool StartHost() {
    if (!host_.Start({APP_WINDOW_HOST_PATH, "--events=" + events_}, false))
      return false;
    return WaitFor("shown", kStartMs) && WaitFor("loadEnd", kStartMs);
  }

  std::vector<QJsonObject> Find(const QString& call) const {
    return appe2e::EventsOf(events_, call);
  }
  bool WaitFor(const QString& call, int timeout_ms, size_t count = 1) const {
    return testsupport::PollUntil([&] { return Find(call).size() >= count; }, timeout_ms);
  }
  // Sends a command that answers with |call| and returns the answer.
  QJsonObject Ask(const std::string& command, const QString& call) {
    const size_t before = Find(call).size();
    EXPECT_TRUE(host_.Send(command + "\n"));
    if (!WaitFor(call, kSoonMs, before + 1))
      return QJsonObject();
    return Find(call).back();
  }
  static int I(const QJsonObject& o, const char* key) { return o[key].toInt(); }

  // The update service offers 3.4.0 (forced: the reply's "pre_download") to the page
  // config.json names; the
  // worker plays its part from a script, |download_ms| between the download's half and end.
  void PrepareUpdate(bool forced, int download_ms) {
    testsupport::Reply offer;
    offer.body =
        "{\"code\":0,\"message\":\"ok\",\"data\":{\"tip_version_name\":\"3.4.0\",\"whats_new\":"
        "\"notes\",\"force_update\":0,\"pre_download\":" +
        std::string(forced ? "1" : "0") + ",\"download_url\":\"" + server_.Url("/p.zip") +
        "\",\"md5\":\"" + std::string(32, 'a') + "\"}}";
    server_.SetReply("/check_version/v6/", offer);
    WriteConfig(server_.Url("/lesson"),
                ",\"UpdateHost\":\"" + server_.BaseUrl() + "\",\"updateinfo\":{\"aid\":\"77\"}");
    ASSERT_EQ(
        symlink(testsupport::BinPath("patchrunner").c_str(), (prog_ + "/patchrunner").c_str()), 0);
    env_.Set("PATCHRUNNER_TEST_HOST", "127.0.0.1");
    env_.Set("PATCHRUNNER_SCRIPT",
             "[{\"code\":18},"
             "{\"code\":8,\"text\":\"{\\\"total\\\":102400,\\\"now\\\":51200,\\\"speed\\\":100}\","
             "\"delay_ms\":1500},"
             "{\"code\":9,\"text\":\"{\\\"result\\\":\\\"SUCCESS\\\",\\\"msg\\\":\\\"\\\"}\","
             "\"delay_ms\":" +
                 std::to_string(download_ms) +
                 "},"
                 "{\"code\":10,\"text\":\"{\\\"step\\\":5}\"},"
                 "{\"code\":11,\"text\":\"{\\\"result\\\":\\\"SUCCESS\\\",\\\"msg\\\":\\\"\\\"}\","
                 "\"delay_ms\":1000},"
                 "{\"code\":12,\"delay_ms\":500}]");
  }

  // The host's shown window titled |title|; 0 when there is none.
  unsigned long HostWindow(const std::string& title) const {
    for (unsigned long w : x11windows::FindWindowsByTitle(title)) {
      if (x11windows::WindowPid(w) == host_.pid() &&
          Shell("xwininfo -id " + std::to_string(w)).find("IsViewable") != std::string::npos)
        return w;
    }
    return 0;
  }

  // Clicks the offer's "Update Now".
  void ClickUpdateNow() {
    const QJsonObject button = Find("offer").front();
    Shell("xdotool mousemove " + std::to_string(I(button, "x")) + " " +
          std::to_string(I(button, "y")) + " click 1");
  }

  // The update progress bar reached |value|.
  bool WaitProgress(int value) const {
    return testsupport::PollUntil(
        [&] {
          for (const QJsonObject& p : Find("progress")) {
            if (I(p, "value") >= value)
              return true;
          }
          return false;
        },
        kSoonMs);
  }

  // A point of the page area that no dialog covers (the main window is maximised).
  static constexpr int kPageX = 120, kPageY = 900;

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  testsupport::LoopbackHttpServer server_;
  testsupport::PipedChild host_;
  testsupport::PipedChild compositor_;
  std::string prog_;
  std::string events_;
};

// A restart (configuration switch, cache clear) reads its own configuration: the engine
// flags and the debugging address this run set from its configuration do not reach it,
// while what the client was started with does.
TEST_F(WindowsE2E, ARestartGetsTheEnvironmentTheClientWasStartedWith) {
  env_.Set("QTWEBENGINE_CHROMIUM_FLAGS", "--force-color-profile=srgb");
  env_.Unset("QTWEBENGINE_REMOTE_DEBUGGING");
  env_.Set("TUTORLY_RESTART_MARK", "kept");
  WriteConfig(server_.Url("/lesson"),
              ",\"remoteDebugPort\":" + std::to_string(testsupport::FreeLoopbackPort()));
  ASSERT_TRUE(StartHost());

  const std::string report = home_.dir().Path("environment");
  const std::string probe = appe2e::WriteEnvironmentProbe(home_.dir().path(), "probe", report);
  ASSERT_TRUE(host_.Send("again " + probe + " ClearCache\n"));
  ASSERT_TRUE(testsupport::PollUntil([&] { return access(report.c_str(), F_OK) == 0; }, kSoonMs));

  std::map<std::string, std::string> seen = appe2e::ReadEnvironment(report);
  EXPECT_EQ(seen.count("QTWEBENGINE_REMOTE_DEBUGGING"), 0u) << seen["QTWEBENGINE_REMOTE_DEBUGGING"];
  EXPECT_EQ(seen["QTWEBENGINE_CHROMIUM_FLAGS"], "--force-color-profile=srgb");
  EXPECT_EQ(seen["TUTORLY_RESTART_MARK"], "kept");
  EXPECT_EQ(seen["PLAT_PROGRAM_DIR"], prog_);
}

TEST_F(WindowsE2E, WithoutACompositorThePageDimsItself) {
  ASSERT_FALSE(x11windows::CompositorRunning());
  WriteConfig(server_.Url("/lesson"));
  ASSERT_TRUE(StartHost());
  ASSERT_TRUE(testsupport::PollUntil([] { return Near(Pixel(kPageX, kPageY), kPage); }, kSoonMs))
      << Text(Pixel(kPageX, kPageY));
  const QJsonObject dialog = Ask("dialog", "dialog");
  ASSERT_FALSE(dialog.isEmpty());
  EXPECT_TRUE(
      testsupport::PollUntil([] { return Near(Pixel(kPageX, kPageY), kPageDimmed); }, kSoonMs))
      << Text(Pixel(kPageX, kPageY));
  EXPECT_EQ(I(Ask("mask", "mask"), "visible"), 0);
}

TEST_F(WindowsE2E, WithACompositorTheMaskWindowDimsThePageAndFollowsTheWindow) {
  ASSERT_TRUE(StartCompositor());
  WriteConfig(server_.Url("/lesson"));
  ASSERT_TRUE(StartHost());
  ASSERT_TRUE(testsupport::PollUntil([] { return Near(Pixel(kPageX, kPageY), kPage); }, kSoonMs))
      << Text(Pixel(kPageX, kPageY));
  const QJsonObject dialog = Ask("dialog", "dialog");
  ASSERT_FALSE(dialog.isEmpty());
  EXPECT_TRUE(testsupport::PollUntil([] { return Near(Pixel(kPageX, kPageY), kMasked); }, kSoonMs))
      << Text(Pixel(kPageX, kPageY));
  // The dialog stays above the mask: its white body is not dimmed.
  const int insideX = I(dialog, "x") + 15, insideY = I(dialog, "y") + 150;
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        return Near(Pixel(insideX, insideY), {255, 255, 255});
      },
      kSoonMs))
      << Text(Pixel(insideX, insideY));

  // A move takes the mask along: it covers the page area below the 30-pixel caption and
  // inside the 1-pixel border of the restored window.
  host_.Send("move 300 200\n");
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        const QJsonObject mask = Ask("mask", "mask");
        return I(mask, "visible") == 1 && std::abs(I(mask, "x") - 301) <= 2 &&
               std::abs(I(mask, "y") - 231) <= 2;
      },
      kSoonMs));
  host_.Send("minimize\n");
  EXPECT_TRUE(
      testsupport::PollUntil([&] { return I(Ask("mask", "mask"), "visible") == 0; }, kSoonMs));
}

TEST_F(WindowsE2E, AnAcceptedOfferDownloadsInstallsAndClosesEveryWindow) {
  PrepareUpdate(false, 1500);
  ASSERT_TRUE(StartHost());
  host_.Send("update\n");
  ASSERT_TRUE(WaitFor("offer", kSoonMs));
  ClickUpdateNow();
  EXPECT_TRUE(WaitProgress(45));
  // The worker's exit request after the install closes every window: the host ends.
  EXPECT_EQ(host_.WaitExit(kSoonMs * 2), 0);
  EXPECT_EQ(Find("exit").size(), 1u);
}

// A forced update shows no way to put it off: Escape in its offer or in its progress (a
// student leaving full screen out of habit) neither dismisses it nor cancels the download.
TEST_F(WindowsE2E, EscapeNeitherDismissesAForcedOfferNorCancelsItsDownload) {
  // The download's second half takes long enough for the Escape to arrive during it.
  PrepareUpdate(true, 10000);
  ASSERT_TRUE(StartHost());
  host_.Send("update\n");
  ASSERT_TRUE(WaitFor("offer", kSoonMs));
  const unsigned long offer = HostWindow("UpdateWindow");
  ASSERT_NE(offer, 0ul);
  Shell("xdotool windowactivate --sync " + std::to_string(offer) + " key Escape");
  // The offer stays: its "Update Now" still starts the download, whose progress shows.
  ClickUpdateNow();
  ASSERT_TRUE(WaitFor("progress", kSoonMs));
  unsigned long progress = 0;
  ASSERT_TRUE(
      testsupport::PollUntil([&] { return (progress = HostWindow("Dialog")) != 0; }, kSoonMs));
  Shell("xdotool windowactivate --sync " + std::to_string(progress) + " key Escape");
  // The download goes on to its end, and the worker's exit request ends the host.
  EXPECT_TRUE(WaitProgress(90));
  EXPECT_EQ(host_.WaitExit(kSoonMs * 2), 0);
  EXPECT_EQ(Find("exit").size(), 1u);
}

// The real program, its start page opening pop-up windows through the page bridge.
class PopupE2E : public WindowsE2E {
 protected:
  void SetUp() override {
    WindowsE2E::SetUp();
    WriteConfig("test");
    const std::string dead =
        "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/gone";
    std::string opens;
    for (const auto& [id, url] :
         std::vector<std::pair<std::string, std::string>>{{"c42", server_.Url("/lesson")},
                                                          {"c43", server_.Url("/lesson")},
                                                          {"c44", server_.Url("/lesson")},
                                                          {"c45", dead}}) {
      opens += "PCBridge.App.openWindow({url: '" + url + "', extraInfo: {classId: '" + id + "'}});";
    }
    home_.dir().WriteFile("prog/h5/index.html", PageHtml("<script>" + opens + "</script>"));
  }

  unsigned long WaitWindow(const std::string& title) {
    unsigned long found = 0;
    testsupport::PollUntil(
        [&] {
          for (unsigned long w : x11windows::FindWindowsByTitle(title)) {
            if (x11windows::WindowPid(w) == program_.pid() &&
                Shell("xwininfo -id " + std::to_string(w)).find("IsViewable") !=
                    std::string::npos) {
              found = w;
              return true;
            }
          }
          return false;
        },
        kStartMs);
    return found;
  }
  bool Gone(const std::string& title) {
    for (unsigned long w : x11windows::FindWindowsByTitle(title)) {
      if (x11windows::WindowPid(w) == program_.pid() &&
          Shell("xwininfo -id " + std::to_string(w)).find("IsViewable") != std::string::npos)
        return false;
    }
    return true;
  }
  // The caption close button of a pop-up at (203, 110), 1594 wide: 16 pixels from the
  // right edge inside the 1-pixel border, in the middle of the 35-pixel caption.
  void ClickClose(unsigned long window, bool twice = false) {
    Shell("xdotool windowactivate --sync " + std::to_string(window) + " mousemove 1768 128 click " +
          (twice ? "--repeat 2 --delay 30 1" : "1"));
  }
  std::string Logs() const { return appe2e::ProgramLogs(home_.data_home()); }
  size_t Count(const std::string& needle) const {
    const std::string text = Logs();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++n;
    return n;
  }

  testsupport::PipedChild program_;
};

TEST_F(PopupE2E, PopupsOpenCloseAfterTheirBrowserAndSurviveReloadsAndQuickCloses) {
  ASSERT_TRUE(program_.Start({testsupport::BinPath("Tutorly_Vararor")}, false));
  // The page opens its four pop-ups at once, all at one place: each is shown before the first
  // click, so that none opening later lands on top of the one the click is meant for.
  for (const char* title : {"c43", "c44", "c45"})
    ASSERT_NE(WaitWindow(title), 0ul) << title;
  const unsigned long first = WaitWindow("c42");
  ASSERT_NE(first, 0ul);
  EXPECT_EQ(Geometry(first), "1594x940+203+110");

  // The close button closes the browser first; the window goes with its before-close.
  ClickClose(first);
  ASSERT_TRUE(testsupport::PollUntil(
      [&] { return Count("CefPopupBrowserWindow:close normal first time") >= 1; }, kPopupStepMs));
  // The log is written by its own thread, so the file can show "browser_destroyed_" a
  // moment after the window has gone: wait for both rather than compare two samples.
  EXPECT_TRUE(testsupport::PollUntil([&] { return Gone("c42"); }, kPopupStepMs));
  EXPECT_TRUE(
      testsupport::PollUntil([&] { return Count("browser_destroyed_") >= 1; }, kPopupStepMs));

  // The error page's reload replaces the view and keeps the window; a later close closes it.
  const unsigned long failed = WaitWindow("c45");
  ASSERT_NE(failed, 0ul);
  const size_t destroyedBefore = Count("browser_destroyed_");
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        Shell("xdotool windowactivate --sync " + std::to_string(failed) +
              " mousemove 1000 706 click 1");
        return Count("browser_destroyed_") > destroyedBefore;
      },
      kPopupStepMs));
  EXPECT_FALSE(Gone("c45"));
  ClickClose(failed);
  EXPECT_TRUE(testsupport::PollUntil([&] { return Gone("c45"); }, kPopupStepMs));

  // c44 stays open, minimised: no click or key below meant for another window reaches it.
  const unsigned long open = WaitWindow("c44");
  ASSERT_NE(open, 0ul);
  Shell("xdotool windowminimize --sync " + std::to_string(open));

  // Two quick closes do not crash.
  const unsigned long quick = WaitWindow("c43");
  ASSERT_NE(quick, 0ul);
  ClickClose(quick, true);
  EXPECT_TRUE(testsupport::PollUntil([&] { return Gone("c43"); }, kPopupStepMs));
  EXPECT_EQ(program_.WaitExit(0), -1) << "the program ended";

  // Alt+F4 on the main window with a pop-up open ends the program normally.
  unsigned long main = 0;
  for (unsigned long w : x11windows::FindWindowsByTitle("TUTORLY")) {
    if (x11windows::WindowPid(w) == program_.pid())
      main = w;
  }
  ASSERT_NE(main, 0ul);
  Shell("xdotool windowactivate --sync " + std::to_string(main) + " key alt+F4");
  EXPECT_EQ(program_.WaitExit(kPopupStepMs * 2), 0);
  EXPECT_GE(Count("CefPopupBrowserWindow:close normal first time"), 4u) << "the open pop-up too";
}

// A maximised pop-up whose page goes full screen and back is maximised again, as the main
// window is, not left at its first size.
TEST_F(PopupE2E, AMaximisedPopupIsMaximisedAgainAfterItsPagesFullScreen) {
  // A click on the page's top-left quarter asks for full screen, one on its bottom-right
  // quarter leaves it (again and again: a click that only focused the page is simply
  // repeated).
  testsupport::Reply page;
  page.headers = {{"Content-Type", "text/html"}};
  page.body = PageHtml(
      "<div id='on' style='position:absolute;left:0;top:0;width:50%;height:50%'></div>"
      "<div id='off' style='position:absolute;left:50%;top:50%;width:50%;height:50%'></div>"
      "<script>document.getElementById('on').onclick ="
      " () => document.documentElement.requestFullscreen();"
      "document.getElementById('off').onclick = () => document.exitFullscreen();"
      "fetch('/ready');</script>");
  server_.SetReply("/full", page);
  home_.dir().WriteFile("prog/h5/index.html",
                        PageHtml("<script>PCBridge.App.openWindow({url: '" + server_.Url("/full") +
                                 "', extraInfo: {classId: 'c42'}});</script>"));
  ASSERT_TRUE(program_.Start({testsupport::BinPath("Tutorly_Vararor")}, false));
  const unsigned long popup = WaitWindow("c42");
  ASSERT_NE(popup, 0ul);
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        for (const testsupport::RecordedRequest& r : server_.Requests()) {
          if (r.path == "/ready")
            return true;
        }
        return false;
      },
      kPopupStepMs));
  const auto state = [&] { return Shell("xprop -id " + std::to_string(popup) + " _NET_WM_STATE"); };
  const auto has = [&](const char* atom) { return state().find(atom) != std::string::npos; };
  appe2e::SetMaximized(popup, true);
  ASSERT_TRUE(
      testsupport::PollUntil([&] { return has("_NET_WM_STATE_MAXIMIZED_VERT"); }, kPopupStepMs))
      << state();
  // The page fills the screen below the caption.
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        Shell("xdotool mousemove 300 300 click 1");
        return testsupport::PollUntil([&] { return has("_NET_WM_STATE_FULLSCREEN"); }, 3000);
      },
      kPopupStepMs))
      << state();
  // The page leaves full screen; the window is maximised again.
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        Shell("xdotool mousemove 1500 900 click 1");
        return testsupport::PollUntil(
            [&] { return !has("_NET_WM_STATE_FULLSCREEN") && has("_NET_WM_STATE_MAXIMIZED_VERT"); },
            3000);
      },
      kPopupStepMs))
      << state();
  EXPECT_EQ(Geometry(popup), "1920x1080+0+0");
}

}  // namespace
