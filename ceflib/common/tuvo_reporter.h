// TuvoReporter: sends application events (a name and a JSON text of parameters) to the
// app-event collector, one JSON POST to {host}/v1/json per event, from its own worker loop
// "tuvo_event_loop". Front end: util::TuvoEvent.
//
// Body, compact, members in this order:
//   {"user":{"device_id","user_id","user_type","user_unique_id","user_is_auth",
//            "user_is_login"},
//    "header":{"app_id","app_install_id","app_package","app_channel","app_version",
//              "os_name","os_version","device_model","ab_client","ab_version",
//              "traffic_type","utm_source","utm_medium","utm_campaign","custom","client_ip"},
//    "events":[{"event","params" (the parameters as a string),"time","session_id"}],
//    "verbose":1,"caller":"p.s.m"}
#pragma once

#include <cstdint>
#include <string>

class TuvoReporter {
 public:
  // The collector used until Init names one (a deployment value).
  static constexpr char kDefaultHost[] = "http://tuvo.tutorly.example";
  static constexpr char kPath[] = "/v1/json";
  static constexpr size_t kMaxPending = 1000;

  // Stores the identity values (the host only when not empty) and creates the loop.
  // May be called many times; each call overwrites the same fields.
  static void Init(int64_t device_id,
                   int32_t app_id,
                   int64_t install_id,
                   const std::string& app_version,
                   const std::string& session_id,
                   const std::string& host,
                   const std::string& user_unique_id,
                   const std::string& user_id);
  // Builds the body now, on the caller's thread, and queues its send.
  static void Report(const std::string& name, const std::string& params);

  // The body and URL Report would send now, with the given time (exposed for tests).
  static std::string BuildBody(const std::string& name,
                               const std::string& params,
                               int64_t time_seconds);
  static std::string Url();
};
