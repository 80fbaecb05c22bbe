// The crash-handler process: a crash server that writes dumps of the program's crashed
// processes into the dump folder and uploads each one, and the main routine that runs it
// until the watched main process has been gone for three seconds.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/crashkit/client_info.h"

class CrashPad_Server {
 public:
  virtual ~CrashPad_Server();
};

using CrashServerExitCallback = void (*)();

// A manual-reset event, signalled by the heartbeat after four idle ticks in a row.
class CrashHeartBeatEvent {
 public:
  void set();
  bool isSet();
  // True when signalled within the time.
  bool wait(int milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_ = false;
};

// The handler process's main routine; returns the event loop's exit code.
int runCrashServer(int argc, char** argv, pid_t mainProcessId);
// The dumps of earlier runs kept when a server starts (the newest ones).
constexpr size_t kKeptDumps = 5;
// 0 started, after removing all but the newest kKeptDumps dumps of the folder; 1 a server
// exists already; -1 the dump folder cannot be made; -2 the server did not start.
int startCrashServer(const std::wstring& dumpFolder,
                     const std::string& reportAddress,
                     CrashServerExitCallback exitCallback);
void stopCrashServer();
// Starts the heartbeat (period 3000 ms unless given); false without a server or when it
// runs already.
bool startHeartBeat(std::shared_ptr<CrashHeartBeatEvent>* event, int periodMs = 3000);

// The dump-request handling of the server: queues the upload of the dump with the client's
// process type. Uploads queued and not finished:
void crashQueueUpload(const crashkit::ClientInfo& client, const std::wstring& dumpPath);
int crashPendingUploads();
