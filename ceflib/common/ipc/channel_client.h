// The client end of the channel to the extension program, owned by the browser process's
// or a renderer's connection object. It creates the two queues ("<name>cmd" to the
// extension, "<name>video" back), sends queued payloads once the extension has
// acknowledged, and hands every complete payload from the extension to its delegate.
// Threads: Send from any thread; one send thread; one receive thread, on which the
// delegate's OnConnectSuccess and OnReceive run; OnDisconnect runs on the send thread.
// Uninit joins both threads, so it must not run on either of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ceflib/common/ipc/channel.h"
#include "ceflib/common/ipc/channel_queue.h"
#include "ceflib/common/ipc/packet_pool.h"

namespace ipc {

class ChannelClient : public Channel {
 public:
  class Delegate {
   public:
    // |channel| names the reporting channel, so a report of a replaced one can be told.
    virtual void OnConnectSuccess(ChannelClient* channel) = 0;
    virtual void OnDisconnect(ChannelClient* channel) = 0;
    // One complete payload of an extension frame; the bytes live only during the call.
    virtual void OnReceive(const char* data, int length) = 0;
    virtual ~Delegate() = default;
  };

  static constexpr size_t kCmdQueueCapacity = 200;
  // The return queue's capacity on the first creation attempt; 400 less on each later one,
  // never below kMinVideoQueueCapacity.
  static constexpr size_t kVideoQueueCapacity = 1600;
  static constexpr size_t kMinVideoQueueCapacity = 800;
  // Full-queue waits per piece, and tries per frame that has not started going out.
  static constexpr int kPieceWaits = 20;
  static constexpr int kFrameTries = 3;

  ChannelClient(const std::string& name, Delegate* delegate);
  ~ChannelClient() override;

  bool Init() override;
  void Uninit() override;
  void Run() override {}
  bool Send(const char* data, int length, int type) override;
  void Receive() override;

  const std::string& name() const { return name_; }
  bool connected() const { return connected_; }
  bool acked() const { return acked_; }

 private:
  struct PendingFrame {
    PacketBlock data;
  };

  void RemoveMessageQueues();
  bool InitClient();
  std::shared_ptr<MessageQueue> CreateMessageQueue(const std::string& name, size_t capacity);
  void SendLoop();
  // false: the frame was not sent. *partial: some of it went out before the failure.
  bool SendCmdData(const uint8_t* data, size_t length, bool* partial);
  bool SendCmdDataInner(const uint8_t* data, size_t length, size_t* sent_bytes);
  void ClearSendQueue();

  const std::string name_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> running_{true};
  std::atomic<bool> acked_{false};
  std::shared_ptr<MessageQueue> cmd_ipc_;
  std::shared_ptr<MessageQueue> video_ipc_;
  Delegate* delegate_;
  std::deque<PendingFrame> send_queue_;
  std::mutex send_mutex_;
  std::condition_variable send_cond_;
  std::thread send_cmd_thread_;
  std::thread recv_video_thread_;
};

}  // namespace ipc
