/*
 * Collects the processor and memory use of the main process and its subprocesses and posts it in
 * batches. Subprocess records come in through a shared-memory queue that a timer polls, and are
 * filed by process type. The sampling timer folds those tables into one sample, empties them and
 * tells the listeners; the report timer later takes the stored samples and posts them. With
 * reporting off, a lighter feed of main-process figures can serve the listeners. mutex_ guards
 * tables and samples, timers_mutex_ the timers and their generation, queue_mutex_ the queue.
 */
#include "ceflib/common/browser/browser_use_report.h"

#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/os/queue_registry.h"
#include "ceflib/common/browser/net/batch_log.h"
#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/process_monitor.h"
#include "ceflib/common/use_report_record.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/page_view.h"
#include "ceflib/common/util/system_info.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"
#include "include/wrapper/cef_closure_task.h"

namespace bip = boost::interprocess;

namespace comm {

// The class knows this type by name only, which keeps the Boost queue out of its declaration.
struct BrowserUseReport::Queue {
  std::unique_ptr<bip::message_queue> queue;
};

namespace {

// Rounds to three decimals: 12.3456 becomes 12346.1 after scaling and adding a half, is floored to
// 12346 and gives 12.346.
double Round3(double x) {
  return std::floor(x * 1000 + 0.5) / 1000;
}

UsageMeasurements MeasureWithProcessMonitor() {
  UsageMeasurements m;
  std::shared_ptr<ProcessMonitor> monitor = ProcessMonitor::GetInstance();
  m.main_cpu = monitor->GetCpuUsage();
  m.main_memory = monitor->GetMemoryUsage();
  m.os_cpu = monitor->GetSystemCpuUsage();
  monitor->GetSystemMemory(&m.total_memory, &m.os_memory);
  return m;
}

// A number member (integer or decimal) as a double; 0 when missing or of another type.
double NumberOf(const Json::Value& object, const char* key) {
  const Json::Value* v = object.find(key, key + std::strlen(key));
  // Booleans are excluded by name so that true cannot read as 1.
  return v && v->isNumeric() && !v->isBool() ? v->asDouble() : 0;
}

// Adds to what the caller passes in. The flags are or-ed into the sample, so one process that sets
// a flag in one of the tables is enough to set it for the whole sample.
void AddTable(const std::map<int32_t, SubProcessUsage>& table,
              double* cpu,
              double* memory,
              UsageSample* sample) {
  for (const auto& entry : table) {
    *cpu += entry.second.cpu;
    *memory += entry.second.memory;
    sample->in_classroom |= entry.second.in_classroom;
    sample->extension_run |= entry.second.extension_run;
    sample->enable_sticker |= entry.second.enable_sticker;
  }
}

const char* Flag(bool value) {
  return value ? "true" : "false";
}

}  // namespace

CefRefPtr<BrowserUseReport> BrowserUseReport::GetInstance() {
  // The static initializer runs once even when threads race here. The reference it allocates is
  // never deleted, so the object outlives static destruction and is still there for the exit
  // handler.
  static CefRefPtr<BrowserUseReport>* instance = [] {
    auto* made = new CefRefPtr<BrowserUseReport>(new BrowserUseReport());
    // An orderly exit stops the timers and removes the queue from /dev/shm.
    std::atexit([] { GetInstance()->Shutdown(); });
    return made;
  }();
  return *instance;
}

// An empty sampler falls back to the process monitor, so later code calls sampler_ without
// checking it.
BrowserUseReport::BrowserUseReport(Sampler sampler)
    : sampler_(sampler ? std::move(sampler) : Sampler(MeasureWithProcessMonitor)) {}

BrowserUseReport::~BrowserUseReport() {
  Shutdown();
}

// Creation and removal each build the name anew, so pid and GUID must give the same text
// throughout the life of the process.
std::string BrowserUseReport::QueueName() {
  return UseReportQueueName(static_cast<uint32_t>(getpid()), util::GetProcessGuid());
}

void BrowserUseReport::SetConfig(bool enable, int sampling_interval, int report_interval) {
  enable_ = enable;
  // Both intervals are in seconds and at least 2, and a report interval is never shorter than the
  // sampling one: 1 and 1 become 2 and 2, while 10 and 5 become 10 and 10.
  int32_t sampling = sampling_interval < 2 ? 2 : sampling_interval;
  int32_t report = report_interval < 2 ? 2 : report_interval;
  if (report < sampling)
    report = sampling;
  sampling_interval_ = sampling;
  report_interval_ = report;
  if (!enable) {
    // Must come before the feed starter is made: it raises the generation, and the starter has to
    // capture the new value or StartFeed would turn it away.
    StopTimers();
    bool listening = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listening = !listeners_.empty();
    }
    if (listening) {
      std::lock_guard<std::mutex> lock(timers_mutex_);
      const uint64_t generation = generation_;
      feed_starter_ = std::make_unique<StepTimer>();
      feed_starter_->StartOnce(1000, [this, generation] { StartFeed(generation); });
    }
    return;
  }
  {
    // The full report replaces the page feed.
    std::unique_ptr<StepTimer> feed[2];
    {
      std::lock_guard<std::mutex> lock(timers_mutex_);
      feed[0] = std::move(feed_starter_);
      feed[1] = std::move(feed_timer_);
    }
    for (auto& timer : feed) {
      if (timer && !timer->IsStopped())
        timer->Stop();
    }
  }
  {
    // A failure here is not final, because OnTimerRecvIpc tries again on its next tick.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!recv_que_) {
      if (EnsureQueueLocked())
        LogWithLevel(0, "SetConfig recv_que_::make_shared");
      else
        LogWithLevel(0, "SetConfig recv_que_::make_shared err");
    }
  }
  std::lock_guard<std::mutex> lock(timers_mutex_);
  uint64_t generation = generation_;
  // Only missing timers are made, so a repeated call that enables reporting does not double them.
  if (!sampling_starter_) {
    sampling_starter_ = std::make_unique<StepTimer>();
    sampling_starter_->StartOnce(1000, [this, generation] { StartSampling(generation); });
  }
  if (!report_starter_) {
    report_starter_ = std::make_unique<StepTimer>();
    // The extra second lets sampling start first; a report tick that finds no samples does
    // nothing.
    report_starter_->StartOnce(2000, [this, generation] { StartReport(generation); });
  }
  if (!recv_timer_) {
    recv_timer_ = std::make_unique<StepTimer>();
    // Each tick takes at most one record, so the queue drains by no more than about twenty records
    // a second.
    recv_timer_->Start(50, [this] { OnTimerRecvIpc(); });
  }
}

void BrowserUseReport::StartSampling(uint64_t generation) {
  std::lock_guard<std::mutex> lock(timers_mutex_);
  // If StopTimers ran during the starter's wait, the generation has moved on, say from 4 to 5, and
  // a callback carrying 4 must start nothing. The second test prevents a second sampling timer.
  if (generation != generation_ || sampling_timer_)
    return;
  sampler_();  // the first call takes the processor baselines
  sampling_timer_ = std::make_unique<StepTimer>();
  sampling_timer_->Start(StepTimer::SecondsToMs(sampling_interval_), [this] { OnTimerSampling(); });
}

void BrowserUseReport::StartFeed(uint64_t generation) {
  {
    // This scope ends before the first feed, so listeners are not called with timers_mutex_ held.
    std::lock_guard<std::mutex> lock(timers_mutex_);
    if (generation != generation_ || feed_timer_)
      return;
    feed_timer_ = std::make_unique<StepTimer>();
    feed_timer_->Start(StepTimer::SecondsToMs(sampling_interval_), [this] { OnTimerFeed(); });
  }
  OnTimerFeed();  // the first figures now (the processor baselines: their use reads 0)
}

// Fills the totals from the main process alone and stores no sample, so the feed leaves nothing
// behind for a report.
void BrowserUseReport::OnTimerFeed() {
  std::lock_guard<std::mutex> lock(mutex_);
  const UsageMeasurements m = sampler_();
  UsageSample s;
  s.os_cpu = m.os_cpu;
  s.os_memory = m.os_memory;
  s.cpu = Round3(m.main_cpu);
  s.memory = Round3(m.main_memory);
  NotifyListeners(m.total_memory, s);
}

void BrowserUseReport::StartReport(uint64_t generation) {
  std::lock_guard<std::mutex> lock(timers_mutex_);
  if (generation != generation_ || report_timer_)
    return;
  report_timer_ = std::make_unique<StepTimer>();
  report_timer_->Start(StepTimer::SecondsToMs(report_interval_), [this] { OnTimerReport(); });
}

// The caller holds queue_mutex_. True means that recv_que_ is ready for use, whether it was
// already there or has just been made.
bool BrowserUseReport::EnsureQueueLocked() {
  if (recv_que_)
    return true;
  std::string name = QueueName();
  // A queue this object made and dropped after an error is made again under the same name.
  if (queue_created_) {
    // create_only below throws when the name exists, so the leftover has to go first.
    plat::RemoveRecordedQueue(name);
    queue_created_ = false;
  }
  // Checked beforehand because a shared-memory file can be sized beyond the room in /dev/shm;
  // touching a page that cannot be backed then raises SIGBUS, which the catch below cannot
  // intercept.
  if (!plat::SharedMemoryCanHoldQueue(kUseReportMaxMessages, sizeof(UseReportRecord)))
    return false;
  try {
    auto queue = std::make_unique<Queue>();
    queue->queue =
        std::make_unique<bip::message_queue>(bip::create_only, name.c_str(), kUseReportMaxMessages,
                                             sizeof(UseReportRecord), bip::permissions(0600));
    // Set as soon as the queue exists, so that Shutdown removes it even when recording its creator
    // fails.
    queue_created_ = true;
    recv_que_ = std::move(queue);
    if (!plat::RecordQueueCreator(name))
      LogWithLevel(2, "BrowserUseReport: queue not recorded in the runtime folder");
    return true;
  } catch (...) {
    return false;
  }
}

void BrowserUseReport::DropQueueLocked() {
  // Closes this process's handle only. The name stays in /dev/shm and queue_created_ stays set,
  // which tells EnsureQueueLocked or Shutdown to remove it.
  recv_que_.reset();
}

void BrowserUseReport::OnTimerRecvIpc() {
  UseReportRecord record;
  bool received = false;
  {
    // Held for the receive only; parsing and filing the record happen after it is released.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    try {
      if (!recv_que_) {
        if (!EnsureQueueLocked()) {
          LogWithLevel(0, "OnTimerRecvIpc recv_que_ err");
          return;
        }
        LogWithLevel(0, "OnTimerRecvIpc recv_que_::make_shared");
      }
      // A message shorter than the record leaves the rest zero, so no stale bytes follow its text.
      std::memset(&record, 0, sizeof(record));
      bip::message_queue::size_type size = 0;
      unsigned int priority = 0;
      // Returns at once when the queue is empty. The buffer must be no smaller than the queue's
      // maximum message size, and both are sizeof(UseReportRecord).
      received = recv_que_->queue->try_receive(&record, sizeof(record), size, priority);
    } catch (...) {
      // After an error the queue counts as unusable; the next tick makes a new one under the same
      // name.
      DropQueueLocked();
      LogWithLevel(0, "OnTimerRecvIpc recv_que_ err");
      return;
    }
  }
  if (!received)
    return;
  // The text ends at its NUL, or at the end of its field when a sender left none.
  std::string text(record.payload, strnlen(record.payload, sizeof(record.payload)));
  LogWithLevel(0, "BrowserUseReport::OnTimerRecvIpc() json: {}", text);
  Json::Value root;
  if (util::ParseJsonObject(text, &root)) {
    OnSubProcessUsage(util::JsonInt(root, "processid"), NumberOf(root, "cpu_usage"),
                      NumberOf(root, "memory_usage"), util::JsonBool(root, "is_in_classroom"),
                      util::JsonBool(root, "is_extension_run"),
                      util::JsonBool(root, "enable_sticker"),
                      util::JsonString(root, "process_type"));
  }
  // Counts each record taken from the queue, including one whose text did not parse.
  records_handled_++;
}

void BrowserUseReport::OnSubProcessUsage(int32_t processid,
                                         double cpu,
                                         double memory,
                                         bool in_classroom,
                                         bool extension_run,
                                         bool enable_sticker,
                                         const std::string& process_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Types other than the three named below are filed under util_.
  std::map<int32_t, SubProcessUsage>* table = &util_;
  if (process_type == "renderer")
    table = &renderer_;
  else if (process_type == "gpu")
    table = &gpu_;
  else if (process_type == "extension")
    table = &extension_;
  // Adds an entry for a new pid or overwrites the old one, so the last record before a sample
  // counts: 5 followed by 7 gives 7, not 12.
  SubProcessUsage& usage = (*table)[processid];
  usage.cpu = cpu;
  usage.memory = memory;
  usage.in_classroom = in_classroom;
  usage.extension_run = extension_run;
  usage.enable_sticker = enable_sticker;
}

void BrowserUseReport::OnTimerSampling() {
  util::DebugPrint("BrowserUseReport::OnTimerSampling()\r\n");
  // A unique_lock, since it is released before the listeners are called.
  std::unique_lock<std::mutex> lock(mutex_);
  UsageSample s;
  UsageMeasurements m = sampler_();
  s.main_cpu = m.main_cpu;
  s.main_memory = m.main_memory;
  s.os_cpu = m.os_cpu;
  s.os_memory = m.os_memory;
  AddTable(renderer_, &s.renderer_cpu, &s.renderer_memory, &s);
  AddTable(gpu_, &s.gpu_cpu, &s.gpu_memory, &s);
  AddTable(util_, &s.util_cpu, &s.util_memory, &s);
  AddTable(extension_, &s.extension_cpu, &s.extension_memory, &s);
  // Emptied after each sample so that a process that has ended is not counted again. One that
  // sends no record before the next sample adds nothing to it.
  renderer_.clear();
  gpu_.clear();
  util_.clear();
  extension_.clear();
  // Summed before rounding, so that small shares are not lost: three of 0.0004 make 0.0012 and
  // round to 0.001, whereas rounded one by one they would give 0.
  s.cpu = s.main_cpu + s.renderer_cpu + s.gpu_cpu + s.util_cpu + s.extension_cpu;
  s.memory = s.main_memory + s.renderer_memory + s.gpu_memory + s.util_memory + s.extension_memory;
  for (double* f :
       {&s.main_cpu, &s.main_memory, &s.renderer_cpu, &s.renderer_memory, &s.gpu_cpu, &s.gpu_memory,
        &s.util_cpu, &s.util_memory, &s.extension_cpu, &s.extension_memory, &s.cpu, &s.memory}) {
    *f = Round3(*f);
  }
  // Keyed by whole seconds; a second sample within the same second would replace the first.
  map_all_process_info[util::NowMs() / 1000] = s;
  // The sample is a local copy, so listeners run without mutex_ and may call methods that take it.
  lock.unlock();
  NotifyListeners(m.total_memory, s);
}

void BrowserUseReport::NotifyListeners(double total_memory, const UsageSample& s) {
  listeners_.ForEach([&](ReportListener* listener) {
    if (listener)
      listener->OnReportInfoUpdated(total_memory, s.os_cpu, s.os_memory, s.cpu, s.memory);
  });
}

void BrowserUseReport::AddListener(ReportListener* listener) {
  listeners_.Add(listener);
}

void BrowserUseReport::RemoveListener(ReportListener* listener) {
  listeners_.Remove(listener);
}

void BrowserUseReport::SetVideoTagRender(bool render) {
  video_tag_render_ = render;
}

// Makes one entry per sample, in time order because the map is sorted by its key. Usage figures go
// in as numbers, while the description of the machine and the flags go in as strings.
std::string BrowserUseReport::BuildReport(const std::map<uint64_t, UsageSample>& samples) const {
  const SystemInfo& info = GetSystemInfo();
  std::string uid = util::GetUID();
  // Read once, so all entries of a batch carry the value at report time, not the one at sampling
  // time.
  bool video = video_tag_render_.load();
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (const auto& entry : samples) {
    const UsageSample& s = entry.second;
    CefRefPtr<CefDictionaryValue> metrics = CefDictionaryValue::Create();
    const std::pair<const char*, double> figures[] = {
        {"cpu", s.cpu},
        {"memory", s.memory},
        {"main_process_cpu", s.main_cpu},
        {"main_process_memory", s.main_memory},
        {"renderer_process_cpu", s.renderer_cpu},
        {"renderer_process_memory", s.renderer_memory},
        {"gpu_process_cpu", s.gpu_cpu},
        {"gpu_process_memory", s.gpu_memory},
        {"util_process_cpu", s.util_cpu},
        {"util_process_memory", s.util_memory},
        {"extension_process_cpu", s.extension_cpu},
        {"extension_process_memory", s.extension_memory},
        {"os_use_cpu", s.os_cpu},
        {"os_use_memory", s.os_memory},
    };
    for (const auto& f : figures)
      metrics->SetDouble(f.first, f.second);
    CefRefPtr<CefDictionaryValue> category = CefDictionaryValue::Create();
    category->SetString("os_type", "win");
    category->SetString("os_version", util::GetOSVersion());
    category->SetString("cpu_type", info.GetCpuName());
    category->SetString("display_type", info.GetDisplayAdapter());
    category->SetString("product_type", info.GetManufacturer());
    category->SetString("product_name", info.GetProductName());
    category->SetString("total_memory", std::to_string(info.total_memory));
    category->SetString("app_version", util::GetConfigVersion());
    category->SetString("user_id", uid);
    category->SetString("vesper_web_id", util::GetMachineId());
    category->SetString("is_in_classroom", Flag(s.in_classroom));
    category->SetString("is_extension_run", Flag(s.extension_run));
    category->SetString("enable_sticker", Flag(s.enable_sticker));
    category->SetString("is_video_tag_render", Flag(video));
    // Using the current size as the index appends to the list.
    list->SetDictionary(list->GetSize(), client::MetricsRecord(metrics, category, "use_report",
                                                               static_cast<int>(entry.first)));
  }
  return client::BatchLogBody(list);
}

void BrowserUseReport::OnTimerReport() {
  std::map<uint64_t, UsageSample> samples;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    util::DebugPrint("BrowserUseReport::OnTimerReport() map_all_process_info.size:%d \r\n",
                     static_cast<int>(map_all_process_info.size()));
    if (map_all_process_info.empty())
      return;
    // Swapping with an empty map takes the samples in one step: each goes into one report only,
    // and the text is built without blocking sampling.
    samples.swap(map_all_process_info);
  }
  std::string text = BuildReport(samples);
  LogWithLevel(0, "BrowserUseReport::OnTimerReport() json: {}", text);
  PostReport(text);
}

void BrowserUseReport::PostReport(const std::string& text) {
  if (CefCurrentlyOn(TID_UI)) {
    client::ClientContext::Get()->PostBatchLog(text);
    return;
  }
  // The captured reference keeps the object alive until the task has run; there the call takes the
  // branch above and posts.
  CefRefPtr<BrowserUseReport> self = this;
  if (!CefPostTask(TID_UI, [self, text] { self->PostReport(text); })) {
    // A program without the engine's UI thread posts from here.
    client::ClientContext::Get()->PostBatchLog(text);
  }
}

void BrowserUseReport::StopTimers() {
  std::unique_ptr<StepTimer> timers[7];
  {
    std::lock_guard<std::mutex> lock(timers_mutex_);
    // Raised under the same lock that the starters take for their check, so a starter either runs
    // before this and has its timer moved out below, or sees the new value.
    generation_++;
    timers[0] = std::move(sampling_starter_);
    timers[1] = std::move(sampling_timer_);
    timers[2] = std::move(report_starter_);
    timers[3] = std::move(report_timer_);
    timers[4] = std::move(recv_timer_);
    timers[5] = std::move(feed_starter_);
    timers[6] = std::move(feed_timer_);
  }
  // Stopped outside the lock, because the starter callbacks take timers_mutex_ themselves and
  // could not finish while it was held here.
  for (auto& timer : timers) {
    if (timer && !timer->IsStopped())
      timer->Stop();
  }
  // A starter that fires after the move sees the new generation and starts nothing.
}

// Timers go first, since a later receive tick would make the queue again. A second call, as from
// the exit handler and then the destructor, finds nothing left to remove.
void BrowserUseReport::Shutdown() {
  StopTimers();
  std::lock_guard<std::mutex> lock(queue_mutex_);
  DropQueueLocked();
  if (queue_created_) {
    plat::RemoveRecordedQueue(QueueName());
    queue_created_ = false;
  }
}

bool BrowserUseReport::HasQueue() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return recv_que_ != nullptr;
}

bool BrowserUseReport::HasTimers() const {
  std::lock_guard<std::mutex> lock(timers_mutex_);
  // A starter that has already fired still counts, because it is kept until it is moved out.
  return sampling_starter_ || report_starter_ || sampling_timer_ || report_timer_ || recv_timer_ ||
         feed_starter_ || feed_timer_;
}

// Returns a copy of the samples gathered since the last report took them, so the caller can read
// it without the lock.
std::map<uint64_t, UsageSample> BrowserUseReport::PendingSamples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return map_all_process_info;
}

}  // namespace comm
