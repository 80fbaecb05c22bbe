// comm::BrowserUseReport: how much processor time and memory the whole client uses. The
// browser samples itself and the machine, and reads its children's figures from the usage
// queue ("send_<pid>_<process GUID>", created 0600 and recorded in the runtime folder,
// removed at orderly exit); the children send UseReportRecords to it. Every sampling
// interval a sample is taken and its headline figures go to the listeners; every report
// interval the samples go to the collector as one "use_report" batch through
// client::ClientContext::PostBatchLog on the UI thread. Five StepTimers drive it: two
// one-shot starters, the sampling, report and 50 ms receive timers.
//
// While the report is off (the cloud settings do not enable it, as for a client that talks
// to no service) the listeners are still fed, so pages see real figures: SetConfig(false)
// with listeners registered starts the page feed instead (a one-shot starter after 1 s, then
// every sampling interval), which measures the browser and the machine only (no queue, no
// child figures, nothing kept or sent) and hands that to the listeners.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ceflib/common/listener_set.h"
#include "ceflib/common/step_timer.h"
#include "include/cef_base.h"

namespace comm {

class ReportListener {
 public:
  virtual ~ReportListener() = default;
  // total physical memory (MB), os cpu, os memory, total cpu, total memory of a sample.
  virtual void OnReportInfoUpdated(double total_memory,
                                   double os_cpu,
                                   double os_memory,
                                   double cpu,
                                   double memory) = 0;
};

// The latest figures of one child process.
struct SubProcessUsage {
  double cpu = 0;
  double memory = 0;
  bool in_classroom = false;
  bool extension_run = false;
  bool enable_sticker = false;
};

// One sample of the whole client (percent of the machine, MB).
struct UsageSample {
  double main_cpu = 0, main_memory = 0, os_cpu = 0, os_memory = 0;
  double cpu = 0, memory = 0;
  double renderer_cpu = 0, renderer_memory = 0, gpu_cpu = 0, gpu_memory = 0;
  double util_cpu = 0, util_memory = 0, extension_cpu = 0, extension_memory = 0;
  bool in_classroom = false, extension_run = false, enable_sticker = false;
};

// The browser's own measurements for a sample.
struct UsageMeasurements {
  double main_cpu = 0;
  double main_memory = 0;
  double os_cpu = 0;
  double total_memory = 0;
  double os_memory = 0;
};

class BrowserUseReport : public virtual CefBaseRefCounted {
 public:
  using Sampler = std::function<UsageMeasurements()>;

  static CefRefPtr<BrowserUseReport> GetInstance();

  // |sampler| measures the browser and the machine (default: comm::ProcessMonitor).
  explicit BrowserUseReport(Sampler sampler = Sampler());
  ~BrowserUseReport() override;

  void SetConfig(bool enable, int sampling_interval, int report_interval);
  void AddListener(ReportListener* listener);
  void RemoveListener(ReportListener* listener);
  void SetVideoTagRender(bool render);

  // Timer tasks (public so tests can drive a sample or a report at a chosen moment).
  void StartSampling(uint64_t generation);
  void StartReport(uint64_t generation);
  void OnTimerSampling();
  void OnTimerReport();
  void OnTimerRecvIpc();
  void StartFeed(uint64_t generation);
  // One measurement of the browser and the machine for the listeners only (report off).
  void OnTimerFeed();

  // Stops the timers and removes the queue this object created (orderly exit).
  void Shutdown();

  // The queue's name for this process.
  static std::string QueueName();
  int32_t sampling_interval() const { return sampling_interval_.load(); }
  int32_t report_interval() const { return report_interval_.load(); }
  bool HasQueue() const;
  bool HasTimers() const;
  // Samples not yet reported, by second.
  std::map<uint64_t, UsageSample> PendingSamples() const;
  // Records taken from the queue so far (read or dropped).
  int RecordsHandled() const { return records_handled_.load(); }

  // The batch text for samples (exposed for tests).
  std::string BuildReport(const std::map<uint64_t, UsageSample>& samples) const;

 private:
  struct Queue;

  void OnSubProcessUsage(int32_t processid,
                         double cpu,
                         double memory,
                         bool in_classroom,
                         bool extension_run,
                         bool enable_sticker,
                         const std::string& process_type);
  void NotifyListeners(double total_memory, const UsageSample& sample);
  void PostReport(const std::string& text);
  void StopTimers();
  // Creates the queue when there is none; true when one exists afterwards.
  bool EnsureQueueLocked();
  void DropQueueLocked();

  Sampler sampler_;
  std::atomic<bool> enable_{false};
  std::atomic<int32_t> sampling_interval_{5};
  std::atomic<int32_t> report_interval_{15};

  // The five timers, guarded by timers_mutex_; |generation_| tells starters that were
  // stopped meanwhile not to start their timer.
  mutable std::mutex timers_mutex_;
  uint64_t generation_ = 0;
  std::unique_ptr<StepTimer> sampling_starter_;
  std::unique_ptr<StepTimer> report_starter_;
  std::unique_ptr<StepTimer> sampling_timer_;
  std::unique_ptr<StepTimer> report_timer_;
  std::unique_ptr<StepTimer> recv_timer_;
  std::unique_ptr<StepTimer> feed_starter_;
  std::unique_ptr<StepTimer> feed_timer_;

  // Guards the tables and the samples.
  mutable std::mutex mutex_;
  std::map<int32_t, SubProcessUsage> renderer_, gpu_, util_, extension_;
  std::map<uint64_t, UsageSample> map_all_process_info;
  // Called on the sampling timer's thread, outside mutex_; once RemoveListener returns,
  // that listener is never called again.
  ListenerSet<ReportListener> listeners_;

  mutable std::mutex queue_mutex_;
  std::unique_ptr<Queue> recv_que_;
  bool queue_created_ = false;  // this object created the queue under QueueName()

  std::atomic<bool> video_tag_render_{false};
  std::atomic<int> records_handled_{0};

  IMPLEMENT_REFCOUNTING(BrowserUseReport);
};

}  // namespace comm
