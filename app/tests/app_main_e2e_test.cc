// The real Tutorly_Vararor under openbox on a private X server (with-x11.sh): start-up with
// the bundled start page, the one-instance rule, the cache-clearing start, the crash mark,
// the system close, the end on SIGTERM, the configuration switcher and full screen. Each
// scenario runs in a HOME and program folder of its own (the defaults of the build's
// program folder, a remote debugging port, the real pagehost).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "app/tests/e2e_files.h"
#include "app/x11_windows.h"
#include "base/os/named_lock.h"
#include "base/os/process_list.h"
#include "base/os/x_display.h"
#include "tests/support/cdp_eval.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/piped_child.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_server.h"

// Xlib last: its macros (Bool, None, Status) clash with Qt's and gtest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kStartMs = 60000;  // a sanitised start under a software renderer is slow
// A killed process ends once the kernel has freed its memory: seconds for a sanitised one on
// a busy machine.
constexpr int kKilledEndMs = 30000;
// The running instance activates its window when a second start asks it to: its GUI thread may
// still be loading the start page, sanitised and under a software renderer.
constexpr int kActivateMs = 30000;

std::string BinDir() {
  return TUTORLY_BIN;
}

using appe2e::Shell;

std::string Hex(unsigned long window) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%lx", window);
  return text;
}

std::string WmState(unsigned long window) {
  return Shell("xprop -id " + Hex(window) + " _NET_WM_STATE 2>/dev/null");
}

// The screen's colour at a point, 0xRRGGBB.
unsigned long Pixel(int x, int y) {
  Display* display = plat::OpenXDisplay();
  if (!display)
    return ~0ul;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : ~0ul;
  if (image)
    XDestroyImage(image);
  XCloseDisplay(display);
  return pixel;
}

// A window's position on the root window and its size.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The window's geometry; all 0 when the window has gone (a client that ended fails the check
// that reads it, instead of Xlib ending this program).
Geometry WindowGeometry(unsigned long window) {
  Geometry g;
  Display* display = plat::OpenXDisplay();
  if (!display)
    return g;
  const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) &&
      XTranslateCoordinates(display, window, root, 0, 0, &g.x, &g.y, &child)) {
    g.width = static_cast<int>(width);
    g.height = static_cast<int>(height);
  }
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return g;
}

// The private X server's screen set to another resolution (xrandr, with a mode made for it),
// as a user changes it while the client runs; the screen's own 1920x1080 comes back with
// the guard's end.
class ScreenResolution {
 public:
  ScreenResolution(int width, int height) {
    output_ = Shell("xrandr | awk '/ connected/ { print $1; exit }'");
    output_.erase(output_.find_last_not_of("\n") + 1);
    const std::string mode = std::to_string(width) + "x" + std::to_string(height) + "_test";
    // A mode of 60 Hz timings; Xvfb takes any.
    const std::string timings = std::to_string(width) + " " + std::to_string(width + 16) + " " +
                                std::to_string(width + 112) + " " + std::to_string(width + 160) +
                                " " + std::to_string(height) + " " + std::to_string(height + 10) +
                                " " + std::to_string(height + 12) + " " +
                                std::to_string(height + 45);
    Shell("xrandr --newmode " + mode + " 25.175 " + timings + " 2>&1");
    Shell("xrandr --addmode " + output_ + " " + mode + " 2>&1");
    Shell("xrandr --output " + output_ + " --mode " + mode + " 2>&1");
    set_ = Shell("xrandr | awk '/ connected/ { print $3; exit }'")
               .find(std::to_string(width) + "x" + std::to_string(height) + "+") == 0;
  }
  ~ScreenResolution() { Shell("xrandr --output " + output_ + " --mode 1920x1080 2>&1"); }
  bool set() const { return set_; }

 private:
  std::string output_;
  bool set_ = false;
};

pid_t ParentOf(pid_t pid) {
  const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  int parent = 0;
  if (end != std::string::npos)
    std::sscanf(stat.c_str() + end + 1, " %*c %d", &parent);
  return parent;
}

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

class MainProgramE2E : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "app_main_e2e_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
      new QCoreApplication(argc, argv);
  }

  // The program folder's name below the test home.
  virtual std::string ProgramFolderName() const { return "prog"; }

  void SetUp() override {
    const std::string prog = ProgramFolderName() + "/";
    prog_ = home_.dir().MakeDir(ProgramFolderName());
    env_.Set("PLAT_PROGRAM_DIR", prog_);
    port_ = testsupport::FreeLoopbackPort();
    std::string config = testsupport::ReadFile(BinDir() + "/config.json");
    ASSERT_FALSE(config.empty());
    config.replace(config.find('{'), 1, "{\"remoteDebugPort\": " + std::to_string(port_) + ",");
    home_.dir().WriteFile(prog + "config.json", config);
    home_.dir().WriteFile(prog + "crash_reporter.cfg",
                          testsupport::ReadFile(BinDir() + "/crash_reporter.cfg"));
    home_.dir().WriteFile(prog + "h5/index.html",
                          testsupport::ReadFile(BinDir() + "/h5/index.html"));
    for (const char* env : {"stg", "online"}) {
      for (const char* file : {"config.json", "crash_reporter.cfg"}) {
        const std::string relative = std::string("config/") + env + "/" + file;
        home_.dir().WriteFile(prog + relative, testsupport::ReadFile(BinDir() + "/" + relative));
      }
    }
    ASSERT_EQ(symlink((BinDir() + "/pagehost").c_str(), (prog_ + "/pagehost").c_str()), 0);
  }

  void TearDown() override {
    // Whatever of this scenario is still running ends here: instances started by an
    // instance, and the browser children of a killed one.
    for (pid_t pid : Processes(""))
      kill(pid, SIGKILL);
  }

  // The running processes (named |name|, any when empty) of this scenario's program folder.
  std::vector<pid_t> Processes(const std::string& name) const {
    std::vector<pid_t> found;
    const std::string mark = "PLAT_PROGRAM_DIR=" + prog_ + '\0';
    for (const plat::ProcessEntry& p : plat::ListProcesses()) {
      if ((name.empty() || p.name == name) &&
          testsupport::ReadFile("/proc/" + std::to_string(p.pid) + "/environ").find(mark) !=
              std::string::npos) {
        found.push_back(p.pid);
      }
    }
    return found;
  }

  // The instances started with the argument |argument|, once there is one (within 10 s); a
  // copy forked by one of them for a moment (before it starts a child program) is not
  // another instance.
  std::vector<pid_t> RestartedInstances(const std::string& argument) const {
    std::vector<pid_t> restarted;
    testsupport::PollUntil(
        [&] {
          restarted = InstancesNow(argument);
          return !restarted.empty();
        },
        10000);
    return restarted;
  }

  // The instances started with the argument |argument| that run now.
  std::vector<pid_t> InstancesNow(const std::string& argument) const {
    std::vector<pid_t> all;
    for (pid_t pid : Processes("Tutorly_Vararor")) {
      if (plat::ReadProcessCommandLine(pid).find(" " + argument) != std::string::npos)
        all.push_back(pid);
    }
    std::vector<pid_t> instances;
    for (pid_t pid : all) {
      if (std::find(all.begin(), all.end(), ParentOf(pid)) == all.end())
        instances.push_back(pid);
    }
    return instances;
  }

  std::unique_ptr<testsupport::PipedChild> Start(const std::vector<std::string>& args = {}) {
    auto child = std::make_unique<testsupport::PipedChild>();
    std::vector<std::string> argv = {BinDir() + "/Tutorly_Vararor"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(child->Start(argv, false));
    return child;
  }

  // The main window of process |pid| once it is shown maximised; 0 when it never is.
  unsigned long WaitWindow(pid_t pid, int timeout_ms = kStartMs) {
    unsigned long found = 0;
    testsupport::PollUntil(
        [&] {
          for (unsigned long w : x11windows::FindWindowsByTitle("TUTORLY")) {
            if (x11windows::WindowPid(w) == pid &&
                WmState(w).find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos) {
              found = w;
              return true;
            }
          }
          return false;
        },
        timeout_ms);
    return found;
  }

  // Starts the program (into |client|) and waits for its window showing the start page; the
  // window, 0 when it never shows.
  unsigned long StartAtStartPage(std::unique_ptr<testsupport::PipedChild>* client) {
    *client = Start();
    const unsigned long window = WaitWindow((*client)->pid());
    return window && WaitStartPage() ? window : 0;
  }

  // The start page has loaded and shows (the cover over a new page has gone).
  bool WaitStartPage(int timeout_ms = kStartMs) {
    return WaitStartPageLoaded(timeout_ms) &&
           testsupport::PollUntil(
               [] { return Pixel(960, 60) == 0x005ba3 && Pixel(960, 600) == 0xffffff; }, 15000);
  }

  bool WaitStartPageLoaded(int timeout_ms) {
    return testsupport::PollUntil(
        [&] {
          testsupport::CdpResult r =
              testsupport::CdpEvaluate(port_,
                                       "document.readyState == 'complete' && "
                                       "!!document.querySelector('[data-tutorly-start-page]')",
                                       "index.html", 2000);
          return r.ok && r.value == "true";
        },
        timeout_ms);
  }

  // Alt+F4 to the window, as a user closes it.
  void AltF4(unsigned long window) {
    Shell("xdotool windowactivate --sync " + std::to_string(window) + " key alt+F4");
  }

  std::string Logs() const { return appe2e::ProgramLogs(home_.data_home()); }

  // Ctrl+Shift+Alt+C in the page of |window|: the configuration switcher of process |pid|
  // (a modal dialog); 0 when it never shows.
  unsigned long OpenSwitcher(pid_t pid, unsigned long window) {
    unsigned long dialog = 0;
    for (int attempt = 0; attempt < 3 && !dialog; ++attempt) {
      // A click in the page gives it the keyboard; the page's key-down reaches the window.
      Shell("xdotool mousemove --window " + std::to_string(window) + " 960 600 click 1");
      Shell("xdotool key --clearmodifiers ctrl+shift+alt+c");
      testsupport::PollUntil(
          [&] {
            for (unsigned long w : x11windows::FindWindowsByTitle("切换配置")) {
              if (x11windows::WindowPid(w) == pid)
                dialog = w;
            }
            return dialog != 0;
          },
          10000);
    }
    return dialog;
  }

  // The entries of $XDG_RUNTIME_DIR whose names start with |prefix|.
  std::vector<std::string> RuntimeFolders(const std::string& prefix) const {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(home_.runtime_dir(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, prefix.size(), prefix) == 0)
        found.push_back(name);
    }
    return found;
  }

  // Sets the window's title (both its names), as the program would.
  void SetTitle(unsigned long window, const std::string& title) {
    Shell("xprop -id " + Hex(window) + " -f _NET_WM_NAME 8u -set _NET_WM_NAME '" + title + "'");
    Shell("xprop -id " + Hex(window) + " -f WM_NAME 8s -set WM_NAME '" + title + "'");
  }

  // Starts the stand-in lock holder (instance_lock_stub.cc) and waits until it holds the
  // instance lock.
  bool StartLockStub(testsupport::PipedChild* stub) {
    std::string out;
    return stub->Start({LOCK_STUB_PATH}, true) &&
           testsupport::PollUntil(
               [&] {
                 stub->ReadStdout(&out, 50);
                 return out.find("locked") != std::string::npos;
               },
               5000);
  }

  // Waits until the start |start| either reports that it waits for the lock's holder
  // (true) or has ended (false, its exit code in *ended).
  bool WaitForInstanceWait(testsupport::PipedChild* start, int* ended) {
    *ended = -1;
    return testsupport::PollUntil(
               [&] {
                 *ended = start->WaitExit(0);
                 return *ended != -1 ||
                        Logs().find("qos event_id=app_instance_wait") != std::string::npos;
               },
               kStartMs) &&
           *ended == -1;
  }

  // Clicks the start page's full-screen button in |window| (the page starts below the
  // window's 1-pixel border and its 30-pixel caption); false when the page cannot say where.
  bool ClickFullScreenButton(unsigned long window) {
    testsupport::CdpResult rect = testsupport::CdpEvaluate(
        port_,
        "(() => { const r = document.getElementById('fullscreen').getBoundingClientRect();"
        " return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2); })()",
        "index.html");
    int x = 0, y = 0;
    if (!rect.ok || std::sscanf(rect.value.c_str(), "%d %d", &x, &y) != 2)
      return false;
    const Geometry at = WindowGeometry(window);
    Shell("xdotool mousemove " + std::to_string(at.x + x + 1) + " " +
          std::to_string(at.y + y + 31) + " click 1");
    return true;
  }

  // Clicks the page's full-screen button until the window manager shows the window full
  // screen, as a user clicks again when a click did nothing: a click right after the page
  // left full screen can miss while the page and the window settle. Each try reads the
  // button's place again.
  bool EnterFullScreenByButton(unsigned long window) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (ClickFullScreenButton(window) &&
          WaitState(window, "_NET_WM_STATE_FULLSCREEN", true, 5000))
        return true;
    }
    return false;
  }

  // Waits until the window manager's state of |window| holds |atom| (or no longer does).
  bool WaitState(unsigned long window,
                 const std::string& atom,
                 bool present,
                 int timeout_ms = 15000) {
    return testsupport::PollUntil(
        [&] { return (WmState(window).find(atom) != std::string::npos) == present; }, timeout_ms);
  }

  // The page's document holds a fullscreen element ("true"/"false").
  std::string PageFullScreen() {
    return testsupport::CdpEvaluate(port_, "String(!!document.fullscreenElement)", "index.html")
        .value;
  }

  // Escape in the full-screen page until |left| holds. The window manager refocuses the
  // window around state changes, racing the page's focus: a click on the page (away from
  // the button) before the key, and another try when the key went to the window.
  bool EscapeUntil(const std::function<bool()>& left) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Shell("xdotool mousemove 960 900 click 1");
      Shell("xdotool key Escape");
      if (testsupport::PollUntil(left, 5000))
        return true;
    }
    return false;
  }

  std::string Cache() const { return home_.data_home() + "/Tutorly_Vararor"; }
  std::string UserConfig() const { return testsupport::ReadFile(Cache() + "/config.json"); }

  testsupport::TempHome home_;
  testsupport::ScopedEnv env_;
  std::string prog_;
  int port_ = 0;
};

TEST_F(MainProgramE2E, NormalStartShowsTheStartPageAndAltF4EndsInOrder) {
  auto client = Start();
  const unsigned long window = WaitWindow(client->pid());
  ASSERT_NE(window, 0ul);
  ASSERT_TRUE(WaitStartPage());
  EXPECT_NE(UserConfig().find("\"starttime\""), std::string::npos);
  // The caption is the client's own (white), the page's blue banner right below it.
  EXPECT_TRUE(testsupport::PollUntil([] { return Pixel(960, 60) == 0x005ba3; }, 10000))
      << std::hex << Pixel(960, 60);
  EXPECT_EQ(Pixel(960, 15), 0xffffffu);

  AltF4(window);
  EXPECT_EQ(client->WaitExit(30000), 0);
  const std::string logs = Logs();
  const size_t close = logs.find("msg=app_syscommand_close");
  ASSERT_NE(close, std::string::npos) << logs;
  EXPECT_NE(logs.find("MainWindow:quitMessageLoop", close), std::string::npos);
  EXPECT_EQ(UserConfig().find("\"starttime\""), std::string::npos) << UserConfig();
}

// SIGTERM (a session's end, kill) closes the window as Alt+F4 does: the log is complete, the
// start mark is cleared, the engine's runtime folder is gone, and a later signal starts no
// second close.
TEST_F(MainProgramE2E, SigtermEndsInOrderAsTheWindowsClose) {
  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtStartPage(&client);
  ASSERT_NE(window, 0ul);
  ASSERT_NE(UserConfig().find("\"starttime\""), std::string::npos);
  ASSERT_FALSE(RuntimeFolders("cefshim-").empty());

  const pid_t pid = client->pid();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // The window goes first (its close hides it); a signal meanwhile changes nothing. The
  // process is not reaped before WaitExit, so |pid| stays this one's.
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        return Shell("xwininfo -id " + Hex(window) + " 2>&1").find("IsViewable") ==
                   std::string::npos ||
               stat.find(") Z") != std::string::npos;
      },
      30000));
  kill(pid, SIGINT);
  EXPECT_EQ(client->WaitExit(30000), 0);
  EXPECT_EQ(UserConfig().find("\"starttime\""), std::string::npos) << UserConfig();
  EXPECT_TRUE(RuntimeFolders("cefshim-").empty());
  const std::string logs = Logs();
  const std::string request = "qos event_id=app_signal_close, msg=SIGTERM";
  const size_t signal = logs.find(request);
  ASSERT_NE(signal, std::string::npos) << logs;
  EXPECT_EQ(logs.find("app_signal_close", signal + request.size()), std::string::npos) << logs;
  EXPECT_NE(logs.find("MainWindow:close normal first time", signal), std::string::npos);
  EXPECT_NE(logs.find("MainWindow:quitMessageLoop", signal), std::string::npos);

  // The next start finds no trace of an abnormal end.
  auto next = Start();
  const unsigned long again = WaitWindow(next->pid());
  ASSERT_NE(again, 0ul);
  AltF4(again);
  EXPECT_EQ(next->WaitExit(30000), 0);
  EXPECT_EQ(Logs().find("app_last_start"), std::string::npos) << Logs();
}

// A modal dialog open at the signal closes unapplied and does not hold the end up.
TEST_F(MainProgramE2E, SigtermWithTheModalSwitcherOpenEndsWithoutApplyingIt) {
  const std::string config = testsupport::ReadFile(prog_ + "/config.json");
  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtStartPage(&client);
  ASSERT_NE(window, 0ul);
  ASSERT_NE(OpenSwitcher(client->pid(), window), 0ul);

  ASSERT_EQ(kill(client->pid(), SIGTERM), 0);
  EXPECT_EQ(client->WaitExit(30000), 0);
  const std::string logs = Logs();
  EXPECT_NE(logs.find("MainWindow:quitMessageLoop"), std::string::npos) << logs;
  EXPECT_EQ(UserConfig().find("\"starttime\""), std::string::npos) << UserConfig();
  EXPECT_EQ(testsupport::ReadFile(prog_ + "/config.json"), config);
  EXPECT_TRUE(Processes("Tutorly_Vararor").empty());
}

TEST_F(MainProgramE2E, ASecondStartActivatesTheFirstAndEnds) {
  auto first = Start();
  const unsigned long window = WaitWindow(first->pid());
  ASSERT_NE(window, 0ul);
  Shell("xdotool windowminimize --sync " + std::to_string(window));
  ASSERT_NE(WmState(window).find("_NET_WM_STATE_HIDDEN"), std::string::npos);

  auto second = Start();
  EXPECT_EQ(second->WaitExit(kStartMs), 0);
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        return x11windows::ActiveWindow() == window &&
               WmState(window).find("_NET_WM_STATE_HIDDEN") == std::string::npos;
      },
      kActivateMs))
      << WmState(window);
  EXPECT_EQ(first->WaitExit(0), -1);  // still running
  // The running instance's start mark is not a run that failed to end.
  EXPECT_EQ(Logs().find("app_last_start"), std::string::npos) << Logs();
}

TEST_F(MainProgramE2E, IgnoreMutexStartsASecondInstance) {
  auto first = Start();
  ASSERT_NE(WaitWindow(first->pid()), 0ul);
  auto second = Start({"IgnoreMutex"});
  EXPECT_NE(WaitWindow(second->pid()), 0ul);
  EXPECT_EQ(first->WaitExit(0), -1);
}

TEST_F(MainProgramE2E, AfterAKillTheNextStartReportsTheLastStart) {
  auto first = Start();
  ASSERT_NE(WaitWindow(first->pid()), 0ul);
  ASSERT_TRUE(testsupport::PollUntil(
      [&] { return UserConfig().find("\"starttime\"") != std::string::npos; }, 10000));
  kill(first->pid(), SIGKILL);
  EXPECT_EQ(first->WaitExit(kKilledEndMs), 128 + SIGKILL);
  EXPECT_EQ(Logs().find("app_last_start"), std::string::npos);

  auto second = Start();
  const unsigned long window = WaitWindow(second->pid());
  ASSERT_NE(window, 0ul);
  AltF4(window);
  EXPECT_EQ(second->WaitExit(30000), 0);
  EXPECT_TRUE(std::regex_search(
      Logs(), std::regex("qos event_id=app_last_start, msg=at [0-9]{8}_[0-9]{6}_[0-9]{3}")))
      << Logs();
}

TEST_F(MainProgramE2E, ARendererStartEndsPromptly) {
  auto renderer = Start({"--type=renderer"});
  EXPECT_NE(renderer->WaitExit(kStartMs), -1);
  EXPECT_TRUE(x11windows::FindWindowsByTitle("TUTORLY").empty());
}

TEST_F(MainProgramE2E, CtrlShiftAltCSwitchesTheConfigurationAndRestarts) {
  // The "online" environment differs from the configuration in use, so the copy shows.
  std::string online = testsupport::ReadFile(prog_ + "/config.json");
  online.replace(online.find('{'), 1, "{\"switched\": \"online\",");
  home_.dir().WriteFile("prog/config/online/config.json", online);
  home_.dir().WriteFile("prog/config/online/crash_reporter.cfg", "ServerURL=\n# online\n");

  auto client = Start();
  const unsigned long window = WaitWindow(client->pid());
  ASSERT_NE(window, 0ul);
  ASSERT_TRUE(WaitStartPage());
  const unsigned long dialog = OpenSwitcher(client->pid(), window);
  ASSERT_NE(dialog, 0ul);
  // "online" is preselected for the bundled start page; the button sits at 140,200 112x32.
  Shell("xdotool windowactivate --sync " + std::to_string(dialog) + " mousemove --window " +
        std::to_string(dialog) + " 196 216 click 1");
  EXPECT_EQ(client->WaitExit(30000), 0) << Logs();
  EXPECT_EQ(testsupport::ReadFile(prog_ + "/config.json"), online);
  EXPECT_EQ(testsupport::ReadFile(prog_ + "/crash_reporter.cfg"), "ServerURL=\n# online\n");
  const std::vector<pid_t> restarted = RestartedInstances("IgnoreMutex");
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_NE(WaitWindow(restarted[0]), 0ul);
}

// An address a page opens goes to the desktop's opener with the environment the client was
// started with: the engine flags, the debugging address and the software-drawing switches
// the client set for itself do not reach the user's browser.
TEST_F(MainProgramE2E, TheDesktopOpenerGetsTheEnvironmentTheClientWasStartedWith) {
  testsupport::TempDir bin;
  const std::string report = bin.Path("environment");
  appe2e::WriteEnvironmentProbe(bin.path(), "xdg-open", report);
  const char* path = getenv("PATH");
  env_.Set("PATH", bin.path() + ":" + (path ? path : "/usr/bin:/bin"));
  env_.Set("QTWEBENGINE_CHROMIUM_FLAGS", "--force-color-profile=srgb");
  for (const char* name :
       {"QTWEBENGINE_REMOTE_DEBUGGING", "LIBGL_ALWAYS_SOFTWARE", "QSG_ANTIALIASING_METHOD"})
    env_.Unset(name);
  std::unique_ptr<testsupport::PipedChild> client;
  ASSERT_NE(StartAtStartPage(&client), 0u);

  const testsupport::CdpResult asked = testsupport::CdpEvaluate(
      port_, "PCBridge.App.openBrowser('http://127.0.0.1:9/lesson'), 'asked'", "index.html");
  ASSERT_TRUE(asked.ok) << asked.error;
  ASSERT_TRUE(testsupport::PollUntil([&] { return access(report.c_str(), F_OK) == 0; }, 30000));

  std::map<std::string, std::string> seen = appe2e::ReadEnvironment(report);
  for (const char* name :
       {"QTWEBENGINE_REMOTE_DEBUGGING", "LIBGL_ALWAYS_SOFTWARE", "QSG_ANTIALIASING_METHOD"})
    EXPECT_EQ(seen.count(name), 0u) << name << "=" << seen[name];
  EXPECT_EQ(seen["QTWEBENGINE_CHROMIUM_FLAGS"], "--force-color-profile=srgb");
  EXPECT_EQ(seen["PLAT_PROGRAM_DIR"], prog_);
}

TEST_F(MainProgramE2E, FullScreenFromThePageKeepsAboveWithoutCaptionAndEscapeReturns) {
  auto client = Start();
  const unsigned long window = WaitWindow(client->pid());
  ASSERT_NE(window, 0ul);
  ASSERT_TRUE(WaitStartPage());
  testsupport::CdpResult rect = testsupport::CdpEvaluate(
      port_,
      "(() => { const r = document.getElementById('fullscreen').getBoundingClientRect();"
      " return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2); })()",
      "index.html");
  ASSERT_TRUE(rect.ok) << rect.error;
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(rect.value.c_str(), "%d %d", &x, &y), 2);
  // The page starts below the 1-pixel border and the 30-pixel caption.
  Shell("xdotool mousemove " + std::to_string(x + 1) + " " + std::to_string(y + 31) + " click 1");
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        const std::string state = WmState(window);
        return state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos &&
               state.find("_NET_WM_STATE_ABOVE") != std::string::npos;
      },
      15000))
      << WmState(window);
  // No caption: the page's banner reaches the top of the screen.
  EXPECT_TRUE(testsupport::PollUntil([] { return Pixel(960, 5) == 0x005ba3; }, 10000))
      << std::hex << Pixel(960, 5);

  // Escape in the page leaves full screen. The window manager refocuses the window around
  // state changes, racing the page's focus: a click on the page (away from the button)
  // before the key, and another try when the key went to the window, as a user would.
  const auto normal = [&] {
    const std::string state = WmState(window);
    return state.find("_NET_WM_STATE_FULLSCREEN") == std::string::npos &&
           state.find("_NET_WM_STATE_ABOVE") == std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
  };
  bool left = false;
  for (int attempt = 0; attempt < 3 && !left; ++attempt) {
    Shell("xdotool mousemove 960 900 click 1");
    Shell("xdotool key Escape");
    left = testsupport::PollUntil(normal, 5000);
  }
  EXPECT_TRUE(left) << WmState(window);
  EXPECT_TRUE(testsupport::PollUntil([] { return Pixel(960, 15) == 0xffffff; }, 10000));
}

// Escape ends the page's own full screen with the window's, so the page's button works again.
TEST_F(MainProgramE2E, AfterEscapeThePageIsOutOfFullScreenAndCanEnterItAgain) {
  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtStartPage(&client);
  ASSERT_NE(window, 0ul);
  const auto fullScreen = [&] {
    return WmState(window).find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
  };
  ASSERT_TRUE(EnterFullScreenByButton(window)) << WmState(window);
  ASSERT_EQ(PageFullScreen(), "true");

  ASSERT_TRUE(EscapeUntil([&] { return !fullScreen(); })) << WmState(window);
  EXPECT_TRUE(testsupport::PollUntil([&] { return PageFullScreen() == "false"; }, 10000))
      << PageFullScreen();

  EXPECT_TRUE(EnterFullScreenByButton(window)) << WmState(window);
  EXPECT_TRUE(testsupport::PollUntil([] { return Pixel(960, 5) == 0x005ba3; }, 10000));
}

// A window the user had restored (not maximised) returns to its place and size when the
// page's full screen ends, whichever way it ends, with the window manager's full-screen and
// keep-above states gone.
TEST_F(MainProgramE2E, FullScreenFromARestoredWindowReturnsToItsGeometry) {
  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtStartPage(&client);
  ASSERT_NE(window, 0ul);
  appe2e::SetMaximized(window, false);
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        return WmState(window).find("_NET_WM_STATE_MAXIMIZED") == std::string::npos &&
               WindowGeometry(window).width < 1920;
      },
      15000))
      << WmState(window);
  const Geometry restored = WindowGeometry(window);
  const auto normal = [&] {
    const std::string state = WmState(window);
    return state.find("_NET_WM_STATE_FULLSCREEN") == std::string::npos &&
           state.find("_NET_WM_STATE_ABOVE") == std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED") == std::string::npos &&
           WindowGeometry(window) == restored;
  };
  struct Leave {
    const char* name;
    std::function<bool()> run;
  } leaves[] = {
      {"the page's exit",
       [&] {
         testsupport::CdpEvaluate(port_, "document.exitFullscreen(), 1", "index.html");
         return testsupport::PollUntil(normal, 15000);
       }},
      {"Escape", [&] { return EscapeUntil(normal); }},
  };
  for (const Leave& leave : leaves) {
    ASSERT_TRUE(EnterFullScreenByButton(window)) << leave.name << ": " << WmState(window);
    EXPECT_TRUE(leave.run()) << leave.name << ": " << WmState(window) << " "
                             << WindowGeometry(window) << ", was " << restored;
    // The caption is back at the top of the window.
    EXPECT_TRUE(testsupport::PollUntil(
        [&] { return Pixel(restored.x + restored.width / 2, restored.y + 15) == 0xffffff; }, 10000))
        << leave.name;
  }
}

// A screen made smaller than the window's minimum while the client runs: the maximised
// window fits it (caption buttons included) instead of keeping 800 x 600.
TEST_F(MainProgramE2E, AScreenMadeSmallerThanTheMinimumKeepsTheWholeWindowOnIt) {
  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtStartPage(&client);
  ASSERT_NE(window, 0ul);
  ScreenResolution small(640, 480);
  ASSERT_TRUE(small.set()) << Shell("xrandr");
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        const Geometry g = WindowGeometry(window);
        return g.x >= 0 && g.y >= 0 && g.width > 0 && g.x + g.width <= 640 && g.y + g.height <= 480;
      },
      15000))
      << WindowGeometry(window);
  EXPECT_NE(WmState(window).find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos)
      << WmState(window);
}

TEST_F(MainProgramE2E, ADeadStartPageShowsTheErrorPageWhoseReloadSwapsTheView) {
  // Nothing listens on this port: the load fails.
  const std::string dead =
      "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/lesson";
  std::string config = testsupport::ReadFile(prog_ + "/config.json");
  const size_t url = config.find("\"url\": \"test\"");
  ASSERT_NE(url, std::string::npos);
  config.replace(url, std::string("\"url\": \"test\"").size(), "\"url\": \"" + dead + "\"");
  home_.dir().WriteFile("prog/config.json", config);

  auto client = Start();
  const unsigned long window = WaitWindow(client->pid());
  ASSERT_NE(window, 0ul);
  // The error page's "reload" button sits in the middle of the page (below the caption).
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        Shell("xdotool mousemove 960 663 click 1");
        return Logs().find("msg=Reload") != std::string::npos;
      },
      30000));
  AltF4(window);
  EXPECT_EQ(client->WaitExit(30000), 0);
  const std::string logs = Logs();
  const size_t reload = logs.find("app_new_maincef_from, msg=Reload");
  ASSERT_NE(reload, std::string::npos) << logs;
  const size_t destroyed = logs.find("app_ui_maincef, msg=destory: ", reload);
  ASSERT_NE(destroyed, std::string::npos);
  const size_t created = logs.find("app_ui_maincef, msg=new: ", destroyed);
  ASSERT_NE(created, std::string::npos);
  EXPECT_NE(logs.find("url=" + dead, created), std::string::npos);
}

// The two scenarios below end every process of this user with the program's name (and, for
// the cache clearing, every pagehost): ctest runs them alone (RUN_SERIAL).
TEST_F(MainProgramE2E, Serial_AStartFindingTheLockButNoWindowKillsOnlyThisProgramsHolder) {
  // A holder named like the program but of another file (another installation) is left alone.
  testsupport::PipedChild stub;
  ASSERT_TRUE(StartLockStub(&stub));
  auto client = Start();
  EXPECT_EQ(client->WaitExit(kStartMs), 0);
  EXPECT_EQ(stub.WaitExit(0), -1);  // still running
  kill(stub.pid(), SIGKILL);
  EXPECT_EQ(stub.WaitExit(kKilledEndMs), 128 + SIGKILL);

  // The program itself holding the lock without a window of its own on this display (it
  // shows its windows off screen) is a hung instance: the next start ends it.
  const char* platform = getenv("QT_QPA_PLATFORM");
  const std::string shown = platform ? platform : "xcb";
  env_.Set("QT_QPA_PLATFORM", "offscreen");
  auto holder = Start();
  env_.Set("QT_QPA_PLATFORM", shown);
  ASSERT_TRUE(testsupport::PollUntil([] { return plat::NamedLockHeld(kSingleInstanceLockName); },
                                     kStartMs));
  auto second = Start();
  EXPECT_EQ(second->WaitExit(kStartMs), 0);
  EXPECT_EQ(holder->WaitExit(kKilledEndMs), 128 + SIGKILL);
  EXPECT_TRUE(x11windows::FindWindowsByTitle("TUTORLY").empty());
  // The next start finds the lock free.
  auto next = Start();
  EXPECT_NE(WaitWindow(next->pid()), 0ul);
}

// A start that finds the lock held by an instance without a window, an instance still
// starting (a double click) or still ending, waits for that instance: it is held there by
// the lock and the missing window until the test lets either go.
TEST_F(MainProgramE2E, Serial_AStartWhileTheFirstHasNoWindowYetActivatesItOnceShown) {
  std::unique_ptr<testsupport::PipedChild> first;
  const unsigned long window = StartAtStartPage(&first);
  ASSERT_NE(window, 0ul);
  // The first instance as it is before its window shows: none of its windows is a
  // "TUTORLY".
  std::vector<unsigned long> titled;
  for (unsigned long w : x11windows::FindWindowsByTitle("TUTORLY")) {
    if (x11windows::WindowPid(w) == first->pid())
      titled.push_back(w);
  }
  for (unsigned long w : titled)
    SetTitle(w, "starting");
  for (unsigned long w : x11windows::FindWindowsByTitle("TUTORLY"))
    ASSERT_EQ(x11windows::WindowPid(w), 0) << Hex(w);  // the window manager's frames only

  auto second = Start();
  int ended = -1;
  ASSERT_TRUE(WaitForInstanceWait(second.get(), &ended)) << "ended with " << ended;
  ASSERT_EQ(first->WaitExit(0), -1);  // not taken for a hung instance
  for (unsigned long w : titled)
    SetTitle(w, "TUTORLY");
  EXPECT_EQ(second->WaitExit(kStartMs), 0);
  EXPECT_TRUE(
      testsupport::PollUntil([&] { return x11windows::ActiveWindow() == window; }, kActivateMs));
  EXPECT_EQ(first->WaitExit(0), -1);  // still running
}

TEST_F(MainProgramE2E, Serial_AStartWhileTheHolderEndsBecomesTheInstance) {
  // The holder of the lock as an instance whose windows have closed and that is still
  // ending: it ends when told to.
  testsupport::PipedChild ending;
  ASSERT_TRUE(StartLockStub(&ending));

  auto next = Start();
  int ended = -1;
  ASSERT_TRUE(WaitForInstanceWait(next.get(), &ended)) << "ended with " << ended;
  // The ending instance's last save of the user settings, with its start mark cleared.
  home_.dir().WriteFile(".local/share/Tutorly_Vararor/config.json",
                        R"({"General":{},"device":{"camera":"chosen-while-ending"}})");
  ASSERT_TRUE(ending.Send("end\n"));
  EXPECT_EQ(ending.WaitExit(kKilledEndMs), 0);
  // The start goes on as the one instance: its window, and a third start activates it.
  const unsigned long window = WaitWindow(next->pid());
  ASSERT_NE(window, 0ul);
  EXPECT_EQ(next->WaitExit(0), -1);
  auto third = Start();
  EXPECT_EQ(third->WaitExit(kStartMs), 0);
  EXPECT_EQ(next->WaitExit(0), -1);
  // Its settings are those the ending instance left, and its own end keeps them.
  AltF4(window);
  EXPECT_EQ(next->WaitExit(30000), 0);
  EXPECT_NE(UserConfig().find("chosen-while-ending"), std::string::npos) << UserConfig();
  EXPECT_EQ(UserConfig().find("\"starttime\""), std::string::npos) << UserConfig();
  EXPECT_EQ(Logs().find("app_last_start"), std::string::npos) << Logs();
}

TEST_F(MainProgramE2E, Serial_ClearCacheEndsTheInstanceAndPagehostAndRemovesOnlyTheCache) {
  auto first = Start();
  ASSERT_NE(WaitWindow(first->pid()), 0ul);
  // The instance's browser child, stopped so that it cannot end by itself.
  const pid_t pagehost = testsupport::SettledChildNamed(first->pid(), "pagehost", 200, kStartMs);
  ASSERT_NE(pagehost, 0);
  ASSERT_EQ(kill(pagehost, SIGSTOP), 0);
  // A process named like the browser child but of another file is not this program's.
  const std::string stubDir = home_.dir().MakeDir("stub");
  CopyFile("/bin/sleep", stubDir + "/pagehost");
  ASSERT_EQ(chmod((stubDir + "/pagehost").c_str(), 0755), 0);
  testsupport::PipedChild stranger;
  ASSERT_TRUE(stranger.Start({stubDir + "/pagehost", "120"}, false));
  home_.dir().WriteFile(".local/share/Tutorly_Vararor/marker.txt", "cached");
  home_.dir().WriteFile(".local/share/Other/keep.txt", "kept");

  auto clearing = Start({"ClearCache"});
  EXPECT_NE(first->WaitExit(kStartMs), -1);
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        const std::string stat =
            testsupport::ReadFile("/proc/" + std::to_string(pagehost) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
      },
      10000));
  const unsigned long window = WaitWindow(clearing->pid());
  ASSERT_NE(window, 0ul);
  EXPECT_EQ(stranger.WaitExit(0), -1);  // still running
  EXPECT_FALSE(std::ifstream(Cache() + "/marker.txt").good());
  EXPECT_EQ(testsupport::ReadFile(home_.data_home() + "/Other/keep.txt"), "kept");
  AltF4(window);
  EXPECT_EQ(clearing->WaitExit(30000), 0);
  const std::string logs = Logs();
  EXPECT_NE(logs.find("app_clear_cache_wait_timeout, msg=pagehost"), std::string::npos) << logs;
  EXPECT_NE(logs.find("app_clear_cache_del_appdata, msg=" + Cache()), std::string::npos);
}

TEST_F(MainProgramE2E, Serial_APageAskingForACacheClearLogsTheRestartAndRestartsClearing) {
  auto first = Start();
  ASSERT_NE(WaitWindow(first->pid()), 0ul);
  ASSERT_TRUE(WaitStartPageLoaded(kStartMs));
  // The answer may not come back: the window starts closing at once.
  testsupport::CdpEvaluate(port_, "PCBridge.App.clearCache()", "index.html", 5000);
  EXPECT_EQ(first->WaitExit(kStartMs), 0) << Logs();
  // The restart's report is in the log the instance wrote before it ended.
  EXPECT_NE(Logs().find("qos event_id=runApp ClearCache restart, msg="), std::string::npos)
      << Logs();
  // It started the cache-clearing instance, which shows its window.
  const std::vector<pid_t> clearing = RestartedInstances("ClearCache");
  ASSERT_EQ(clearing.size(), 1u);
  const unsigned long window = WaitWindow(clearing[0]);
  ASSERT_NE(window, 0ul);
  AltF4(window);
  EXPECT_TRUE(testsupport::PollUntil(
      [&] {
        const std::string stat =
            testsupport::ReadFile("/proc/" + std::to_string(clearing[0]) + "/stat");
        return stat.empty() || stat.find(") Z") != std::string::npos;
      },
      30000));
}

}  // namespace

// A program folder whose name holds URL delimiters ('#', '%', '?') still shows its bundled
// start page, which gets the page object as any page of the program folder does.
class MainProgramDelimitedFolderE2E : public MainProgramE2E {
 protected:
  std::string ProgramFolderName() const override { return "C# 100%41 ?x"; }
};

TEST_F(MainProgramDelimitedFolderE2E, TheBundledStartPageShowsWithThePageObject) {
  std::unique_ptr<testsupport::PipedChild> client;
  ASSERT_NE(StartAtStartPage(&client), 0ul) << Logs();
  const testsupport::CdpResult r =
      testsupport::CdpEvaluate(port_, "typeof PCBridge.App.openBrowser", "index.html", 5000);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "function");
}

// Keys typed without a click reach the page's focused input: at start, after the window was
// minimised and restored, after the page's full screen ended and after the switcher closed on
// Escape. Keys typed while the switcher is up stay out of the page under it.
class MainProgramKeysE2E : public MainProgramE2E {
 protected:
  // An empty input, focused by the page itself (no click), that records what it is typed.
  bool FocusProbe() {
    const testsupport::CdpResult r = testsupport::CdpEvaluate(
        port_,
        "(() => { let p = document.getElementById('probe');"
        " if (!p) { p = document.createElement('input'); p.id = 'probe';"
        " document.body.appendChild(p); }"
        " p.value = ''; p.focus(); return document.activeElement === p; })()",
        "index.html");
    return r.ok && r.value == "true";
  }

  std::string ProbeText() {
    return testsupport::CdpEvaluate(port_, "document.getElementById('probe').value", "index.html")
        .value;
  }

  // Types |text| through XTest wherever the X input focus is; true once the probe holds it.
  bool TypedTextReachesThePage(const std::string& text) {
    if (!FocusProbe())
      return false;
    Shell("xdotool type '" + text + "'");
    return testsupport::PollUntil([&] { return ProbeText() == text; }, 10000);
  }
};

TEST_F(MainProgramKeysE2E, TypingReachesThePageWithoutAClickAfterEachWindowEvent) {
  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtStartPage(&client);
  ASSERT_NE(window, 0ul);
  ASSERT_TRUE(testsupport::PollUntil([&] { return x11windows::ActiveWindow() == window; }, 10000));

  struct Step {
    const char* name;
    std::function<bool()> run;
  } steps[] = {
      {"start", [] { return true; }},
      {"minimise and restore",
       [&] {
         Shell("xdotool windowminimize --sync " + std::to_string(window));
         if (!WaitState(window, "_NET_WM_STATE_HIDDEN", true))
           return false;
         Shell("xdotool windowactivate --sync " + std::to_string(window));
         return WaitState(window, "_NET_WM_STATE_HIDDEN", false);
       }},
      {"full screen left by the page",
       [&] {
         testsupport::CdpEvaluate(port_, "document.documentElement.requestFullscreen(), 1",
                                  "index.html");
         if (!WaitState(window, "_NET_WM_STATE_FULLSCREEN", true))
           return false;
         testsupport::CdpEvaluate(port_, "document.exitFullscreen(), 1", "index.html");
         return WaitState(window, "_NET_WM_STATE_FULLSCREEN", false) &&
                WaitState(window, "_NET_WM_STATE_MAXIMIZED_VERT", true);
       }},
      {"switcher closed by Escape",
       [&] {
         const unsigned long dialog = OpenSwitcher(client->pid(), window);
         if (!dialog || !FocusProbe())
           return false;
         // What is typed into the dialog stays out of the page below it.
         Shell("xdotool type 'xyz'");
         Shell("xdotool key Escape");
         const bool closed = testsupport::PollUntil(
             [&] {
               for (unsigned long w : x11windows::FindWindowsByTitle("切换配置")) {
                 if (x11windows::WindowPid(w) == client->pid())
                   return false;
               }
               return true;
             },
             10000);
         EXPECT_EQ(ProbeText(), "");
         EXPECT_TRUE(closed);
         return closed &&
                testsupport::PollUntil([&] { return x11windows::ActiveWindow() == window; }, 10000);
       }},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(step.run()) << step.name << ": " << WmState(window);
    EXPECT_TRUE(TypedTextReachesThePage("abc")) << step.name << ": " << ProbeText();
  }
  AltF4(window);
  EXPECT_EQ(client->WaitExit(30000), 0);
}

// The switcher opened over the page's full screen (a window kept above the others) shows
// above it with the keys, and Escape there closes the switcher without leaving full screen.
TEST_F(MainProgramKeysE2E, TheSwitcherOverFullScreenIsAboveItAndHasTheKeys) {
  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtStartPage(&client);
  ASSERT_NE(window, 0ul);
  ASSERT_TRUE(ClickFullScreenButton(window));
  ASSERT_TRUE(WaitState(window, "_NET_WM_STATE_ABOVE", true)) << WmState(window);

  const unsigned long dialog = OpenSwitcher(client->pid(), window);
  ASSERT_NE(dialog, 0ul);
  // Later in the stacking list is higher on the screen.
  const std::string stacking = Shell("xprop -root _NET_CLIENT_LIST_STACKING");
  const auto at = [&](unsigned long w) {
    std::smatch found;
    return std::regex_search(stacking, found, std::regex(Hex(w) + "\\b")) ? found.position(0) : -1L;
  };
  ASSERT_GE(at(window), 0) << stacking;
  EXPECT_GT(at(dialog), at(window)) << stacking;
  EXPECT_TRUE(testsupport::PollUntil([&] { return x11windows::ActiveWindow() == dialog; }, 10000));

  ASSERT_TRUE(FocusProbe());
  Shell("xdotool key Escape");
  EXPECT_TRUE(testsupport::PollUntil([&] { return x11windows::ActiveWindow() == window; }, 10000));
  EXPECT_NE(WmState(window).find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
  EXPECT_TRUE(TypedTextReachesThePage("abc")) << ProbeText();
}

// What a lesson site keeps in the browser survives the ways a user or a session's end
// closes the client: the next start sends the site its login cookie and shows the page its
// web storage and IndexedDB again; a session cookie does not come back. Run alone by ctest
// (app_main_e2e_restart_test), as each case starts the client twice.
class RestartE2E : public MainProgramE2E {
 protected:
  void SetUp() override {
    MainProgramE2E::SetUp();
    server_.SetReply("/lesson.html", LessonPage());
    ASSERT_TRUE(server_.Start());
    std::string config = testsupport::ReadFile(prog_ + "/config.json");
    const std::string test_url = "\"url\": \"test\"";
    const size_t url = config.find(test_url);
    ASSERT_NE(url, std::string::npos);
    config.replace(url, test_url.size(), "\"url\": \"" + server_.Url("/lesson.html") + "\"");
    home_.dir().WriteFile("prog/config.json", config);
  }

  // The lesson page: store(tag) sets a login cookie (a day long), a session cookie, a
  // localStorage item and an IndexedDB record; seen() says what of them the page finds.
  static testsupport::Reply LessonPage() {
    testsupport::Reply reply;
    reply.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
    reply.body = R"(<!doctype html><title>lesson</title><body>lesson<script>
function openDb() {
  return new Promise((ok, no) => {
    const r = indexedDB.open('lesson', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('kv');
    r.onsuccess = () => ok(r.result);
    r.onerror = () => no(r.error);
  });
}
window.store = async (tag) => {
  document.cookie = 'login=' + tag + '; max-age=86400; path=/';
  document.cookie = 'visit=' + tag + '; path=/';
  localStorage.setItem('login', tag);
  const db = await openDb();
  await new Promise((ok, no) => {
    const t = db.transaction('kv', 'readwrite');
    t.objectStore('kv').put(tag, 'login');
    t.oncomplete = ok;
    t.onerror = () => no(t.error);
  });
  db.close();
  return 'stored';
};
window.seen = async () => {
  const db = await openDb();
  const idb = await new Promise((ok) => {
    const r = db.transaction('kv').objectStore('kv').get('login');
    r.onsuccess = () => ok(r.result === undefined ? '-' : r.result);
  });
  db.close();
  return 'cookie=[' + document.cookie + '] local=' + (localStorage.getItem('login') || '-') +
         ' idb=' + idb;
};
</script>)";
    return reply;
  }

  // Starts the client at the lesson page; its window, 0 when the page never shows.
  unsigned long StartAtLesson(std::unique_ptr<testsupport::PipedChild>* client) {
    *client = Start();
    const unsigned long window = WaitWindow((*client)->pid());
    return window && WaitLessonLoaded() ? window : 0;
  }

  // The lesson page has loaded in the running instance.
  bool WaitLessonLoaded() {
    return testsupport::PollUntil(
        [&] {
          testsupport::CdpResult r = testsupport::CdpEvaluate(
              port_, "document.readyState == 'complete' && typeof window.seen", "lesson.html",
              2000);
          return r.ok && r.value == "function";
        },
        kStartMs);
  }

  std::string Eval(const std::string& expression) {
    testsupport::CdpResult r = testsupport::CdpEvaluate(port_, expression, "lesson.html");
    return r.ok ? r.value : "error: " + r.error;
  }

  // "online" (preselected in the switcher) made the lesson configuration, marked so that
  // the copy shows; its text.
  std::string MarkOnlineLessonConfiguration() {
    std::string online = testsupport::ReadFile(prog_ + "/config.json");
    online.replace(online.find('{'), 1, "{\"switched\": \"online\",");
    home_.dir().WriteFile("prog/config/online/config.json", online);
    return online;
  }

  // The Cookie header of the last request for the lesson page.
  std::string LastPageCookie() const {
    std::string cookie = "(no request)";
    for (const testsupport::RecordedRequest& request : server_.Requests()) {
      if (request.path == "/lesson.html")
        cookie = request.Header("Cookie");
    }
    return cookie;
  }

  testsupport::LoopbackHttpServer server_;
};

TEST_F(RestartE2E, Restart_WhatTheLessonPageStoredSurvivesEachOrdinaryClose) {
  struct Case {
    const char* name;
    std::function<void(pid_t, unsigned long)> close;
  };
  const std::vector<Case> cases = {
      {"alt+F4", [&](pid_t, unsigned long window) { AltF4(window); }},
      {"SIGTERM", [](pid_t pid, unsigned long) { kill(pid, SIGTERM); }},
      {"SIGHUP", [](pid_t pid, unsigned long) { kill(pid, SIGHUP); }},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "t" + std::to_string(++run);
    std::unique_ptr<testsupport::PipedChild> client;
    unsigned long window = StartAtLesson(&client);
    ASSERT_NE(window, 0ul) << Logs();
    ASSERT_EQ(Eval("store('" + tag + "')"), "stored");
    c.close(client->pid(), window);
    ASSERT_EQ(client->WaitExit(30000), 0) << Logs();

    window = StartAtLesson(&client);
    ASSERT_NE(window, 0ul) << Logs();
    EXPECT_EQ(LastPageCookie(), "login=" + tag);
    EXPECT_EQ(Eval("seen()"), "cookie=[login=" + tag + "] local=" + tag + " idb=" + tag);
    AltF4(window);
    ASSERT_EQ(client->WaitExit(30000), 0) << Logs();
  }
}

// The configuration switcher's restart: the new instance finds what the page stored just
// before the switch, and what it stores itself survives its own close.
TEST_F(RestartE2E, Restart_TheSwitchersRestartKeepsWhatThePageStored) {
  const std::string online = MarkOnlineLessonConfiguration();

  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtLesson(&client);
  ASSERT_NE(window, 0ul) << Logs();
  ASSERT_EQ(Eval("store('before')"), "stored");
  const unsigned long dialog = OpenSwitcher(client->pid(), window);
  ASSERT_NE(dialog, 0ul);
  Shell("xdotool windowactivate --sync " + std::to_string(dialog) + " mousemove --window " +
        std::to_string(dialog) + " 196 216 click 1");
  EXPECT_EQ(client->WaitExit(30000), 0) << Logs();
  ASSERT_EQ(testsupport::ReadFile(prog_ + "/config.json"), online);
  const std::vector<pid_t> restarted = RestartedInstances("IgnoreMutex");
  ASSERT_EQ(restarted.size(), 1u);
  const unsigned long again = WaitWindow(restarted[0]);
  ASSERT_NE(again, 0ul);
  ASSERT_TRUE(WaitLessonLoaded());
  EXPECT_EQ(LastPageCookie(), "login=before");
  EXPECT_EQ(Eval("seen()"), "cookie=[login=before] local=before idb=before");

  ASSERT_EQ(Eval("store('after')"), "stored");
  AltF4(again);
  ASSERT_TRUE(testsupport::PollUntil([&] { return Processes("Tutorly_Vararor").empty(); }, 30000));
  const unsigned long last = StartAtLesson(&client);
  ASSERT_NE(last, 0ul) << Logs();
  EXPECT_EQ(LastPageCookie(), "login=after");
  EXPECT_EQ(Eval("seen()"), "cookie=[login=after] local=after idb=after");
  AltF4(last);
  EXPECT_EQ(client->WaitExit(30000), 0) << Logs();
}

// The switcher's restart starts the new instance only once the old one has shut its engine
// down, so the two never share the browser profile or the user settings. The page's leave
// prompt holds the old instance in its close, its engine up, until the test answers it: no
// new instance is running then, and the one started after finds the page's cookie and web
// storage, reports no failed end, and keeps its own start mark.
TEST_F(RestartE2E, Restart_TheSwitchersRestartStartsOnlyOnceTheOldInstanceIsDown) {
  MarkOnlineLessonConfiguration();

  std::unique_ptr<testsupport::PipedChild> client;
  const unsigned long window = StartAtLesson(&client);
  ASSERT_NE(window, 0ul) << Logs();
  ASSERT_EQ(Eval("store('before')"), "stored");
  ASSERT_EQ(Eval("window.onbeforeunload = (e) => { e.preventDefault(); e.returnValue = ''; };"
                 " 'held'"),
            "held");
  // The switcher's key press follows a click in the page, which lets the page prompt.
  const unsigned long dialog = OpenSwitcher(client->pid(), window);
  ASSERT_NE(dialog, 0ul);
  Shell("xdotool windowactivate --sync " + std::to_string(dialog) + " mousemove --window " +
        std::to_string(dialog) + " 196 216 click 1");
  unsigned long prompt = 0;
  ASSERT_TRUE(testsupport::PollUntil(
      [&] {
        for (unsigned long w :
             x11windows::FindWindowsByTitle("Javascript Confirm - " + server_.Url("/lesson.html")))
          if (x11windows::WindowPid(w) == client->pid())
            prompt = w;
        return prompt != 0;
      },
      30000));
  const std::vector<pid_t> early = InstancesNow("IgnoreMutex");
  EXPECT_TRUE(early.empty());
  // One started beside the held instance is let come up first, so that what the overlap
  // does to the profile and the settings shows below.
  if (!early.empty())
    WaitWindow(early[0]);

  Shell("xdotool windowactivate --sync " + std::to_string(prompt) + " key Return");
  EXPECT_EQ(client->WaitExit(30000), 0) << Logs();
  const std::vector<pid_t> restarted = RestartedInstances("IgnoreMutex");
  ASSERT_EQ(restarted.size(), 1u);
  const unsigned long again = WaitWindow(restarted[0]);
  ASSERT_NE(again, 0ul);
  EXPECT_EQ(Logs().find("app_last_start"), std::string::npos) << Logs();
  EXPECT_NE(UserConfig().find("\"starttime\""), std::string::npos) << UserConfig();
  ASSERT_TRUE(WaitLessonLoaded());
  EXPECT_EQ(LastPageCookie(), "login=before");
  EXPECT_EQ(Eval("seen()"), "cookie=[login=before] local=before idb=before");
  AltF4(again);
  EXPECT_TRUE(testsupport::PollUntil([&] { return Processes("Tutorly_Vararor").empty(); }, 30000));
}

// A client killed outright keeps what the page had committed (an IndexedDB transaction that
// completed) and, of the rest, either what the last ordinary close left or what the killed
// run had written out already: never nothing.
TEST_F(RestartE2E, Restart_AKilledClientKeepsWhatWasWrittenOut) {
  std::unique_ptr<testsupport::PipedChild> client;
  unsigned long window = StartAtLesson(&client);
  ASSERT_NE(window, 0ul) << Logs();
  ASSERT_EQ(Eval("store('closed')"), "stored");
  AltF4(window);
  ASSERT_EQ(client->WaitExit(30000), 0) << Logs();

  window = StartAtLesson(&client);
  ASSERT_NE(window, 0ul) << Logs();
  ASSERT_EQ(Eval("store('killed')"), "stored");
  kill(client->pid(), SIGKILL);
  ASSERT_EQ(client->WaitExit(kKilledEndMs), 128 + SIGKILL);
  ASSERT_TRUE(
      testsupport::PollUntil([&] { return Processes("Tutorly_Vararor").empty(); }, kKilledEndMs));

  window = StartAtLesson(&client);
  ASSERT_NE(window, 0ul) << Logs();
  const std::string seen = Eval("seen()");
  EXPECT_TRUE(std::regex_match(
      seen, std::regex("cookie=\\[login=(closed|killed)\\] local=(closed|killed) idb=killed")))
      << seen;
  EXPECT_TRUE(std::regex_match(LastPageCookie(), std::regex("login=(closed|killed)")))
      << LastPageCookie();
  AltF4(window);
  EXPECT_EQ(client->WaitExit(30000), 0) << Logs();
}
