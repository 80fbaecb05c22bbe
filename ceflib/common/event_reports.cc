/*
 * Sends events to two reporters and keeps the user id they are given. The SC functions set up
 * SCReporter once, on first use, while TuvoEvent repeats its setup until the identity is complete.
 * Both setups take the user id from GetUID, which prefers the configuration to the id stored by
 * SetUID.
 */
#include <atomic>
#include <mutex>

#include "base/common/utf8.h"
#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/sc_reporter.h"
#include "ceflib/common/tuvo_reporter.h"
#include "ceflib/common/util/event_params.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/text_time.h"

// The reporting half of util/events.h: log lines, custom events, app events and the user
// id, handed to the logger and the two reporters. Kept beside the reporters so that the
// util folder does not reach up into them.
namespace util {
namespace {

std::mutex& UidMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& StoredUid() {
  static std::string uid;
  return uid;
}

std::atomic<bool> g_tuvo_ready{false};

// Cuts a text to the collector limit without splitting a UTF-8 sequence.
std::string CapEventText(const std::string& text) {
  return plat::CutUtf8(text, kMaxEventText);
}

}  // namespace

void SC(const std::string& name, const char* text, bool log) {
  const std::string given = text ? std::string(text) : std::string();
  if (log)
    LogWithLevel(1, "{} {}", name, given);
  InitSC();
  std::string event_text;
  // The time is added after the cut, so a long text cannot push it out, though the result may
  // exceed kMaxEventText. A null text sends an empty event without a time; an empty one still gets
  // the time.
  if (text)
    event_text = CapEventText(given) + " time:" + FormatEventTime(NowMs());
  SCReporter::Report(name, event_text);
  if (IsDebug())
    DebugPrint("%s %s", name.c_str(), given.c_str());
}

void SCString(const std::string& name, const std::string& text, bool log) {
  // Passing a C string ends the text at its first zero byte.
  SC(name, text.c_str(), log);
}

void SCEvent(const std::string& name, const std::string& data) {
  InitSC();
  SCReporter::Report(name, CapEventText(data));
  if (IsDebug())
    DebugPrint("%s %s", name.c_str(), data.c_str());
}

void SCKeyValues(const std::string& name, const std::map<std::string, std::string>& values) {
  InitSC();
  SCReporter::ReportKeyValues(name, values);
  if (IsDebug()) {
    std::string pairs;
    for (const auto& [key, value] : values)
      pairs += key + ":" + value + ", ";
    DebugPrint("%s map: %s", name.c_str(), pairs.c_str());
  }
}

void InitSC() {
  static std::once_flag once;
  // Nothing called in here may come back to InitSC, since re-entering the same call_once
  // deadlocks.
  std::call_once(once, [] {
    SCReporter::Init(GetVesperHost(), GetVesperBid(), GetUserAgent(), GetConfigVersion(),
                     GetReportDeviceId());
    SCReporter::SetUID(GetUID());
  });
}

void SetUID(const std::string& uid) {
  {
    // The lock covers only the assignment and is released before the reporter is called.
    std::lock_guard<std::mutex> lock(UidMutex());
    StoredUid() = uid;
  }
  SCReporter::SetUID(uid);
  SCReporter::Report("setUID", uid);
}

std::string GetUID() {
  std::string configured = GetConfigString("uid");
  if (!configured.empty())
    return configured;
  std::lock_guard<std::mutex> lock(UidMutex());
  return StoredUid();
}

void TuvoEvent(const std::string& name, const std::string& params) {
  if (!g_tuvo_ready.load()) {
    const int64_t device_id = GetDeviceId();
    const std::string uid = GetUID();
    TuvoReporter::Init(device_id, GetDeviceAppId(), GetInstallId(), GetConfigVersion(),
                       GetDiskSerial(), GetTuvoHost(), std::to_string(device_id), uid);
    // Without a user id or with device id 0 the flag stays false, so the next event runs Init
    // again and can pick up an id set meanwhile.
    if (!uid.empty() && device_id != 0)
      g_tuvo_ready = true;
  }
  TuvoReporter::Report(name, AddOsToEventParams(params));
}

}  // namespace util
