/*
 * Reports a page view to the collector over HTTP and fills in the crash reporter's keys, both from
 * the same identity values. SendPageViewAsync queues SendPageView on a worker loop, which builds
 * the address and performs the request there. The process type name is shared state under its own
 * mutex and should be set before either message is made, since it is read at that moment and is
 * empty until then.
 */
#include "ceflib/common/util/page_view.h"

#include <memory>
#include <mutex>

#include "base/common/json_escape.h"
#include "base/girder/http_client.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/counted_loop.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/file_version.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_crash_util.h"
#include "include/cef_parser.h"

namespace util {
namespace {

constexpr long kPageViewTimeoutSeconds = 10;
constexpr char kDebugBid[] = "electron_qmv_test";

// The name may be set on one thread and read on the page-view worker, so both go through this
// mutex.
struct ProcessType {
  std::mutex mutex;
  std::string name;
};
ProcessType& TypeName() {
  static ProcessType* type = new ProcessType();
  return *type;
}

// The page-view worker: one loop, so the page views of a process go out one at a time.
CountedLoop& Worker() {
  static CountedLoop* loop = new CountedLoop("pv_loop");  // used until the process ends
  return *loop;
}

// The host name of the collector address ("https://host:port/x" -> "host").
std::string HostOf(const std::string& address) {
  CefURLParts parts;
  // An address that cannot be parsed gives an empty host, and the page view is still built with
  // empty host fields.
  if (!CefParseURL(address, parts))
    return std::string();
  return parts.host.ToString();
}

}  // namespace

void SetProcessTypeName(const std::string& name) {
  std::lock_guard<std::mutex> lock(TypeName().mutex);
  TypeName().name = name;
}

std::string GetProcessTypeName() {
  std::lock_guard<std::mutex> lock(TypeName().mutex);
  return TypeName().name;
}

std::string BuildPageViewUrl(uint64_t timestamp_seconds) {
  // Used only for its UrlEncode; no request is made here.
  girder::HttpClient encoder;
  std::string host = GetVesperHost();
  std::string web_host = HostOf(host);
  std::string version = GetAppFileVersion();
  std::string machine = GetMachineId();
  // The version is added as an escaped JSON string, giving for example {"version":"1.2.3"}. The
  // whole object is URL-encoded when it joins the address.
  std::string context = "{\"version\":";
  plat::AppendJsonString(context, version);
  context += "}";
  // The pid value is already percent-encoded (it stands for /node/browser_detail/jserr), so
  // encoding it again would change it.
  return host + "/log/sentry/v2/api/vesper/main/?ev_type=pageview" + "&hostname=" + web_host +
         "&protocol=https" + "&url=" + encoder.UrlEncode("https://" + web_host + "/") +
         "&sample_rate=1" + "&pid=%2Fnode%2Fbrowser_detail%2Fjserr" + "&report_domain=" + web_host +
         "&screen_resolution=1920x1080" + "&network_type=wifi" + "&version=" + version +
         "&vesper_web_id=" + machine + "&vesper_session_id=" + machine + "&bid=" + GetVesperBid() +
         "&process_type=" + GetProcessTypeName() +
         "&timestamp=" + std::to_string(timestamp_seconds) +
         "&context=" + encoder.UrlEncode(context);
}

void SendPageView() {
  // Milliseconds become whole seconds, rounded down: 1500 gives 1.
  std::string url = BuildPageViewUrl(NowMs() / 1000);
  girder::HeaderMap headers;
  headers["User-Agent"] = GetUserAgent();
  std::string response;
  girder::HttpClient client;
  // Neither the result nor the response is examined, so a failed page view is not repeated here.
  client.Get(url, headers, response, kPageViewTimeoutSeconds);
}

void SendPageViewAsync() {
  // The task captures nothing, so the timestamp and process type are those of the moment it runs,
  // not of this call.
  Worker().Post([] { SendPageView(); });
}

void WaitForPageViews() {
  Worker().WaitIdle();
}

void SetCrashKeysForUser(const std::string& uid) {
  // Debug runs report under a fixed business id, which keeps their crashes apart from those filed
  // under the configured one.
  CefSetCrashKeyValue("bid", IsDebug() ? std::string(kDebugBid) : GetVesperBid());
  CefSetCrashKeyValue("ev_type", "pc_crash");
  CefSetCrashKeyValue("vesper_web_id", GetMachineId());
  CefSetCrashKeyValue("process_type", GetProcessTypeName());
  CefSetCrashKeyValue("version", GetAppFileVersion());
  if (!uid.empty())
    CefSetCrashKeyValue("context", "{\"uid\"=\"" + uid + "\"}");
  CefSetCrashKeyValue("crash_type", GetConfigCrashType());
}

std::string SignedInUserId() {
  return GetUID();
}

void SetCrashKeys() {
  SetCrashKeysForUser(SignedInUserId());
}

}  // namespace util
