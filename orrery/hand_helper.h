// HandHelper: the process-wide hand worker behind orrery's hand exports. The caller's thread
// only copies: its frame into the one latest-frame slot, and the latest result out. One
// worker thread loads and releases the models and runs every detection: it takes the newest
// frame from the slot, converts it from I420 to RGBA and runs the hand SDK on it. A caller
// faster than the worker overwrites the waiting frame instead of queueing work, so at most
// one detect task is ever queued.
//
// Threads: Init, Detect and Destroy from any caller thread; LoadModels, RunDetect and
// ReleaseModels on the worker only. The slot lock guards the frame slot, the result lock the
// result record; the handle and the loaded flag belong to the worker.
#ifndef ORRERY_HAND_HELPER_H_
#define ORRERY_HAND_HELPER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orrery/Glint/modules/hand/inc/hand_result.h"
#include "orrery/worker_loop.h"

namespace glint {
namespace hand {
class HandSDK;
}  // namespace hand
}  // namespace glint

namespace orrery {

class HandHelper {
 public:
  HandHelper();
  // Lets queued tasks finish and releases the models.
  ~HandHelper();
  HandHelper(const HandHelper&) = delete;
  HandHelper& operator=(const HandHelper&) = delete;

  // Posts a model load from `model_folder`; a load while models are loaded does nothing.
  int Init(const std::string& model_folder);
  // Puts the frame into the slot (posting a detect task unless one is queued) and copies
  // the latest result into `out`. Odd or non-positive sizes are not processed.
  int Detect(int reserved,
             int width,
             int height,
             const uint8_t* i420,
             glint::hand::HandResult* out);
  // Posts a model release.
  void Destroy();

  // For the process-wide helper, which is never destroyed: its worker is stopped while the
  // process exits, before the static objects its tasks use are destroyed.
  void StopWorkerAtExit();

  // Waits until every task posted so far has run (tests and tools).
  void Flush();
  // Byte size and address of the slot's frame buffer (tests).
  uint32_t frame_size();
  const uint8_t* frame_buffer();

 private:
  void LoadModels(const std::string& folder);
  void RunDetect();
  void ReleaseModels();
  // Registers the exit stop once more after a first kind of task ran, so it runs before the
  // static objects that task created are destroyed (exit destroys in reverse order).
  void RegisterExitStop(int kind);
  static void StopProcessWorker();

  // Worker thread only.
  bool loaded_ = false;
  glint::hand::HandSDK* handle_ = nullptr;
  std::vector<uint8_t> work_frame_;
  std::vector<uint8_t> rgba_;
  bool exit_stop_registered_[2] = {false, false};
  std::atomic<bool> stop_at_exit_{false};

  // The latest-frame slot.
  std::mutex slot_lock_;
  uint32_t frame_size_ = 0;
  std::unique_ptr<uint8_t[]> frame_;
  int frame_width_ = 0;
  int frame_height_ = 0;
  bool frame_waiting_ = false;
  bool task_queued_ = false;

  std::mutex result_lock_;
  std::unique_ptr<glint::hand::HandResult> result_;

  // Last member: destroyed first, so its thread stops before the state above goes away.
  std::unique_ptr<WorkerLoop> worker_;
};

}  // namespace orrery

#endif  // ORRERY_HAND_HELPER_H_
