/*
 * Serves the page's calls on the download folder, working in place except for the transfer itself,
 * which the browser process does. Execute picks a method by name from one static table. Download
 * checks the path and digest first, then either reports a file already present or stores the
 * page's functions under the URL and sends a message. OnProcessMessageReceived uses the URL in
 * each answer to find those functions, and drops the entry with the final one. That table and the
 * id counter are shared by all these bridges without a lock, so calls must stay on the renderer
 * thread.
 */
#include "pagehost/bridges/download_bridge.h"

#include <cstdlib>
#include <map>
#include <string>

#include "base/common/utf8.h"
#include "ceflib/common/config.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/send_process_message.h"
#include "include/cef_process_message.h"
#include "pagehost/bridges/page_function_call.h"
#include "pagehost/files/download_folder.h"

namespace {

constexpr int kDefaultTimeoutMs = 60000;

// A download the browser process is doing for a page.
struct PendingDownload {
  // Kept because the answers arrive long after the page's call has returned, when that context is
  // no longer the current one.
  CefRefPtr<CefV8Context> context;  // of the bridge that started it
  CefRefPtr<CefV8Value> on_done;
  CefRefPtr<CefV8Value> on_progress;
  int32_t id = 0;
};

// The downloads of this pagehost by URL, and the id counter (renderer thread only). The
// table is never destroyed: script handles must not be let go after the renderer is gone.
std::map<std::string, PendingDownload>& Pending() {
  static auto* pending = new std::map<std::string, PendingDownload>;
  return *pending;
}
int32_t g_next_download_id = 1;

// The download folder, with the unpacking bound of the configuration's "unzip_limit_bytes"
// (a decimal text; absent or not a positive number: the default bound).
pagehost::DownloadFolder Folder() {
  // Built anew for each call, so a changed folder or limit in the configuration applies from the
  // next call on.
  pagehost::DownloadFolder folder(plat::WideToUtf8(util::GetDownloadDir()));
  const std::string limit = util::GetConfigString("unzip_limit_bytes");
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(limit.c_str(), &end, 10);
  // The whole text must be digits: "1048576" is used, while "10MB" stops at the M and is ignored.
  // The minus sign is tested separately because strtoull accepts "-1" and wraps it to a huge
  // value.
  if (!limit.empty() && end && *end == '\0' && limit[0] != '-')
    folder.SetUnzipLimit(bytes);
  return folder;
}

// A null handle reads as empty text, so callers need to test only for emptiness.
std::string StringOption(CefRefPtr<CefV8Value> options, const char* key) {
  CefRefPtr<CefV8Value> value = options->GetValue(key);
  return value ? value->GetStringValue().ToString() : std::string();
}

}  // namespace

DownloadBridge::DownloadBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser) {}

DownloadBridge::~DownloadBridge() = default;

void DownloadBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, Methods());
}

const BridgeMethods<DownloadBridge>& DownloadBridge::Methods() {
  using Self = DownloadBridge;
  using Call = BridgeCall;
  // Built at the first use and shared by all instances, which is why the lambdas capture nothing
  // and take the bridge as a parameter. The trailing true marks the methods that block.
  static const BridgeMethods<DownloadBridge> methods = {
      {"isExist", [](Self& self, const Call& c) { self.IsExist(c.arguments, c.retval); }},
      {"deleteFile", [](Self& self, const Call& c) { self.DeleteFile(c.arguments, c.retval); },
       true},
      {"download", [](Self& self, const Call& c) { self.Download(c.arguments, c.retval); }, true},
      {"unzip", [](Self& self, const Call& c) { self.Unzip(c.arguments); }, true},
      {"open", [](Self& self, const Call& c) { self.Open(c.arguments); }},
  };
  return methods;
}

bool DownloadBridge::Execute(const CefString& name,
                             CefRefPtr<CefV8Value> object,
                             const CefV8ValueList& arguments,
                             CefRefPtr<CefV8Value>& retval,
                             CefString& exception) {
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

// A found file gives its path as a string, not true. A missing file or a non-string argument
// leaves retval unset, and only a call without arguments gives false.
void DownloadBridge::IsExist(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
  if (arguments.empty()) {
    util::DebugPrint("isExist args_count < 1 %d", static_cast<int>(arguments.size()));
    retval = CefV8Value::CreateBool(false);
    return;
  }
  if (!arguments[0]->IsString())
    return;
  std::optional<std::string> path = Folder().Exists(arguments[0]->GetStringValue().ToString());
  if (path)
    retval = CefV8Value::CreateString(*path);
}

void DownloadBridge::DeleteFile(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
  if (arguments.empty()) {
    util::DebugPrint("deleteFile args_count < 1 %d", static_cast<int>(arguments.size()));
    retval = CefV8Value::CreateBool(false);
    return;
  }
  if (!arguments[0]->IsString())
    return;
  // False here means that the folder did not delete; a non-string argument has already returned
  // with retval unset.
  retval = CefV8Value::CreateBool(Folder().Delete(arguments[0]->GetStringValue().ToString()));
}

// Expects an options object, the progress function and the completion function, in that order. A
// call that fails these checks or has no url returns no id and calls neither function.
void DownloadBridge::Download(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
  if (!m_browser || arguments.size() < 3 || !arguments[0]->IsObject())
    return;
  CefRefPtr<CefV8Value> options = arguments[0];
  const std::string url = StringOption(options, "url");
  if (url.empty() || !arguments[1]->IsFunction() || !arguments[2]->IsFunction())
    return;
  const std::string path = StringOption(options, "path");
  const std::string md5 = StringOption(options, "md5");
  int32_t timeout = kDefaultTimeoutMs;
  // The default applies only when the key is absent; an explicit 0 is passed on as 0.
  if (options->HasValue("timeout"))
    timeout = options->GetValue("timeout")->GetIntValue();

  std::string present_path;
  // The precheck has three ways out: refused ends here without an id, present answers from the
  // folder without any transfer, and the rest goes to the browser process.
  const pagehost::DownloadFolder::Precheck precheck =
      Folder().PrepareDownload(path, md5, &present_path);
  if (precheck == pagehost::DownloadFolder::Precheck::kRefused) {
    util::DebugPrint("download refused path: %s", path.c_str());
    return;
  }
  // Taken only after the refusals, so they use up no number: the first accepted call gets 1 and
  // the next 2, including calls answered from a present file.
  const int32_t id = g_next_download_id++;
  retval = CefV8Value::CreateInt(id);
  CefRefPtr<CefV8Value> on_progress = arguments[1];
  CefRefPtr<CefV8Value> on_done = arguments[2];
  if (precheck == pagehost::DownloadFolder::Precheck::kPresent) {
    // No table entry is made, since no message is sent and no answer will come to remove it. The
    // page gets code 0 and the path.
    pagehost::PostPageFunctionCall(m_v8Context, on_done, [present_path] {
      return CefV8ValueList{CefV8Value::CreateInt(0), CefV8Value::CreateString(present_path)};
    });
    return;
  }
  // Stored before the message goes out, so that an answer can find it. The URL is the key:
  // starting the same URL again replaces the entry, and later answers go to the newer functions.
  Pending()[url] = PendingDownload{m_v8Context, on_done, on_progress, id};
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(constants::kMsgDownloadFile);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  // The positions are the contract with the receiver in the browser process: URL, path, digest,
  // timeout.
  list->SetString(0, url);
  list->SetString(1, path);
  list->SetString(2, md5);
  list->SetInt(3, timeout);
  util::SendProcessMessage(m_browser, PID_BROWSER, message);
}

void DownloadBridge::Unzip(const CefV8ValueList& arguments) {
  if (arguments.size() < 3)
    return;
  std::string text;
  const int code = Folder().Unzip(arguments[0]->GetStringValue().ToString(),
                                  arguments[1]->GetStringValue().ToString(), &text);
  // The unpacking has finished by now, so the result is handed over within the page's own call,
  // whose context is still entered. A third argument that is not a function only loses the result.
  if (arguments[2]->IsFunction()) {
    arguments[2]->ExecuteFunction(nullptr,
                                  {CefV8Value::CreateInt(code), CefV8Value::CreateString(text)});
  }
}

void DownloadBridge::Open(const CefV8ValueList& arguments) {
  if (arguments.empty())
    return;
  const std::string path = arguments[0]->GetStringValue().ToString();
  // A refusal is only logged; the page gets no return value from this method.
  if (!Folder().Open(path))
    util::DebugPrint("open refused: %s", path.c_str());
}

int DownloadBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                             CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message,
                                             bool& handled) {
  if (message->GetName().ToString() != constants::kMsgDownloadFileProgress)
    return 0;
  // Set before the lookup, so an answer for an unknown URL is also consumed here.
  handled = true;
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  auto found = Pending().find(list->GetString(0).ToString());
  if (found == Pending().end())
    return 0;
  const PendingDownload& entry = found->second;
  // The flag at index 1 decides how the rest is read. With true, 500, 2000, 100 the progress
  // function gets those three numbers; with false, 0, "x" the completion function gets 0 and "x".
  if (list->GetBool(1)) {
    const int received = list->GetInt(2);
    const int total = list->GetInt(3);
    const int speed = list->GetInt(4);
    pagehost::PostPageFunctionCall(entry.context, entry.on_progress, [received, total, speed] {
      return CefV8ValueList{CefV8Value::CreateInt(received), CefV8Value::CreateInt(total),
                            CefV8Value::CreateInt(speed)};
    });
    return 0;
  }
  const int code = list->GetInt(2);
  const std::string text = list->GetString(3).ToString();
  pagehost::PostPageFunctionCall(entry.context, entry.on_done, [code, text] {
    return CefV8ValueList{CefV8Value::CreateInt(code), CefV8Value::CreateString(text)};
  });
  // Must come last, because entry refers into this table. Further messages for the URL then find
  // nothing and are dropped.
  Pending().erase(found);
  return 0;
}

CefRefPtr<BaseBridge> MakeDownloadBridge(const JSBridge::ChildArgs& args) {
  // The counted handle exists before the methods are mounted, so a reference taken and released
  // during mounting cannot bring the count to zero.
  CefRefPtr<DownloadBridge> bridge(new DownloadBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge;
}
