/*
 * Serves one channel with three loops: the caller's thread reassembles incoming frames, a dispatch
 * thread delivers their payloads, and a send thread writes queued blocks out. Init must succeed
 * before Run or Send has a queue to work on. The loops share running_, which starts true and is
 * cleared once by Stop, whether by an end packet, a failed send or the destructor. Each list has
 * its own mutex, and neither is held during a delivery or a queue write, so slow work on one side
 * does not block the others.
 */
#include "extension/ipc/channel_server.h"

#include <chrono>

#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/ipc/frame_receiver.h"
#include "ceflib/common/util/events.h"

namespace ipc {
namespace {

// A steady clock, so that setting the system time can neither trigger nor delay the idle timeout.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ChannelServer::ChannelServer(const std::string& name,
                             Delegate* delegate,
                             ParentCheck parent_running)
    : name_(name), delegate_(delegate), parent_running_(std::move(parent_running)) {}

// Each thread is stopped and joined, except the one running this destructor: a thread cannot join
// itself, so it is detached.
ChannelServer::~ChannelServer() {
  util::SC("ChannelServer::~ChannelServer", "");
  util::SC("ChannelServer::Uninit", "");
  Stop();
  for (std::thread* thread : {&send_thread_, &dispatch_thread_}) {
    if (!thread->joinable())
      continue;
    // The last owner can be an extension answering on the dispatch thread: that thread
    // goes on by itself and must not come back to this object.
    if (thread->get_id() == std::this_thread::get_id()) {
      if (thread == &dispatch_thread_ && dispatch_destroyed_)
        *dispatch_destroyed_ = true;
      thread->detach();
    } else
      thread->join();
  }
}

bool ChannelServer::ParentRunning() const {
  return !parent_running_ || parent_running_();
}

// The exchange lets only the first caller do the waking. Each mutex is taken and released after
// the flag is cleared so that no waiter sits between testing its condition and going to sleep; a
// notify falling in that gap would be lost.
void ChannelServer::Stop() {
  if (!running_.exchange(false))
    return;
  { std::lock_guard<std::mutex> lock(send_mutex_); }
  send_cond_.notify_all();
  { std::lock_guard<std::mutex> lock(dispatch_mutex_); }
  dispatch_cond_.notify_all();
  // Receive waits on the queue, not on a condition variable, so it takes a message to rouse it.
  if (recv_queue_)
    SendWakeMessage(*recv_queue_);
}

bool ChannelServer::Init() {
  inited_ = InitServer();
  util::SCString("ChannelServer::Init", inited_ ? "1" : "0");
  return inited_;
}

bool ChannelServer::InitServer() {
  if (inited_)
    return true;
  std::shared_ptr<MessageQueue> cmd, video;
  // Each try waits first and opens both queues again, even if only one was missing.
  for (int attempt = 0; attempt < 3 && !(cmd && video); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kQueueWaitMs));
    cmd = OpenChannelQueue(name_ + "cmd");
    video = OpenChannelQueue(name_ + "video");
  }
  bool ok = cmd && video;
  util::SC("ChannelServer::InitServer", ok ? "1" : "0");
  if (!ok)
    return false;
  recv_queue_ = cmd;
  send_queue_ = video;
  // The threads start after the queues are stored, because SendThread returns at once when it
  // finds no send queue.
  send_thread_ = std::thread([this] { SendThread(); });
  dispatch_thread_ = std::thread([this] { DispatchThread(); });
  // This only queues the acknowledgement; Init can return true before the client has seen it.
  SendBlock(EncodeAckFrame(), kSendInOrder);
  return true;
}

void ChannelServer::Uninit() {
  util::SC("ChannelServer::Uninit", "");
}

void ChannelServer::Run() {
  Receive();
}

// Copies the data, so the caller may reuse its buffer on return. True means queued, not delivered;
// empty, null or oversized data and a failed allocation give false.
bool ChannelServer::Send(const char* data, int length, int type) {
  if (!send_queue_ || length <= 0 || !data || size_t(length) > kMaxFramePayload + 4)
    return false;
  PacketBlock block = PacketBlock::Copy(data, size_t(length));
  return block && SendBlock(std::move(block), type);
}

bool ChannelServer::SendBlock(PacketBlock block, int type) {
  if (!send_queue_ || !block)
    return false;
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    // At most one newest-only entry waits at a time, and its replacement joins the back. With
    // reply A, frame 1, reply B waiting, adding frame 2 leaves A, B, frame 2.
    if (type == kSendNewestOnly) {
      for (auto it = send_list_.begin(); it != send_list_.end(); ++it) {
        if (it->type == kSendNewestOnly) {
          send_list_.erase(it);
          break;
        }
      }
    }
    send_list_.push_back(SendEntry{type, std::move(block)});
  }
  send_cond_.notify_all();
  return true;
}

void ChannelServer::SendThread() {
  if (!send_queue_)
    return;
  FrameSendPolicy policy;
  policy.max_waits = kPieceWaits;
  policy.keep_going = [this] { return running_.load(); };
  policy.give_up = [this] { return !ParentRunning(); };
  while (true) {
    SendEntry entry;
    {
      std::unique_lock<std::mutex> lock(send_mutex_);
      send_cond_.wait(lock, [this] { return !send_list_.empty() || !running_; });
      if (!running_)
        break;
      // The entry is taken out under the lock and sent after it is released, so callers of Send
      // never wait for a full queue.
      entry = std::move(send_list_.front());
      send_list_.pop_front();
    }
    FrameSendResult result =
        SendFrame(*send_queue_, entry.block.data(), entry.block.size(), policy, nullptr);
    if (result == FrameSendResult::kStopped)
      break;
    if (result == FrameSendResult::kFull) {
      util::SC("ChannelServer::try_send", "fail");
      Stop();
      break;
    }
    if (result == FrameSendResult::kError) {
      // Nothing later could be sent either: end the channel rather than queue unsent.
      util::SC("ChannelServer::try_send", "exception");
      Stop();
      break;
    }
  }
  // Every way out of the loop comes here, and blocks still unsent are discarded.
  std::lock_guard<std::mutex> lock(send_mutex_);
  send_list_.clear();
}

void ChannelServer::Dispatch(PacketBlock payload) {
  {
    std::lock_guard<std::mutex> lock(dispatch_mutex_);
    dispatch_queue_.push_back(std::move(payload));
  }
  dispatch_cond_.notify_all();
}

void ChannelServer::DispatchThread() {
  bool destroyed = false;
  dispatch_destroyed_ = &destroyed;
  while (true) {
    PacketBlock payload;
    {
      std::unique_lock<std::mutex> lock(dispatch_mutex_);
      dispatch_cond_.wait(lock, [this] { return !dispatch_queue_.empty() || !running_; });
      // Stopping wins over pending work: payloads still queued are dropped, not delivered.
      if (!running_)
        break;
      payload = std::move(dispatch_queue_.front());
      dispatch_queue_.pop_front();
    }
    if (delegate_)
      delegate_->OnReceive(reinterpret_cast<const char*>(payload.data()),
                           static_cast<int>(payload.size()));
    // The delivery may have destroyed the server, so this stack variable is tested before any
    // member is touched again.
    if (destroyed)
      return;
  }
  std::lock_guard<std::mutex> lock(dispatch_mutex_);
  dispatch_queue_.clear();
}

void ChannelServer::Receive() {
  if (!recv_queue_) {
    util::SC("ChannelServer::Receive", "cmd_ipc_ is null");
    return;
  }
  FrameReceiver receiver(*recv_queue_, LengthRule::kPayloadOnly, "ChannelServer");
  int64_t last_received = NowMs();
  while (running_) {
    FrameReceiver::Step step = receiver.Next();
    if (step == FrameReceiver::Step::kIdle) {
      if (receiver.assembler().in_frame()) {
        // The rest of a frame is awaited: a parent that has gone ends serving at once.
        if (!ParentRunning())
          break;
        continue;
      }
      // Silence alone does not end serving. After more than 4000 ms the parent is checked, and if
      // it runs the count restarts, so the next check is again over 4000 ms away.
      if (NowMs() - last_received <= kIdleTimeoutMs)
        continue;
      util::SC("ChannelServer::Receive", "timeout");
      if (!ParentRunning())
        break;
      last_received = NowMs();
      util::SC("ChannelServer::Receive", "host process exists");
      continue;
    }
    // Any step other than idle counts as activity, even a piece of an unfinished frame.
    last_received = NowMs();
    if (step == FrameReceiver::Step::kError)
      util::SC("ChannelServer::Receive", "exception");
    if (step == FrameReceiver::Step::kError || step == FrameReceiver::Step::kNoMemory)
      break;
    if (step != FrameReceiver::Step::kFrame)
      continue;
    PacketBlock payload = receiver.assembler().TakePayload();
    // Heartbeats and the end packet are handled here, not dispatched, so a slow delegate cannot
    // hold up a stop.
    if (IsHeartPayload(payload.data(), payload.size())) {
      // A sign of life only.
    } else if (IsEndPayload(payload.data(), payload.size())) {
      util::SC("ChannelServer::Receive", "kEndPacket");
      Stop();
    } else {
      Dispatch(std::move(payload));
    }
  }
  util::SC("ChannelServer::Receive", "end");
}

}  // namespace ipc
