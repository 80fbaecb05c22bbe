// The live monitor log: the engine's own monitoring records ("live_webrtc_monitor_log",
// content a JSON object) wrapped in the client's monitoring format (a header describing the
// device and application, the engine's data with the page's report entries merged in, a
// label and times) for the monitor reporter; records of type "Mirun" go to the local log as
// "VelaRTC: " + the record; every other type is ignored. The live-class bridge calls it
// for the engine event OnLogReport, on whatever thread delivers that event.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace live_monitor {

inline constexpr char kMonitorType[] = "live_webrtc_monitor_log";
inline constexpr char kLocalType[] = "Mirun";

enum class Destination { kNone, kMonitor, kLocalLog };

struct Record {
  Destination destination = Destination::kNone;
  // The record's JSON text (for the local log without its "VelaRTC: " prefix).
  std::string text;
};

// The record of one engine report. kNone (and no text) for a null type or content, a type
// other than the two accepted, or monitoring content that is not a JSON object (trailing
// commas are accepted). |entries| are added to the monitoring data as strings, an entry
// replacing a member of the same name.
Record BuildRecord(const char* log_type,
                   const char* log_content,
                   const std::map<std::string, std::string>& entries);

// The local time zone's offset from UTC in force now, in whole hours folded into -11..12
// (the hour of the day the offset reaches from midnight, less 24 above 12).
int TimeZoneHours();

// Hands |record| to the monitor reporter or the local log (nothing for kNone).
void Send(const Record& record);

// While set, Send hands records here instead (tests).
using Sink = std::function<void(const Record& record)>;
void SetSinkForTesting(Sink sink);

}  // namespace live_monitor
