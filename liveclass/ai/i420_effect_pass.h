// One effect pass over an engine video frame: the frame is packed into a work buffer, the
// effect function writes its output buffer, and the output goes back into the frame's
// planes only when the function answers 0. The two buffers are kept between frames and
// remade only when the frame size changes. Frames that cannot be packed pass unchanged.
// Not thread-safe: the owner serialises Run and Free.
#pragma once

#include <cstdint>
#include <vector>

#include "liveclass/ai/i420_packing.h"

class I420EffectPass {
 public:
  // |process|(width, height, input, output) -> int.
  template <typename Process>
  void Run(velartc::VideoFrame* frame, Process process) {
    const size_t size = frame ? PackedI420Size(frame->width, frame->height) : 0;
    if (size == 0 || !CanPackI420(*frame))
      return;
    if (in_.size() != size) {
      in_.assign(size, 0);
      out_.assign(size, 0);
    }
    PackI420(*frame, in_.data());
    if (process(frame->width, frame->height, in_.data(), out_.data()) == 0)
      UnpackI420(out_.data(), frame);
  }
  void Free() {
    std::vector<uint8_t>().swap(in_);
    std::vector<uint8_t>().swap(out_);
  }
  size_t size() const { return in_.size(); }

 private:
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
};
