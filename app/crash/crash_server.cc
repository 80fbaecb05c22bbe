/*
 * Runs the crash-handler process: a pipe server takes the clients' dump requests, a thread pool
 * uploads the dumps, and a heartbeat thread, if started, signals an event after a run of idle
 * periods. runCrashServer() starts the server, runs the event loop behind a hidden window, then
 * stops the server and waits for the queued uploads. The server pointer, exit callback and report
 * address are shared under one mutex, which the server's callbacks also lock; the client and
 * upload counts are atomics.
 */
#include "app/crash/crash_server.h"

#include <QApplication>
#include <QThreadPool>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/crash/crash_client.h"
#include "app/crash/crash_server_main_window.h"
#include "app/crash/crash_settings.h"
#include "app/crash/crash_upload.h"
#include "base/common/utf8.h"
#include "base/os/known_folder.h"
#include "platform/crashkit/crash_generation_server.h"

namespace {

struct ServerState {
  std::mutex mutex;
  std::unique_ptr<crashkit::CrashGenerationServer> server;
  CrashServerExitCallback exitCallback = nullptr;
  std::wstring dumpFolder;
  std::string reportAddress;
  std::shared_ptr<CrashHeartBeatEvent> heartBeatEvent;
  std::thread heartBeat;
  // Atomic because the heartbeat thread polls it without taking the mutex.
  std::atomic<bool> heartBeatStop{false};
};

ServerState& State() {
  // Built on first use; C++ guarantees a single construction even if several threads arrive
  // together.
  static ServerState state;
  return state;
}

// While either count is above zero, the heartbeat does not treat a period as idle.
std::atomic<int> g_clients{0};
std::atomic<int> g_uploads{0};

void Log(const std::string& text) {
  crashLog(text);
}

void OnClientConnected(void*, const crashkit::ClientInfo* client) {
  Log("crash OnClientConnectedCallback Client: " + std::to_string(client->pid()) + "\n");
  ++g_clients;
}

void OnClientDumpRequest(void*, const crashkit::ClientInfo* client, const std::wstring* path) {
  Log("crash OnClientDumpRequestCallback-->client: " + std::to_string(client->pid()) +
      " file_path:" + (path ? plat::WideToUtf8(*path) : std::string()) + "\n");
  // A request without a path is logged but queues no upload.
  if (!path)
    return;
  crashQueueUpload(*client, *path);
}

void OnClientExited(void*, const crashkit::ClientInfo* client) {
  Log("crash OnClientExitedCallback client: " + std::to_string(client->pid()) + "\n");
  --g_clients;
  // Copied out so that the callback runs without the mutex. It may then call functions that lock
  // it, such as startHeartBeat(), which would otherwise deadlock.
  CrashServerExitCallback callback;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    callback = State().exitCallback;
  }
  if (callback)
    callback();
}

// Only logs the request; uploads are queued from OnClientDumpRequest().
void OnClientUploadRequest(void*, uint32_t crashId) {
  Log("crash OnClientUploadRequestCallback--> crash_id:" + std::to_string(crashId) + "\n");
}

void HeartBeatLoop(std::shared_ptr<CrashHeartBeatEvent> event, int periodMs) {
  ServerState& state = State();
  int idle = 0;
  while (!state.heartBeatStop) {
    // Sleeps in steps of 10 ms, so a stop request is noticed within about one step instead of a
    // whole period.
    for (int waited = 0; waited < periodMs && !state.heartBeatStop; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (state.heartBeatStop)
      return;
    // Shows the count before this period is added, so the first idle period logs 0.
    Log("crash timer signaled heart beat: " + std::to_string(idle) +
        ". clients: " + std::to_string(g_clients.load()) + "\n");
    // Counts idle periods in a row: 1, 2 and 3 pass, and the fourth sets the event, about 4 s in
    // for a period of 1000 ms. A client or upload present at the end of a period puts the count
    // back to 0. The loop then goes on until it is stopped, setting the event again after each
    // further idle period.
    idle = (g_clients > 0 || g_uploads > 0) ? 0 : idle + 1;
    if (idle < 4)
      continue;
    Log("crash heart_beat_stop .\n");
    event->set();
  }
}

// Whether |name| is a dump that a handler other than this one began to write and did not
// finish: "<id>.dmp.part<handler pid>.<pid>" whose handler no longer runs.
bool IsAbandonedDumpPart(const std::string& name) {
  const size_t mark = name.find(".dmp.part");
  if (mark == std::string::npos)
    return false;
  // 9 is the length of ".dmp.part". In "a.dmp.part4660.77" the number read is 4660, and a dot must
  // follow it.
  const char* digits = name.c_str() + mark + 9;
  char* end = nullptr;
  const long writer = std::strtol(digits, &end, 10);
  // Zero and negative numbers must not reach kill(), which would take them as process groups. A
  // part with this process's own id is kept, as it may still be being written.
  if (end == digits || *end != '.' || writer <= 0 || writer == static_cast<long>(getpid()))
    return false;
  // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH counts as gone:
  // EPERM means it runs under another user, so its file is kept.
  return kill(static_cast<pid_t>(writer), 0) != 0 && errno == ESRCH;
}

// Removes all but the newest |keep| dumps ("*.dmp" regular files, never links) of |folder|,
// and the partial dumps of handlers that were killed while writing them. Nothing sends a
// dump again once its handler has ended, and each one is the core of a whole process, so
// without this every crash would leave its dump for good.
void RemoveOldDumps(const std::string& folder, size_t keep) {
  struct Dump {
    std::string path;
    struct timespec mtime;
  };
  std::vector<Dump> dumps;
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The length test leaves out a file named just ".dmp".
    const bool dump = name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0;
    if (!dump && !IsAbandonedDumpPart(name))
      continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    // lstat() does not follow links, so a link named like a dump is neither counted nor removed.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (dump)
      dumps.push_back({path, st.st_mtim});
    else if (unlink(path.c_str()) == 0)
      Log("crash partial dump removed: " + path + "\n");
  }
  closedir(dir);
  if (dumps.size() <= keep)
    return;
  // Newest first, by seconds, then nanoseconds; equal times fall back to the path, so the order
  // does not depend on how the folder was read.
  std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec)
      return a.mtime.tv_sec > b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec)
      return a.mtime.tv_nsec > b.mtime.tv_nsec;
    return a.path > b.path;
  });
  // With keep at 2 and times 30, 20 and 10, only index 2, the dump from 10, is removed. A dump
  // that can't be removed is skipped without a log line.
  for (size_t i = keep; i < dumps.size(); ++i) {
    if (unlink(dumps[i].path.c_str()) == 0)
      Log("crash old dump removed: " + dumps[i].path + "\n");
  }
}

}  // namespace

CrashPad_Server::~CrashPad_Server() = default;

void CrashHeartBeatEvent::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  // Notified after the lock is released, so a woken thread does not block on it at once.
  signalled_.notify_all();
}

bool CrashHeartBeatEvent::isSet() {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool CrashHeartBeatEvent::wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers wake-ups without a signal and an event set before the wait began. The
  // result is false only when the time runs out with the flag still unset.
  return signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return set_; });
}

void crashQueueUpload(const crashkit::ClientInfo& client, const std::wstring& dumpPath) {
  // The process type is read now because the upload may run after the client reference has ceased
  // to be valid.
  CrashWorkItem item{dumpPath, crashProcessTypeOf(client)};
  std::string address;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    address = State().reportAddress;
  }
  // Counted before it is queued, so an upload still waiting for a pool thread already keeps the
  // heartbeat from idling.
  ++g_uploads;
  QThreadPool::globalInstance()->start([item, address] {
    uploadCrashDump(item, address);
    --g_uploads;
  });
}

int crashPendingUploads() {
  return g_uploads;
}

// Returns 0 when started, 1 when a server already runs, -1 when the folder can't be made and -2
// when the server can't start. A running server keeps its folder, address and callback.
int startCrashServer(const std::wstring& dumpFolder,
                     const std::string& reportAddress,
                     CrashServerExitCallback exitCallback) {
  ServerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.server) {
    Log("crash server exist already!\n");
    return 1;
  }
  Log("crash start server!\n");
  if (!plat::MakeFolders(plat::WideToUtf8(dumpFolder), 0700)) {
    Log("crash Unable to create dump directory\n");
    return -1;
  }
  // Before accepting: the dumps of earlier runs are all that is in the folder now.
  RemoveOldDumps(plat::WideToUtf8(dumpFolder), kKeptDumps);
  // Stored before accepting starts: a client may crash as soon as it can connect, and its
  // upload reads the address (under the lock, once this call has returned).
  state.dumpFolder = dumpFolder;
  state.reportAddress = reportAddress;
  state.exitCallback = exitCallback;
  auto server = std::make_unique<crashkit::CrashGenerationServer>(
      kCrashPipeName, nullptr, &OnClientConnected, nullptr, &OnClientDumpRequest, nullptr,
      &OnClientExited, nullptr, &OnClientUploadRequest, nullptr, true, &dumpFolder);
  if (!server->Start()) {
    Log("crash Unable to start server\n");
    state.exitCallback = nullptr;
    return -2;
  }
  Log("crash start server success\n");
  state.server = std::move(server);
  return 0;
}

void stopCrashServer() {
  ServerState& state = State();
  std::unique_ptr<crashkit::CrashGenerationServer> server;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    Log("crash stop server\n");
    // Moved out and destroyed after unlocking: a callback still running may be waiting for this
    // mutex, and a teardown that waits for that callback would deadlock.
    server = std::move(state.server);
    // Clients that leave during the teardown no longer reach the callback.
    state.exitCallback = nullptr;
  }
  server.reset();
  state.heartBeatStop = true;
  if (state.heartBeat.joinable())
    state.heartBeat.join();
  // Cleared only after the join; earlier, the thread could miss the stop. Left set, it would end
  // the next heartbeat at once.
  state.heartBeatStop = false;
  state.heartBeatEvent.reset();
  Log("breakpad_server clear_up\n");
}

bool startHeartBeat(std::shared_ptr<CrashHeartBeatEvent>* event, int periodMs) {
  ServerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.server) {
    Log("error, server not init yet!\n");
    return false;
  }
  // The thread stays joinable until stopCrashServer() joins it, even after the event was set, so
  // there is one heartbeat per server run.
  if (state.heartBeat.joinable()) {
    Log("already started heart beat!\n");
    return false;
  }
  // Shared by the caller, the state and the thread, so the caller can still query the event after
  // the server has stopped.
  state.heartBeatEvent = std::make_shared<CrashHeartBeatEvent>();
  *event = state.heartBeatEvent;
  state.heartBeat = std::thread(&HeartBeatLoop, state.heartBeatEvent, periodMs);
  Log("start heart beat success!\n");
  return true;
}

int runCrashServer(int argc, char** argv, pid_t mainProcessId) {
  // The exit callback is empty: a client that leaves does not by itself end this process.
  startCrashServer(crashDumpFolder(), crashReportAddress(), [] {});
  int result = 0;
  {
    QApplication application(argc, argv);
    crashServerMainWindow window(mainProcessId);
    window.hide();
    QObject::connect(&application, &QApplication::lastWindowClosed, &application,
                     &QApplication::quit);
    result = application.exec();
    // Stopped before the wait below, so that clients can't queue further uploads meanwhile.
    stopCrashServer();
    // Uploads already queued finish before the process ends.
    QThreadPool::globalInstance()->waitForDone();
  }
  return result;
}
