/*
 * Samples this process's processor and memory use on a timer and posts the figures to the browser
 * as fixed-size records. Start stores the identifiers and arms a one-shot timer; its task,
 * OnTimerInit, creates the repeating timer, whose task, OnTimerReport, passes each sample through
 * BuildReportText to SendReport. mutex_ covers the texts and timers and queue_mutex_ the open
 * queue, and no method holds both at once. Stop takes mutex_ itself, so a caller must have
 * released it.
 */
#include "ceflib/common/sub_process_use_report.h"

#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>

#include <cstdlib>
#include <cstring>

#include "base/os/queue_registry.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/process_monitor.h"
#include "ceflib/common/util/events.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"

namespace bip = boost::interprocess;

namespace comm {

namespace {

constexpr double kMaxMemoryMb = 1048576;

}  // namespace

struct SubProcessUseReport::Queue {
  std::unique_ptr<bip::message_queue> queue;
};

int SetUseReportPayload(UseReportRecord* record, const char* text) {
  if (!text) {
    record->payload_length = 0;
    return -1;
  }
  // With the limit of 4095, "abc" gives length 4, its own NUL included, and a second NUL lands at
  // index 4. A text of 4095 characters gives 4096 and is cut to 4095; its NUL at index 4095 then
  // falls outside payload_length.
  size_t length = std::strlen(text) + 1;
  if (length >= sizeof(record->payload))
    length = sizeof(record->payload) - 1;
  std::memcpy(record->payload, text, length);
  record->payload[length] = '\0';
  record->payload_length = static_cast<uint32_t>(length);
  record->payload_kind = SubProcessUseReport::kPayloadKindText;
  return 0;
}

SubProcessUseReport* SubProcessUseReport::GetInstance() {
  // The reference is heap-held and never released, so timer tasks, which capture a bare this,
  // cannot outlive this reporter. The static's initializer runs once even when threads race here,
  // so the exit handler is registered once.
  static CefRefPtr<SubProcessUseReport>* instance = [] {
    auto* made = new CefRefPtr<SubProcessUseReport>(new SubProcessUseReport());
    // An orderly exit stops the timer threads before the statics they use go away.
    std::atexit([] { GetInstance()->Stop(); });
    return made;
  }();
  return instance->get();
}

bool SubProcessUseReport::StartWithCloudSettings(const std::string& main_process_id,
                                                 const std::string& ipc_uuid,
                                                 const std::string& process_type) {
  if (main_process_id.empty() || ipc_uuid.empty())
    return false;
  ConfigCloud* cloud = ConfigCloud::GetInstance();
  GetInstance()->Start(cloud->GetUseReportEnable(), cloud->GetUseReportSamplingInterval(),
                       main_process_id, ipc_uuid, process_type);
  return true;
}

SubProcessUseReport::SubProcessUseReport() = default;

SubProcessUseReport::~SubProcessUseReport() {
  Stop();
}

void SubProcessUseReport::Start(bool enable,
                                int interval_seconds,
                                const std::string& main_process_id,
                                const std::string& ipc_uuid,
                                const std::string& process_type) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    main_process_id_ = main_process_id;
    ipc_uuid_ = ipc_uuid;
    process_type_ = process_type;
  }
  // Zero would become a single 50 ms step in StepTimer; here 1 becomes 2 and 5 stays 5. A report
  // timer already running keeps its period, since the interval is applied when OnTimerInit creates
  // the timer.
  interval_ = interval_seconds < kMinIntervalSeconds ? kMinIntervalSeconds : interval_seconds;
  enable_ = enable;
  if (!enable) {
    Stop();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The start timer stays here after it has fired, so repeated enabled calls refresh the texts
  // without arming another one until Stop empties the member.
  if (start_timer_)
    return;
  start_timer_ = std::make_unique<StepTimer>();
  start_timer_->StartOnce(kStartDelayMs, [this] { OnTimerInit(); });
}

void SubProcessUseReport::Stop() {
  std::unique_ptr<StepTimer> start, report;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptying the members under the lock gives each timer to one caller when two Stop calls
    // overlap, and lets OnTimerInit see that it is too late.
    start.swap(start_timer_);
    report.swap(report_timer_);
  }
  // Stopped outside the lock: a task that is waiting for it can finish, and Stop joins it.
  if (start)
    start->Stop();
  if (report)
    report->Stop();
}

bool SubProcessUseReport::HasTimers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return start_timer_ || report_timer_;
}

std::string SubProcessUseReport::GetMainProcessId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return main_process_id_;
}

std::string SubProcessUseReport::GetIpcUuid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ipc_uuid_;
}

void SubProcessUseReport::OnTimerInit() {
  util::DebugPrint("OnTimerInit()");
  std::lock_guard<std::mutex> lock(mutex_);
  // A Stop since the start timer was armed took it away: then nothing starts.
  if (!start_timer_ || report_timer_)
    return;
  ProcessMonitor::GetInstance();  // its first sample precedes the first report
  // Made while mutex_ is held: a Stop either came first and was caught above, or comes later and
  // takes this timer too.
  report_timer_ = std::make_unique<StepTimer>();
  report_timer_->Start(StepTimer::SecondsToMs(interval_), [this] { OnTimerReport(); });
}

void SubProcessUseReport::OnTimerReport() {
  std::shared_ptr<ProcessMonitor> monitor = ProcessMonitor::GetInstance();
  double memory = monitor->GetMemoryUsage();
  double cpu = monitor->GetCpuUsage();
  SendReport(BuildReportText(cpu, memory));
}

std::string SubProcessUseReport::BuildReportText(double cpu, double memory) const {
  // A reading outside 0 to 1048576 is reported as 0, not clamped: -1 and 2000000 both give 0.
  if (memory < 0 || memory > kMaxMemoryMb)
    memory = 0;
  std::string type;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    type = process_type_;
  }
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("processid", static_cast<int>(getpid()));
  dict->SetString("process_type", type);
  dict->SetDouble("cpu_usage", cpu);
  dict->SetDouble("memory_usage", memory);
  dict->SetBool("is_in_classroom", in_classroom_);
  dict->SetBool("is_extension_run", extension_run_);
  dict->SetBool("enable_sticker", enable_sticker_);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

bool SubProcessUseReport::SendReport(const std::string& text) {
  std::string main_process_id, ipc_uuid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    main_process_id = main_process_id_;
    ipc_uuid = ipc_uuid_;
  }
  auto record = std::make_unique<UseReportRecord>();
  // The whole record is sent whatever the text's length, so clearing it keeps leftover heap bytes
  // out of the queue.
  std::memset(record.get(), 0, sizeof(UseReportRecord));
  record->sender_pid = static_cast<uint32_t>(getpid());
  record->destination_pid = static_cast<uint32_t>(std::atoi(main_process_id.c_str()));
  record->code = kCodeUseReport;
  SetUseReportPayload(record.get(), text.c_str());

  // Held from opening to sending, so one caller cannot reset the queue while another is sending on
  // it.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  try {
    if (!send_que_) {
      // The browser owns the queue: it is only ever opened here.
      std::string name = "send_" + main_process_id + "_" + ipc_uuid;
      // The name is on this process's command line, which every user can read: a queue of
      // that name made by another user is never opened.
      if (!plat::SharedMemoryIsOwn(name)) {
        LogWithLevel(0, "SubProcessUseReport::MakeSendUseData send ipc err");
        return false;
      }
      auto queue = std::make_unique<Queue>();
      // Throws when no such queue exists. send_que_ is set after this succeeds, so a failure
      // leaves it null and the next call tries again.
      queue->queue = std::make_unique<bip::message_queue>(bip::open_only, name.c_str());
      LogWithLevel(0, "m_send_que_::make_shared {}", name);
      send_que_ = std::move(queue);
    }
    // A full queue answers false and stays open. A record larger than the queue's message size
    // throws, which drops the handle below.
    return send_que_->queue->try_send(record.get(), sizeof(UseReportRecord), 0);
  } catch (...) {
    send_que_.reset();
    LogWithLevel(0, "SubProcessUseReport::MakeSendUseData send ipc err");
    return false;
  }
}

}  // namespace comm
