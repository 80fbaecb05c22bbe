/*
 * Turns each callback from PageCore into one log line and returns without acting on it. Number and
 * text lists are joined by hand into JSON arrays, since the log takes values as given. The two
 * capture calls also fill the caller's buffer, always with the same answer.
 */
#include "tests/e2e/pagecore_host/host_callback.h"

#include <cstring>
#include <string>

namespace pagecore_host {
namespace {

// Three bytes with the terminating zero, the least a capture buffer must hold.
constexpr char kCaptureAnswer[] = "{}";

}  // namespace

void HostCallback::OnQosEvent(const char* event_id, const char* data) {
  log_->Write("OnQosEvent",
              {{"event", EventLog::JsonText(event_id)}, {"data", EventLog::JsonText(data)}});
}

void HostCallback::OnLog(const char* text) {
  log_->Write("OnLog", {{"text", EventLog::JsonText(text)}});
}

void HostCallback::OnPageChange(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  std::string values;
  // The comma goes before each value but the first, so 1 to 6 gives 1,2,3,4,5,6 and the brackets
  // are added when it is logged.
  for (int32_t v : {a, b, c, d, e, f})
    values += (values.empty() ? "" : ",") + std::to_string(v);
  log_->Write("OnPageChange", {{"values", "[" + values + "]"}});
}

bool HostCallback::SetShadow(bool shadow) {
  log_->Write("SetShadow", {{"shadow", shadow ? "true" : "false"}});
  // The answer is the same whichever state is asked for.
  return false;
}

void HostCallback::OnEnterWebClass(const char* a,
                                   const char* b,
                                   const char* c,
                                   const char* d,
                                   const char* e,
                                   const char* f,
                                   const char* g) {
  std::string values;
  // A null text becomes an empty JSON string in JsonText, so the array keeps seven entries and
  // each position keeps its meaning.
  for (const char* v : {a, b, c, d, e, f, g})
    values += (values.empty() ? "" : ",") + EventLog::JsonText(v);
  log_->Write("OnEnterWebClass", {{"values", "[" + values + "]"}});
}

void HostCallback::OnNewTab(const char* url, const char* title) {
  log_->Write("OnNewTab", {{"url", EventLog::JsonText(url)}, {"title", EventLog::JsonText(title)}});
}

void HostCallback::OnCloseApp() {
  log_->Write("OnCloseApp");
}

void HostCallback::OnExitClass() {
  log_->Write("OnExitClass");
}

void HostCallback::OnCaptureScreen(char* buffer) {
  log_->Write("OnCaptureScreen");
  std::strcpy(buffer, kCaptureAnswer);
}

void HostCallback::OnCaptureWindow(const char* left,
                                   const char* top,
                                   const char* width,
                                   const char* height,
                                   char* buffer) {
  // The rectangle arrives as texts and is logged as four JSON strings, not numbers, in the order
  // left, top, width, height.
  log_->Write("OnCaptureWindow",
              {{"rect", "[" + EventLog::JsonText(left) + "," + EventLog::JsonText(top) + "," +
                            EventLog::JsonText(width) + "," + EventLog::JsonText(height) + "]"}});
  std::strcpy(buffer, kCaptureAnswer);
}

}  // namespace pagecore_host
