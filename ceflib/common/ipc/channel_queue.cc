/*
 * Wraps Boost.Interprocess queues so that library exceptions come back as null pointers or
 * QueueWait values. A creator clears a leftover queue, checks for room and then creates; the other
 * end opens by name. SendFrame cuts a frame into pieces for SendMessage, which, like
 * ReceiveMessage, first tries without waiting and then waits up to the time WaitDeadline gives.
 */
#include "ceflib/common/ipc/channel_queue.h"

#include <algorithm>
#include <thread>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/permissions.hpp>

#include "base/os/queue_registry.h"
#include "ceflib/common/ipc/frame_codec.h"

namespace ipc {
namespace bip = boost::interprocess;

namespace {

// Boost's timed calls take an absolute UTC time, so each wait needs a fresh deadline, and local
// time would shift it by the zone offset.
boost::posix_time::ptime WaitDeadline() {
  return boost::posix_time::microsec_clock::universal_time() +
         boost::posix_time::milliseconds(kQueueWaitMs);
}

}  // namespace

std::shared_ptr<MessageQueue> CreateChannelQueue(const std::string& name,
                                                 size_t capacity,
                                                 std::string* error) {
  RemoveChannelQueue(name);
  // Checked after the removal, so that a leftover of this name does not count against the room it
  // is about to give back.
  if (!plat::SharedMemoryCanHoldQueue(capacity, kMaxMessageSize)) {
    if (error)
      *error = "no room in /dev/shm";
    return nullptr;
  }
  try {
    auto queue = std::make_shared<MessageQueue>(bip::create_only, name.c_str(), capacity,
                                                kMaxMessageSize, bip::permissions(0600));
    // Recorded only once the constructor has succeeded, so a failed creation adds no record.
    plat::RecordQueueCreator(name);
    return queue;
  } catch (const std::exception& e) {
    if (error)
      *error = e.what();
  } catch (...) {
    if (error)
      *error = "unknown";
  }
  return nullptr;
}

std::shared_ptr<MessageQueue> OpenChannelQueue(const std::string& name) {
  try {
    auto queue = std::make_shared<MessageQueue>(bip::open_only, name.c_str());
    // The receive buffers are kMaxMessageSize bytes: a larger queue cannot be served.
    if (queue->get_max_msg_size() > kMaxMessageSize)
      return nullptr;
    return queue;
  } catch (...) {
    return nullptr;
  }
}

void RemoveChannelQueue(const std::string& name) {
  if (name.empty())
    return;
  // For a recordable name the registry does the whole removal; the direct remove below serves the
  // other names.
  if (plat::IsRecordableQueueName(name)) {
    plat::RemoveRecordedQueue(name);
    return;
  }
  try {
    MessageQueue::remove(name.c_str());
  } catch (...) {
  }
}

QueueWait ReceiveMessage(MessageQueue& queue,
                         void* buffer,
                         size_t capacity,
                         size_t* size,
                         std::chrono::microseconds gather_pause) {
  try {
    MessageQueue::size_type received = 0;
    unsigned int priority = 0;
    // The deadline is only worked out when the queue is empty.
    if (!queue.try_receive(buffer, capacity, received, priority)) {
      // The pause comes on top of the timed wait: with 2000 microseconds, an empty queue can hold
      // the caller for about 102 ms.
      if (gather_pause.count() > 0)
        std::this_thread::sleep_for(gather_pause);
      if (!queue.timed_receive(buffer, capacity, received, priority, WaitDeadline()))
        return QueueWait::kTimedOut;
    }
    *size = received;
    return QueueWait::kDone;
  } catch (...) {
    return QueueWait::kError;
  }
}

QueueWait SendMessage(MessageQueue& queue, const void* data, size_t size) {
  try {
    // A frame's pieces nearly always find room: the deadline is only worked out when the
    // queue is full.
    if (queue.try_send(data, size, 0))
      return QueueWait::kDone;
    return queue.timed_send(data, size, 0, WaitDeadline()) ? QueueWait::kDone
                                                           : QueueWait::kTimedOut;
  } catch (...) {
    return QueueWait::kError;
  }
}

void SendWakeMessage(MessageQueue& queue) {
  try {
    // A full queue makes try_send return false, which can be ignored: the reader then has messages
    // to wake it anyway.
    queue.try_send("", 0, 0);
  } catch (...) {
  }
}

// Only whole accepted pieces count in |sent|, so *sent_bytes == 0 tells the caller that nothing
// went out and the frame may be tried again. A size of 0 returns kSent without sending a message.
FrameSendResult SendFrame(MessageQueue& queue,
                          const uint8_t* frame,
                          size_t size,
                          const FrameSendPolicy& policy,
                          size_t* sent_bytes) {
  size_t sent = 0;
  int waits = 0;
  FrameSendResult result = FrameSendResult::kSent;
  while (sent < size) {
    if (policy.keep_going && !policy.keep_going()) {
      result = FrameSendResult::kStopped;
      break;
    }
    size_t piece = std::min(size - sent, kMaxMessageSize);
    QueueWait wait = SendMessage(queue, frame + sent, piece);
    if (wait == QueueWait::kError) {
      result = FrameSendResult::kError;
      break;
    }
    if (wait == QueueWait::kDone) {
      sent += piece;
      waits = 0;
      continue;
    }
    // The count restarts with each accepted piece. With max_waits 20, time-outs 1 to 20 retry the
    // same piece and the 21st fails, after about 2.1 s. give_up is asked only after a time-out.
    if (waits++ >= policy.max_waits || (policy.give_up && policy.give_up())) {
      result = FrameSendResult::kFull;
      break;
    }
  }
  if (sent_bytes)
    *sent_bytes = sent;
  return result;
}

}  // namespace ipc
