// The owner of the connection to the extension program: names and creates the channel,
// starts the program, keeps it alive with a heartbeat every 2 s once it has acknowledged,
// and on a loss restarts it under a new channel name and tells its listeners; the third
// loss since the last giving up (with listeners registered) gives the separate process up.
// With no listener registered it restarts after every loss.
//
// Threads: one connection thread, made by the first Init and kept until destruction, sends
// the heartbeats and handles every loss (restart, giving up), so a channel is never
// stopped from one of its own threads: a loss the channel reports from its send thread
// (OnDisconnect) is only recorded there. Stopping a replaced channel waits at most
// kUninitWaitMs; a channel that does not stop in time (its queue's lock held by a killed
// process) is abandoned with its queues. The channel handle is a shared_ptr swapped under
// the lock; callers use snapshots. Listeners are called on the connection thread; once
// RemoveDelegate returns, that listener is never called again (a removal from inside a
// call does not wait for itself). Loss and acknowledgement reports of a channel that has
// been replaced are ignored. After giving up, CallMethod answers an error at once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ceflib/common/ipc/call_method_request.h"
#include "ceflib/common/ipc/channel_client.h"
#include "ceflib/common/ipc/data_handle.h"
#include "ceflib/common/ipc/ipc_heart.h"
#include "ceflib/common/listener_set.h"

namespace plat {
class Process;
}

namespace ipc {

class ClientHandler : public ChannelClient::Delegate {
 public:
  class Delegate {
   public:
    virtual void OnSeparationProcessCrash() = 0;
    virtual void OnDisableSeparationProcess() = 0;
    virtual ~Delegate() = default;
  };

  static constexpr int kMaxLosses = 3;
  static constexpr int kStartTries = 3;
  static constexpr int kUninitWaitMs = 3000;
  static constexpr int kNoChannelError = -1;

  ClientHandler();
  ~ClientHandler() override;

  // Opens a channel and starts the program; true at once when already enabled. Does not
  // set the enabled flag (the owner records the result).
  bool Init();
  void SetExtensionEnabled(bool enabled) { extension_enabled_ = enabled; }
  bool IsExtensionEnabled() const { return extension_enabled_; }
  void AddDelegate(Delegate* delegate);
  void RemoveDelegate(Delegate* delegate);

  void OnConnectSuccess(ChannelClient* channel) override;
  void OnDisconnect(ChannelClient* channel) override;
  void OnReceive(const char* data, int length) override;

  // Queues one payload on the current channel; false without a channel.
  bool Send(const std::string& payload);
  // Sends one "CallMethod" request. Without a channel (never opened, or given up) the call
  // is answered at once through the data handle with an OnMethodError reply of
  // kNoChannelError.
  void CallMethod(const std::string& extension_id,
                  const std::string& method,
                  const std::string& args,
                  const CallbackInfo& info);

  std::shared_ptr<ChannelClient> channel() const;
  std::string channel_name() const;
  pid_t extension_pid() const;
  int crash_count() const { return crash_count_; }
  // Heartbeats that went onto a channel.
  int heartbeats() const { return heartbeats_; }
  bool IsExtensionProcessAlive();
  void KillExtensionProcess();
  // Stops the heartbeat; ResetHeart starts it again, the first beat at once. Off the
  // connection thread it also waits for a beat already under way (and a loss it found) to
  // end, so nothing the heartbeat does follows its return.
  void StopHeart();
  void ResetHeart();
  bool IsHeartBeating() const;

 protected:
  // Starts the program for the current channel; false in the base.
  virtual bool RunExtensionProcess() { return false; }
  virtual std::string GetExtensionProcessPath() { return std::string(); }
  // The decoder Init makes once.
  virtual std::shared_ptr<DataHandle> CreateDataHandle();
  // Starts |path| with |args| up to kStartTries times and keeps the process.
  bool StartExtensionProcess(const std::string& path, const std::vector<std::string>& args);
  // <program folder>/extension, reported under |tag|.
  static std::string ExtensionPathInProgramFolder(const std::string& tag);
  // StartExtensionProcess, then reports under |tag| the result ("1" or "0") followed by
  // " cmd_line = " and the arguments joined by blanks.
  bool StartAndReportExtensionProcess(const std::string& tag,
                                      const std::string& path,
                                      const std::vector<std::string>& args);

 private:
  void ConnectionLoop();
  void SendHeart();
  void HandleLoss();
  bool RestartExtensionProcess();
  std::string NewChannelName();
  std::shared_ptr<ChannelClient> OpenChannel();
  // Stops |channel| off the calling thread, waiting at most kUninitWaitMs.
  static void CloseChannel(std::shared_ptr<ChannelClient> channel);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<ChannelClient> channel_;
  std::shared_ptr<DataHandle> data_handle_;
  std::shared_ptr<plat::Process> process_;
  std::string channel_name_;
  IPCHeart heart_;
  bool loss_pending_ = false;
  bool beat_under_way_ = false;
  bool quit_ = false;
  std::thread connection_thread_;
  std::atomic<bool> extension_enabled_{false};
  std::atomic<int> crash_count_{0};
  std::atomic<int> heartbeats_{0};
  comm::ListenerSet<Delegate> delegates_;
};

}  // namespace ipc
