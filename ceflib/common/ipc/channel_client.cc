#include "ceflib/common/ipc/channel_client.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/ipc/frame_receiver.h"
#include "ceflib/common/util/events.h"

namespace ipc {

namespace {

// The names of channels this process created whose queues are still named. The connections
// live as long as their processes and are never stopped: one the extension never
// acknowledged (its program did not start, or the process ends first) would otherwise leave
// its queues in /dev/shm, so the process's exit removes them. Each name is kept with the pid
// that made it, so a forked child that exits leaves its parent's queues alone.
class NamedChannels {
 public:
  static NamedChannels& Get() {
    static NamedChannels* channels = new NamedChannels();  // still there when exit runs
    return *channels;
  }
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!exit_hook_)
      exit_hook_ = std::atexit([] { Get().RemoveOwn(); }) == 0;
    names_[name] = getpid();
  }
  void Forget(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.erase(name);
  }

 private:
  void RemoveOwn() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = names_.begin(); it != names_.end();) {
      if (it->second != getpid()) {
        ++it;
        continue;
      }
      RemoveChannelQueue(it->first + "cmd");
      RemoveChannelQueue(it->first + "video");
      it = names_.erase(it);
    }
  }

  std::mutex mutex_;
  std::map<std::string, pid_t> names_;
  bool exit_hook_ = false;
};

}  // namespace

ChannelClient::ChannelClient(const std::string& name, Delegate* delegate)
    : name_(name), delegate_(delegate) {
  RemoveMessageQueues();
}

ChannelClient::~ChannelClient() {
  util::SC("ChannelClient::ChannelClient", "");
  if (running_)
    Uninit();
  delegate_ = nullptr;
  RemoveMessageQueues();
}

void ChannelClient::RemoveMessageQueues() {
  if (name_.empty())
    return;
  RemoveChannelQueue(name_ + "cmd");
  RemoveChannelQueue(name_ + "video");
  NamedChannels::Get().Forget(name_);
}

bool ChannelClient::Init() {
  running_ = true;
  connected_ = InitClient();
  if (connected_)
    recv_video_thread_ = std::thread([this] { Receive(); });
  else
    util::SC("ChannelClient::Init", "failed");
  return connected_;
}

std::shared_ptr<MessageQueue> ChannelClient::CreateMessageQueue(const std::string& name,
                                                                size_t capacity) {
  std::string error;
  std::shared_ptr<MessageQueue> queue = CreateChannelQueue(name, capacity, &error);
  if (!queue) {
    RemoveChannelQueue(name);
    util::SCString("ChannelClient::CreateMessageQueue", "failed:" + error);
  }
  return queue;
}

bool ChannelClient::InitClient() {
  std::shared_ptr<MessageQueue> cmd, video;
  for (int attempt = 0; attempt < 3 && !(cmd && video); ++attempt) {
    if (!cmd)
      cmd = CreateMessageQueue(name_ + "cmd", kCmdQueueCapacity);
    size_t capacity = kVideoQueueCapacity - 400 * attempt;
    if (capacity < kMinVideoQueueCapacity)
      capacity = kMinVideoQueueCapacity;
    if (!video)
      video = CreateMessageQueue(name_ + "video", capacity);
    if (!(cmd && video))
      std::this_thread::sleep_for(std::chrono::milliseconds(kQueueWaitMs));
  }
  bool ok = cmd && video;
  util::SC("ChannelClient::InitClient", ok ? "1" : "0");
  if (!ok) {
    cmd.reset();
    video.reset();
    RemoveMessageQueues();
    return false;
  }
  NamedChannels::Get().Add(name_);
  cmd_ipc_ = cmd;
  video_ipc_ = video;
  connected_ = true;
  send_cmd_thread_ = std::thread([this] { SendLoop(); });
  return true;
}

bool ChannelClient::Send(const char* data, int length, int /*type*/) {
  if (length < 0 || size_t(length) > kMaxFramePayload || (length > 0 && !data))
    return false;
  PacketBlock block = PacketBlock::Copy(data, size_t(length));
  if (!block)
    return false;
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    send_queue_.push_back(PendingFrame{std::move(block)});
  }
  send_cond_.notify_all();
  return true;
}

void ChannelClient::SendLoop() {
  while (connected_) {
    PendingFrame frame;
    {
      std::unique_lock<std::mutex> lock(send_mutex_);
      send_cond_.wait(lock, [this] { return !connected_ || (!send_queue_.empty() && acked_); });
      if (!connected_)
        break;
      frame = std::move(send_queue_.front());
      send_queue_.pop_front();
    }
    // Written without the lock, so Send never waits behind a full queue.
    bool partial = false;
    if (!SendCmdData(frame.data.data(), frame.data.size(), &partial) && partial)
      break;  // the extension holds half a frame: nothing later can be read correctly
  }
  ClearSendQueue();
}

void ChannelClient::ClearSendQueue() {
  std::lock_guard<std::mutex> lock(send_mutex_);
  util::SCString("ChannelClient::ClearSendQueue", "size=" + std::to_string(send_queue_.size()));
  send_queue_.clear();
}

bool ChannelClient::SendCmdData(const uint8_t* data, size_t length, bool* partial) {
  for (int attempt = 0; attempt < kFrameTries; ++attempt) {
    size_t sent = 0;
    if (SendCmdDataInner(data, length, &sent))
      return true;
    if (!running_)
      return false;  // stopping: not a lost extension
    if (sent > 0) {
      *partial = true;
      break;
    }
  }
  if (delegate_) {
    util::SC("ChannelClient::SendCmdData", "send fail");
    delegate_->OnDisconnect(this);
  }
  return false;
}

bool ChannelClient::SendCmdDataInner(const uint8_t* data, size_t length, size_t* sent_bytes) {
  PacketBlock frame = EncodeClientFrame(data, length);
  if (!frame)
    return false;
  if (!acked_) {
    util::SC("ChannelClient::SendCmdDataInner", "connected fail");
    return false;
  }
  FrameSendPolicy policy;
  policy.max_waits = kPieceWaits - 1;
  policy.keep_going = [this] { return running_.load(); };
  switch (SendFrame(*cmd_ipc_, frame.data(), frame.size(), policy, sent_bytes)) {
    case FrameSendResult::kSent:
    case FrameSendResult::kStopped:
      return true;
    case FrameSendResult::kFull:
      util::SC("ChannelClient::try_send", "fail");
      return false;
    case FrameSendResult::kError:
      util::SC("ChannelClient::try_send", "exception");
      return false;
  }
  return false;
}

void ChannelClient::Receive() {
  if (!video_ipc_)
    return;
  FrameReceiver receiver(*video_ipc_, LengthRule::kWholeFrame, "ChannelClient");
  while (running_) {
    FrameReceiver::Step step = receiver.Next();
    if (step == FrameReceiver::Step::kError)
      util::SC("ChannelClient::Receive", "exception");
    if (step == FrameReceiver::Step::kError || step == FrameReceiver::Step::kNoMemory)
      break;
    if (step != FrameReceiver::Step::kFrame)
      continue;
    const PacketBlock& payload = receiver.assembler().payload();
    if (IsAckPayload(payload.data(), payload.size())) {
      {
        std::lock_guard<std::mutex> lock(send_mutex_);
        acked_ = true;
      }
      util::SC("ChannelClient::Receive", "ACK");
      // The extension acknowledges once it holds both queues: their names are no longer
      // needed, and without them nothing stays in /dev/shm however either process ends
      // (this end lives as long as its process, which may be killed).
      RemoveMessageQueues();
      send_cond_.notify_all();
      if (delegate_)
        delegate_->OnConnectSuccess(this);
      else
        util::SC("ChannelClient::Receive", "delegate_ is null");
    } else if (delegate_) {
      delegate_->OnReceive(reinterpret_cast<const char*>(payload.data()),
                           static_cast<int>(payload.size()));
    }
  }
  // A frame still being collected is dropped with the receiver, never handed on.
  util::SC("ChannelClient::Receive", "end");
}

void ChannelClient::Uninit() {
  util::SC("ChannelClient::Uninit", "");
  {
    // running_ first: a send that fails from here on is the stop, not a lost extension.
    std::lock_guard<std::mutex> lock(send_mutex_);
    running_ = false;
    acked_ = false;
    connected_ = false;
  }
  send_cond_.notify_all();
  if (video_ipc_)
    SendWakeMessage(*video_ipc_);
  if (recv_video_thread_.joinable())
    recv_video_thread_.join();
  util::SC("ChannelClient::Uninit", "wait send_cmd_thread_ stop");
  if (send_cmd_thread_.joinable())
    send_cmd_thread_.join();
  util::SC("ChannelClient::Uninit", "wait recv_video_thread_ stop");
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    if (cmd_ipc_) {
      util::SC("ChannelClient::Uninit", "rest cmd_ipc_");
      cmd_ipc_.reset();
    }
  }
  if (video_ipc_) {
    util::SC("ChannelClient::Uninit", "rest video_ipc_");
    video_ipc_.reset();
  }
  RemoveMessageQueues();
}

}  // namespace ipc
