// The channel's message queues (Boost.Interprocess, in /dev/shm): creation by the end that
// owns them, opening by the other end, and the waits both ends use. A wait is a timed
// receive or send of kQueueWaitMs, so a message moves on as soon as it can while every
// flag and time-out is still looked at within that time; a stopping end puts an empty
// message into its own receive queue to end that wait at once, and both ends skip empty
// messages. Nothing here throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <boost/interprocess/ipc/message_queue.hpp>

namespace ipc {

using MessageQueue = boost::interprocess::message_queue;

constexpr int kQueueWaitMs = 100;

// Creates the queue create-only with owner-only access after clearing a leftover of the
// same name, and records this process as its creator. Null on failure, with the error's
// text in *error.
std::shared_ptr<MessageQueue> CreateChannelQueue(const std::string& name,
                                                 size_t capacity,
                                                 std::string* error);
// Opens a queue another process created; null when it cannot.
std::shared_ptr<MessageQueue> OpenChannelQueue(const std::string& name);
// Removes the queue and its creator record (nothing for an empty name).
void RemoveChannelQueue(const std::string& name);

enum class QueueWait { kDone, kTimedOut, kError };

// Receives one message into |buffer| (|capacity| must be at least the queue's message
// size), waiting at most kQueueWaitMs. With a |gather_pause|, a queue found empty is given
// that long to fill before the wait begins.
QueueWait ReceiveMessage(MessageQueue& queue,
                         void* buffer,
                         size_t capacity,
                         size_t* size,
                         std::chrono::microseconds gather_pause = std::chrono::microseconds(0));
// Sends one message at priority 0, waiting at most kQueueWaitMs for room.
QueueWait SendMessage(MessageQueue& queue, const void* data, size_t size);
// Puts an empty message into the queue when there is room; never waits.
void SendWakeMessage(MessageQueue& queue);

// Sending one frame as consecutive messages. Once a piece has gone out the frame is never
// restarted: the reader would take a repeated first piece for the rest of the frame.
struct FrameSendPolicy {
  int max_waits = 0;                 // full-queue waits allowed per piece
  std::function<bool()> keep_going;  // false: stop quietly (the channel is stopping)
  std::function<bool()> give_up;     // true: fail now (the peer has gone)
};
enum class FrameSendResult {
  kSent,     // every piece went out
  kStopped,  // keep_going turned false; the rest was not sent
  kFull,     // a piece found the queue full max_waits + 1 times in a row, or give_up
  kError,    // the queue library failed
};
FrameSendResult SendFrame(MessageQueue& queue,
                          const uint8_t* frame,
                          size_t size,
                          const FrameSendPolicy& policy,
                          size_t* sent_bytes);

}  // namespace ipc
