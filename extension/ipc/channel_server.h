// The extension program's end of the channel, one per process. It opens the two queues
// its parent created ("<name>cmd" in, "<name>video" out), acknowledges, reassembles each
// request and hands it to its delegate on a dispatch thread of its own, and sends frames
// back through a send thread. It watches its parent: when nothing has arrived for
// kIdleTimeoutMs and the parent is gone, serving ends.
// Threads: Receive runs on the caller's thread (the program's main thread, through Run);
// the send thread drains the send list; the dispatch thread calls the delegate, so every
// extension method runs there. Send is callable from any thread. The destructor stops and
// joins both threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ceflib/common/ipc/channel.h"
#include "ceflib/common/ipc/channel_queue.h"
#include "ceflib/common/ipc/packet_pool.h"

namespace ipc {

class ChannelServer : public Channel {
 public:
  class Delegate {
   public:
    // One complete request payload (followed by a zero byte); valid during the call.
    virtual void OnReceive(const char* data, int length) = 0;
    virtual ~Delegate() = default;
  };

  // Whether the process that started the extension still runs.
  using ParentCheck = std::function<bool()>;

  // Send types: an ordinary frame, and a video frame that replaces an unsent older one.
  static constexpr int kSendInOrder = 0;
  static constexpr int kSendNewestOnly = 1;
  static constexpr int kIdleTimeoutMs = 4000;
  // Full-queue waits per piece before the client counts as gone.
  static constexpr int kPieceWaits = 300;

  // Without a parent check the parent always counts as running.
  ChannelServer(const std::string& name, Delegate* delegate, ParentCheck parent_running = {});
  ~ChannelServer() override;

  bool Init() override;
  void Uninit() override;
  void Run() override;
  bool Send(const char* data, int length, int type) override;
  void Receive() override;
  // Send with a block that is handed over rather than copied.
  bool SendBlock(PacketBlock block, int type);

  bool running() const { return running_; }

 private:
  struct SendEntry {
    int type;
    PacketBlock block;
  };

  bool InitServer();
  bool ParentRunning() const;
  // Clears the running flag once and wakes every loop.
  void Stop();
  void SendThread();
  void DispatchThread();
  void Dispatch(PacketBlock payload);

  bool inited_ = false;
  const std::string name_;
  std::atomic<bool> running_{true};
  std::shared_ptr<MessageQueue> recv_queue_;
  std::shared_ptr<MessageQueue> send_queue_;
  std::mutex send_mutex_;
  std::thread send_thread_;
  std::condition_variable send_cond_;
  std::deque<PacketBlock> dispatch_queue_;
  std::mutex dispatch_mutex_;
  std::thread dispatch_thread_;
  // The dispatch thread's own flag (on its stack), set by the destructor when the last owner
  // lets go inside a delivery on that thread: the loop then ends without touching the object.
  bool* dispatch_destroyed_ = nullptr;
  std::condition_variable dispatch_cond_;
  Delegate* delegate_;
  std::list<SendEntry> send_list_;
  ParentCheck parent_running_;
};

}  // namespace ipc
