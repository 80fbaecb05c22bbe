/*
 * Wraps an engine report in a JSON envelope and delivers it. BuildRecord checks the type and
 * content, adds the header and sets the destination, which Send then uses to choose between the
 * monitor reporter and the local log. A rejected report leaves the destination at kNone, so its
 * record can be passed to Send without a check. The only state kept here is the test sink, guarded
 * by a mutex because reports and tests may use different threads.
 */
#include "pagehost/rtc/live_monitor_log.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/sc_reporter.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"

namespace live_monitor {
namespace {

std::mutex g_sink_mutex;
// Callers must hold g_sink_mutex while they use the returned reference. An empty function means
// that no sink is set.
Sink& TestSink() {
  static Sink sink;
  return sink;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The header: the device and the application, 42 string members.
CefRefPtr<CefDictionaryValue> Header() {
  // Read once, so that app_version and version_name carry the same text within a record.
  const std::string version = util::GetConfigVersion();
  // Width first, joined by an asterisk: a work area of 1920 by 1040 gives "1920*1040".
  const std::string resolution =
      std::to_string(util::GetWorkAreaWidth()) + "*" + std::to_string(util::GetWorkAreaHeight());
  const std::pair<const char*, std::string> members[] = {
      {"_rticket", ""},
      {"ac", "wifi"},
      // The application id of the configuration: "updateinfo"."aid", as the engine's own
      // report context has it.
      {"aid", util::GetUpdateAid()},
      {"app_name", util::GetConfigAppNameId()},
      {"app_version", version},
      {"cdid", ""},
      {"channel", ""},
      {"client_ip", "0.0.0.0"},
      {"client_province", ""},
      {"config_id", "0"},
      {"config_time", std::to_string(NowMs())},
      {"current_update_version_code", ""},
      {"debug_fetch", "0"},
      {"device_brand", ""},
      {"device_id", util::GetReportDeviceId()},
      {"device_manufacturer", ""},
      {"device_model", ""},
      // Literal texts the service expects.
      {"device_platform", "Windows"},
      {"device_type", ""},
      {"dpi", "160"},
      {"iid", ""},
      {"is_pad", "false"},
      {"language", "zh"},
      {"mac_address", util::ReadMacAddress()},
      {"manifest_version_code", ""},
      {"monitor_version", ""},
      {"openudid", ""},
      {"os", "Windows"},
      {"os_api", ""},
      {"os_version", util::GetOSVersion()},
      {"package", ""},
      {"process_name", ""},
      {"region", "CN"},
      {"resolution", resolution},
      {"sid", ""},
      {"qzmix", ""},
      {"timezone", std::to_string(TimeZoneHours())},
      {"uid", util::GetUID()},
      {"update_version_code", ""},
      {"uuid", util::GetMachineId()},
      {"version_code", ""},
      {"version_name", version},
  };
  static_assert(sizeof(members) / sizeof(members[0]) == 42, "the header's members");
  CefRefPtr<CefDictionaryValue> header = CefDictionaryValue::Create();
  for (const auto& member : members)
    header->SetString(member.first, member.second);
  return header;
}

}  // namespace

int TimeZoneHours() {
  const std::tm local = util::LocalTime(std::time(nullptr));
  // The hour of the day that the offset reaches from midnight UTC.
  const long day = 24L * 3600L;
  // The second remainder makes a negative offset positive, so the division below rounds down, not
  // toward zero. UTC-5 is -18000 s, which becomes 68400 s, hour 19, and folds to -5. UTC-3:30
  // becomes 73800 s, hour 20, and gives -4; UTC+13 gives -11.
  const long seconds = ((local.tm_gmtoff % day) + day) % day;
  const int hour = static_cast<int>(seconds / 3600);
  return hour > 12 ? hour - 24 : hour;
}

Record BuildRecord(const char* log_type,
                   const char* log_content,
                   const std::map<std::string, std::string>& entries) {
  Record record;
  if (!log_type || !log_content)
    return record;
  const std::string type = log_type;
  CefRefPtr<CefValue> data = CefValue::Create();
  if (type == kMonitorType) {
    CefRefPtr<CefValue> parsed =
        CefParseJSON(log_content, std::strlen(log_content), JSON_PARSER_ALLOW_TRAILING_COMMAS);
    if (!parsed || parsed->GetType() != VTYPE_DICTIONARY)
      return record;
    CefRefPtr<CefDictionaryValue> object = parsed->GetDictionary();
    for (const auto& entry : entries)
      object->SetString(entry.first, entry.second);
    data->SetDictionary(object);
    // Set only once the content has parsed as an object, so the early return above still answers
    // kNone.
    record.destination = Destination::kMonitor;
  } else if (type == kLocalType) {
    // The content goes in as one JSON string without being parsed, so text that is not JSON is
    // accepted too; the entries are not used for this type.
    data->SetString(log_content);
    record.destination = Destination::kLocalLog;
  } else {
    return record;
  }
  CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
  root->SetDictionary("header", Header());
  root->SetValue("data", data);
  root->SetString("type", "log");
  root->SetString("label", type);
  root->SetString("label_desc", "");
  // Milliseconds since the epoch do not fit the dictionary's 32-bit integers, while a double holds
  // them exactly.
  root->SetDouble("timestamp", static_cast<double>(NowMs()));
  root->SetString("upload_time", std::to_string(NowMs()));
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(root);
  record.text = CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
  return record;
}

void Send(const Record& record) {
  if (record.destination == Destination::kNone)
    return;
  {
    // Held while the sink runs, so once SetSinkForTesting returns, the earlier sink is no longer
    // being called. A sink must not call Send or SetSinkForTesting itself, since this mutex cannot
    // be locked twice by one thread.
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    if (TestSink()) {
      TestSink()(record);
      return;
    }
  }
  if (record.destination == Destination::kLocalLog) {
    LogString(1, "VelaRTC: " + record.text);
    return;
  }
  // The reporter queues the upload on its own loop; this thread never waits for it.
  util::InitSC();
  SCReporter::Report(kMonitorType, record.text);
}

// An empty sink restores normal delivery.
void SetSinkForTesting(Sink sink) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  TestSink() = std::move(sink);
}

}  // namespace live_monitor
