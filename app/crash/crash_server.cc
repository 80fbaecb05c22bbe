#include "app/crash/crash_server.h"

#include <QApplication>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/crash/crash_client.h"
#include "app/crash/crash_server_main_window.h"
#include "app/crash/crash_settings.h"
#include "app/crash/crash_upload.h"
#include "platform/common/utf8.h"
#include "platform/crashkit/crash_generation_server.h"
#include "platform/os/known_folder.h"

namespace {

struct ServerState {
  std::mutex mutex;
  std::unique_ptr<crashkit::CrashGenerationServer> server;
  CrashServerExitCallback exitCallback = nullptr;
  std::wstring dumpFolder;
  std::string reportAddress;
  std::shared_ptr<CrashHeartBeatEvent> heartBeatEvent;
  std::thread heartBeat;
  std::atomic<bool> heartBeatStop{false};
};

ServerState& State() {
  static ServerState state;
  return state;
}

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
  if (!path)
    return;
  crashQueueUpload(*client, *path);
}

void OnClientExited(void*, const crashkit::ClientInfo* client) {
  Log("crash OnClientExitedCallback client: " + std::to_string(client->pid()) + "\n");
  --g_clients;
  CrashServerExitCallback callback;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    callback = State().exitCallback;
  }
  if (callback)
    callback();
}

void OnClientUploadRequest(void*, uint32_t crashId) {
  Log("crash OnClientUploadRequestCallback--> crash_id:" + std::to_string(crashId) + "\n");
}

void HeartBeatLoop(std::shared_ptr<CrashHeartBeatEvent> event, int periodMs) {
  ServerState& state = State();
  int idle = 0;
  while (!state.heartBeatStop) {
    for (int waited = 0; waited < periodMs && !state.heartBeatStop; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (state.heartBeatStop)
      return;
    Log("crash timer signaled heart beat: " + std::to_string(idle) +
        ". clients: " + std::to_string(g_clients.load()) + "\n");
    idle = (g_clients > 0 || g_uploads > 0) ? 0 : idle + 1;
    if (idle < 4)
      continue;
    Log("crash heart_beat_stop .\n");
    event->set();
  }
}

}  // namespace

CrashPad_Server::~CrashPad_Server() = default;

void CrashHeartBeatEvent::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  signalled_.notify_all();
}

bool CrashHeartBeatEvent::isSet() {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool CrashHeartBeatEvent::wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return signalled_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return set_; });
}

void crashQueueUpload(const crashkit::ClientInfo& client, const std::wstring& dumpPath) {
  CrashWorkItem item{dumpPath, crashProcessTypeOf(client)};
  std::string address;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    address = State().reportAddress;
  }
  ++g_uploads;
  QThreadPool::globalInstance()->start([item, address] {
    uploadCrashDump(item, address);
    --g_uploads;
  });
}

int crashPendingUploads() {
  return g_uploads;
}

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
    server = std::move(state.server);
    state.exitCallback = nullptr;
  }
  server.reset();
  state.heartBeatStop = true;
  if (state.heartBeat.joinable())
    state.heartBeat.join();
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
  if (state.heartBeat.joinable()) {
    Log("already started heart beat!\n");
    return false;
  }
  state.heartBeatEvent = std::make_shared<CrashHeartBeatEvent>();
  *event = state.heartBeatEvent;
  state.heartBeat = std::thread(&HeartBeatLoop, state.heartBeatEvent, periodMs);
  Log("start heart beat success!\n");
  return true;
}

int runCrashServer(int argc, char** argv, pid_t mainProcessId) {
  startCrashServer(crashDumpFolder(), crashReportAddress(), [] {});
  int result = 0;
  {
    QApplication application(argc, argv);
    crashServerMainWindow window(mainProcessId);
    window.hide();
    QObject::connect(&application, &QApplication::lastWindowClosed, &application,
                     &QApplication::quit);
    result = application.exec();
    stopCrashServer();
    // Uploads already queued finish before the process ends.
    QThreadPool::globalInstance()->waitForDone();
  }
  return result;
}
