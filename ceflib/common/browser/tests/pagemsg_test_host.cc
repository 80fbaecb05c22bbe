/*
 * Records the calls made to a host and a delegate as text lines in one shared CallLog, and drives
 * a handler through a fake browser. HandlerFixture turns JSON text into a process message, fires
 * it at the browser and can then run the queued tasks. The results end up in two places: the log
 * holds the host and delegate calls, and the main frame holds the messages sent the other way. As
 * both recorders share one log, a test can check their relative order.
 */
#include "ceflib/common/browser/tests/pagemsg_test_host.h"

#include "ceflib/common/crash_user_info_file.h"

namespace pagemsg_test {

// The space goes in front of a call once there is text already, so no blank leads or trails: two
// calls give "OnCloseApp OnClearCache", and an empty log gives an empty string.
std::string CallLog::Joined() const {
  std::string out;
  for (const std::string& call : calls)
    out += (out.empty() ? "" : " ") + call;
  return out;
}

namespace {

// "name(a,b,...)"
std::string CallText(const char* name, std::initializer_list<std::string> args) {
  std::string text = std::string(name) + "(";
  // The text already holds the name, so a flag, not an emptiness test, decides on the comma. Empty
  // arguments stay visible: {"u", ""} for OnNewTab gives "OnNewTab(u,)".
  bool first = true;
  for (const std::string& arg : args) {
    text += (first ? "" : ",") + arg;
    first = false;
  }
  return text + ")";
}

}  // namespace

void RecordingHost::OnPageChange(int32_t x,
                                 int32_t y,
                                 int32_t w,
                                 int32_t h,
                                 int32_t mw,
                                 int32_t mh) {
  log_->calls.push_back(
      CallText("OnPageChange", {std::to_string(x), std::to_string(y), std::to_string(w),
                                std::to_string(h), std::to_string(mw), std::to_string(mh)}));
}

void RecordingHost::OnEnterWebClass(const char* a,
                                    const char* b,
                                    const char* c,
                                    const char* d,
                                    const char* e,
                                    const char* f,
                                    const char* g) {
  log_->calls.push_back(CallText("OnEnterWebClass", {a, b, c, d, e, f, g}));
}

void RecordingHost::OnNewTab(const char* url, const char* title) {
  log_->calls.push_back(CallText("OnNewTab", {url, title}));
}

// Needs a buffer of at least 256 bytes. Without fill_all, strncpy writes 255 bytes, the answer and
// then zeros, and byte 255 keeps what the caller put there.
void RecordingHost::Answer(char* buffer) {
  if (!touch_buffer)
    return;
  if (fill_all) {
    memset(buffer, 'x', 256);
    return;
  }
  strncpy(buffer, capture_answer.c_str(), 255);
}

void RecordingHost::OnCaptureScreen(char* buffer) {
  log_->calls.push_back("OnCaptureScreen");
  Answer(buffer);
}

void RecordingHost::OnCaptureWindow(const char* l,
                                    const char* t,
                                    const char* w,
                                    const char* h,
                                    char* buffer) {
  log_->calls.push_back(CallText("OnCaptureWindow", {l, t, w, h}));
  Answer(buffer);
}

void RecordingDelegate::OnBrowserLoadError(int browser_id, const char* url) {
  log_->calls.push_back(CallText("OnBrowserLoadError", {std::to_string(browser_id), url}));
}

void RecordingDelegate::OnTitleChange(int browser_id, const char* title) {
  log_->calls.push_back(CallText("OnTitleChange", {std::to_string(browser_id), title}));
}

void RecordingDelegate::OnFullscreenChange(bool fullscreen) {
  log_->calls.push_back(CallText("OnFullscreenChange", {fullscreen ? "1" : "0"}));
}

void RecordingDelegate::OnDisableGpu(bool disable) {
  log_->calls.push_back(CallText("OnDisableGpu", {disable ? "1" : "0"}));
}

// Text that does not parse, or parses to something other than a list, gives an empty list, so Fire
// then sends the message without arguments.
CefRefPtr<CefListValue> ArgsFromJson(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  if (!value || value->GetType() != VTYPE_LIST)
    return CefListValue::Create();
  return value->GetList();
}

std::string ArgsToJson(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(message->GetArgumentList()->Copy());
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

HandlerFixture::HandlerFixture() {
  comm::CrashUserInfoFile::GetInstance()->SetPathForTesting(home.dir().Path("crash_user_info"));
  PageCore::SetCallback(&host);
  handler = new SimpleHandler(&delegate);
  browser = engine.AddBrowser(handler, "https://lesson.example/");
  RunTasks();
  // Creating the browser may already have left calls, so they are dropped once its tasks have run
  // and a test starts from an empty log.
  ClearRecords();
}

HandlerFixture::~HandlerFixture() {
  // Taken away before the tasks run, so that none of them can reach the host through PageCore
  // during teardown.
  PageCore::SetCallback(nullptr);
  RunTasks();
  for (const auto& b : engine.browsers())
    b->DropReferences();
  handler = nullptr;
  comm::CrashUserInfoFile::GetInstance()->SetPathForTesting(std::string());
}

bool HandlerFixture::Fire(const std::string& name, const std::string& args_json) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> args = ArgsFromJson(args_json);
  for (size_t i = 0; i < args->GetSize(); ++i)
    message->GetArgumentList()->SetValue(i, args->GetValue(i)->Copy());
  return browser->FireProcessMessage(message);
}

bool HandlerFixture::Send(const std::string& name, const std::string& args_json) {
  // The flag is the immediate answer to the message, taken before the queued tasks run.
  const bool handled = Fire(name, args_json);
  RunTasks();
  return handled;
}

const std::vector<cefshim::fakes::FakeFrame::SentMessage>& HandlerFixture::sent() const {
  return browser->main_frame()->sent_messages();
}

std::vector<CefRefPtr<CefProcessMessage>> HandlerFixture::SentNamed(const std::string& name) const {
  std::vector<CefRefPtr<CefProcessMessage>> out;
  for (const auto& m : sent()) {
    if (m.message->GetName().ToString() == name)
      out.push_back(m.message);
  }
  return out;
}

void HandlerFixture::ClearRecords() {
  browser->main_frame()->ClearRecords();
  log.calls.clear();
}

}  // namespace pagemsg_test
