// The browser's page calls that it stopped waiting for before pagehost answered them. The
// browser blocks a page for a fast call only so long; past that it tells pagehost it no
// longer waits (kScriptOpUnwait), and pagehost confirms at once unless the answer is
// already on its way. That word is read by whichever thread reads the link, while the call
// may be running on the renderer thread: the two meet here, so that exactly one of them
// decides where the call's callbacks go (carried in the answer, or pushed by pagehost in
// order with its other pushes). Calls are answered in the order they come; their ids rise,
// wrapping at 2^32.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

namespace cefshim {

class UnwaitedCalls {
 public:
  // A link reader: the browser stops waiting for |call_id|. True when it is not answered
  // yet: it is then unwaited (the caller tells the browser so), and once it has run its
  // callbacks are pushed and no answer is sent. False when its answer is already on its way.
  bool StopWaiting(uint32_t call_id);
  // Renderer thread, once call |call_id| has run: true when its answer goes to the waiting
  // browser (it counts as answered from now on); false when the browser stopped waiting.
  bool Answer(uint32_t call_id);

 private:
  std::mutex mutex_;
  bool any_answered_ = false;
  uint32_t last_answered_ = 0;
  std::set<uint32_t> unwaited_;
};

}  // namespace cefshim
