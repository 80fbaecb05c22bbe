// comm::SubProcessUseReport: a child process's (pagehost's, the extension's) report of its
// own processor and memory use to the browser. Once started it waits 1000 ms, then every
// interval (at least 2 s) samples comm::ProcessMonitor, writes one JSON text and drops it
// as a UseReportRecord, without blocking, into the browser's queue "send_<main process
// id>_<channel uuid>" (opened, never created; a full queue drops the record, a missing one
// is opened again on the next tick). It also keeps the two identifiers the browser gave the
// process on its command line, which the renderer's extension start reads back.
//
// Threads: Start on the starting thread; the two StepTimers' tasks on their own threads;
// the flag setters from any thread (the flags are atomics, the texts are guarded).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ceflib/common/step_timer.h"
#include "ceflib/common/use_report_record.h"
#include "include/cef_base.h"

namespace comm {

// Puts |text| into the record's payload: length = strlen + 1, cut to 4095, with a NUL right
// behind the copied bytes; sets the payload kind to 8. A null text sets the length to 0 and
// answers -1; otherwise 0.
int SetUseReportPayload(UseReportRecord* record, const char* text);

class SubProcessUseReport : public virtual CefBaseRefCounted {
 public:
  static constexpr uint32_t kCodeUseReport = 20;
  static constexpr uint32_t kPayloadKindText = 8;
  static constexpr int kStartDelayMs = 1000;
  static constexpr int kMinIntervalSeconds = 2;

  // The process's reporter, made on first use and kept until exit.
  static SubProcessUseReport* GetInstance();
  // The start-up call of pagehost and the extension: starts the process's reporter with the
  // cloud settings' "use_report" switch and sampling interval when both identifiers the
  // browser passed are present; false (nothing started) when either is empty.
  static bool StartWithCloudSettings(const std::string& main_process_id,
                                     const std::string& ipc_uuid,
                                     const std::string& process_type);

  SubProcessUseReport();
  ~SubProcessUseReport() override;

  // Stores the values (the interval raised to 2 s); disabled: stops and frees both timers;
  // enabled: arms the one-shot start timer unless it exists already.
  void Start(bool enable,
             int interval_seconds,
             const std::string& main_process_id,
             const std::string& ipc_uuid,
             const std::string& process_type);

  std::string GetMainProcessId() const;
  std::string GetIpcUuid() const;
  void SetInClassroom(bool value) { in_classroom_ = value; }
  void SetExtensionRun(bool value) { extension_run_ = value; }
  void SetEnableSticker(bool value) { enable_sticker_ = value; }

  int interval() const { return interval_; }
  bool HasTimers() const;
  // Stops and frees both timers (orderly exit).
  void Stop();

  // Timer tasks, public so tests can drive a tick at a chosen moment.
  void OnTimerInit();
  void OnTimerReport();
  // The JSON text of one report with the given figures.
  std::string BuildReportText(double cpu, double memory) const;
  // Fills a cleared record for |text| and tries to send it; false when nothing was sent.
  bool SendReport(const std::string& text);

 private:
  struct Queue;

  mutable std::mutex mutex_;  // over the texts and the timers
  std::string main_process_id_;
  std::string ipc_uuid_;
  std::string process_type_;
  std::unique_ptr<StepTimer> start_timer_;
  std::unique_ptr<StepTimer> report_timer_;

  std::atomic<bool> enable_{false};
  std::atomic<int> interval_{5};
  std::atomic<bool> in_classroom_{false};
  std::atomic<bool> extension_run_{false};
  std::atomic<bool> enable_sticker_{false};

  std::mutex queue_mutex_;
  std::unique_ptr<Queue> send_que_;

  IMPLEMENT_REFCOUNTING(SubProcessUseReport);
};

}  // namespace comm
