// One step of a channel end's receive loop: takes held surplus or the next queue message
// (straight into the payload buffer in the middle of a long frame), feeds the assembler
// and logs surplus and dropped frames. Each end keeps its own loop around it for what
// differs: its flags, time-outs and what it does with a payload. One thread only.
#pragma once

#include <string>

#include "ceflib/common/ipc/channel_queue.h"
#include "ceflib/common/ipc/frame_assembler.h"

namespace ipc {

class FrameReceiver {
 public:
  enum class Step {
    kIdle,      // nothing arrived within the wait (or a wake-up message)
    kPart,      // a message was taken; no whole frame yet (or it was dropped)
    kFrame,     // a whole payload is ready: assembler().payload()
    kError,     // the queue library failed; a partly collected frame is dropped
    kNoMemory,  // no buffer for a payload
  };

  // |tag| names the end in its log lines ("ChannelClient", "ChannelServer").
  FrameReceiver(MessageQueue& queue, LengthRule rule, const std::string& tag)
      : queue_(queue), assembler_(rule), tag_(tag) {}

  Step Next();
  FrameAssembler& assembler() { return assembler_; }

  // How long the reader waits for the rest of a frame once it has caught up with the writer.
  static constexpr int kGatherPauseUs = 1000;

 private:
  MessageQueue& queue_;
  FrameAssembler assembler_;
  const std::string tag_;
  uint8_t message_[kMaxMessageSize];
};

}  // namespace ipc
