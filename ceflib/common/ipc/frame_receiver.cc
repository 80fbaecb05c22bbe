#include "ceflib/common/ipc/frame_receiver.h"

#include <chrono>

#include "ceflib/common/util/events.h"

namespace ipc {

FrameReceiver::Step FrameReceiver::Next() {
  FrameAssembler::Result result;
  if (assembler_.held_size()) {
    size_t held = 0;
    result = assembler_.FeedHeld(&held);
    util::SCString(tag_ + "::last_size", std::to_string(held));
  } else {
    // In the middle of a frame the writer is sending the rest right now. When the reader
    // has caught up with it, a short pause lets the remaining pieces gather: a video frame
    // (some 85 pieces at 640x360) is then read in two or three wake-ups instead of one per
    // handful of pieces, each of which also costs the writer a wake-up call and a contended
    // queue lock.
    const auto pause = std::chrono::microseconds(assembler_.in_frame() ? kGatherPauseUs : 0);
    size_t size = 0;
    // The middle of a long frame goes straight into its payload buffer.
    uint8_t* target = assembler_.DirectTarget();
    QueueWait wait =
        ReceiveMessage(queue_, target ? target : message_, sizeof(message_), &size, pause);
    if (wait == QueueWait::kError) {
      assembler_.Reset();
      return Step::kError;
    }
    if (wait == QueueWait::kTimedOut || size == 0)
      return Step::kIdle;
    result = target ? assembler_.FeedDirect(size) : assembler_.Feed(message_, size);
  }
  // Both ends report held surplus under the client's name, as their logs always have.
  if (assembler_.last_surplus())
    util::SCString("ChannelClient::rest_len ", std::to_string(assembler_.last_surplus()));
  switch (result) {
    case FrameAssembler::Result::kComplete:
      return Step::kFrame;
    case FrameAssembler::Result::kNoMemory:
      return Step::kNoMemory;
    case FrameAssembler::Result::kDropped:
      util::SCString(tag_ + "::Receive",
                     "bad frame length " + std::to_string(assembler_.last_bad_length()));
      return Step::kPart;
    default:
      return Step::kPart;
  }
}

}  // namespace ipc
