// The installation, machine and usage figures of AppBridge. They answer at once; the
// system-wide figures are copied from the browser's usage report.
#include <climits>
#include <utility>

#include "ceflib/common/config.h"
#include "pagehost/bridges/app_bridge.h"
#include "pagehost/pagehost_services.h"

// The process's own CPU figure is measured afresh on each call and stored, while the other members
// are copied from fields as they stand. The system and application shares are therefore as old as
// the last usage report.
CefRefPtr<CefV8Value> AppBridge::getCpuUsage() {
  process_cpu_usage_ = GetCpuUsage();
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  object->SetValue("idleWakeupsPerSecond", CefV8Value::CreateInt(idle_wakeups_per_second_),
                   V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("percentCPUUsage", CefV8Value::CreateDouble(process_cpu_usage_),
                   V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("sysCPUUsage", CefV8Value::CreateDouble(sys_cpu_usage_),
                   V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("appCPUUsage", CefV8Value::CreateDouble(app_cpu_usage_),
                   V8_PROPERTY_ATTRIBUTE_NONE);
  return object;
}

// Measures nothing itself: the five fields start at 0 and are refreshed by OnReportInfoUpdated, so
// the answer is a snapshot from the last report.
CefRefPtr<CefV8Value> AppBridge::getMemoryUsage() {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  const std::pair<const char*, int32_t> members[] = {{"workingSetSize", working_set_},
                                                     {"peakWorkingSetSize", peak_working_set_},
                                                     {"sysMemorySize", sys_memory_size_},
                                                     {"sysUsedMemorySize", sys_used_memory_},
                                                     {"appUsedMemorySize", app_used_memory_}};
  for (const auto& member : members) {
    object->SetValue(member.first, CefV8Value::CreateInt(member.second),
                     V8_PROPERTY_ATTRIBUTE_NONE);
  }
  return object;
}

// Bytes become mebibytes with the fraction kept: 1,572,864 bytes answer 1.5.
double AppBridge::getCacheSize() {
  const int64_t bytes = GetDirectorySize(util::GetCacheDirA());
  return static_cast<double>(static_cast<uint64_t>(bytes)) / 1024 / 1024;
}

// Merges two sources: this process's figures are measured here, and the system and application
// figures are read by position from the message, so the indexes below must match the sender's
// order.
void AppBridge::OnReportInfoUpdated(CefRefPtr<CefProcessMessage> message) {
  process_cpu_usage_ = GetCpuUsage();
  const ProcessMemoryUsage memory = GetMemoryUsage();
  working_set_ = static_cast<int32_t>(memory.working_set_kb);
  peak_working_set_ = static_cast<int32_t>(memory.peak_kb);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  // A report with fewer than five items yields 0 for the missing ones instead of reading past the
  // end.
  auto item = [&list](size_t index) {
    return list->GetSize() > index ? list->GetDouble(index) : 0.0;
  };
  // Toward zero; a figure outside the 32-bit range stops at its end.
  auto truncated = [](double value) {
    // Written as a negation so that NaN, which fails every ordering comparison, also enters this
    // branch and becomes 0.
    if (!(value > INT32_MIN))
      return value != value ? 0 : INT32_MIN;
    // The range is tested before the cast because converting an out-of-range double is undefined:
    // 3e9 gives INT32_MAX, 2047.9 gives 2047.
    return value >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
  };
  sys_memory_size_ = truncated(item(0));
  sys_cpu_usage_ = item(1);
  sys_used_memory_ = truncated(item(2));
  app_cpu_usage_ = item(3);
  app_used_memory_ = truncated(item(4));
}
