/*
 * Gives a page its application methods and carries application events back to the page's
 * listeners. A page call enters through Execute, is looked up in one static table and runs there;
 * it is answered from local data or turned into a message for the browser process. What the
 * browser sends back enters through OnProcessMessageReceived, which picks a handler by message
 * name, and events end in a listener callback. Listener callbacks need the renderer thread, so the
 * application state and close notices first move themselves there. MakeAppBridge builds the
 * object, mounts the methods and then hands over the cloud settings that supportLocalProtocol
 * reads.
 */
#include "pagehost/bridges/app_bridge.h"

#include <climits>
#include <cstdio>

#include "base/os/shell_open.h"
#include "ceflib/common/config.h"
#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/json_read.h"
#include "ceflib/common/util/send_process_message.h"
#include "ceflib/common/util/start_page.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "pagehost/pagehost_services.h"

using namespace constants;

namespace {

// These names are the contract with the browser process, which has to know the same text; changing
// one here alone would break its call.
constexpr char kMsgSetTitle[] = "msg_setTitle";
constexpr char kMsgLogoutGoogleAccount[] = "msg_logoutGoogleAccount";
constexpr char kMsgSetAssetsIntercept[] = "msg_setAssetsIntercept";
constexpr char kMsgLogoutRedirect[] = "msg_logoutRedirect";
constexpr char kGoogleSignInOrigin[] = "https://accounts.google.com";

// Features a page may ask about, all answered true except the separation flag's.
constexpr const char* kAlwaysSupported[] = {"AsyncVelaConfigureEngine", "EnableGesture",
                                            "EnableLookHub", "NewSticker", "OrreryGesture"};

CefRefPtr<CefProcessMessage> Message(const char* name) {
  return CefProcessMessage::Create(name);
}

CefRefPtr<CefProcessMessage> Message(const char* name, const std::string& text) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  message->GetArgumentList()->SetString(0, text);
  return message;
}

// A string literal as the second argument would select this overload, because pointer to bool is a
// built-in conversion while std::string needs a constructor. Pass a std::string when text is
// meant.
CefRefPtr<CefProcessMessage> Message(const char* name, bool flag) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  message->GetArgumentList()->SetBool(0, flag);
  return message;
}

// The user id text of setUID: integers in decimal, strings as they are, other numbers with
// six decimals, anything else empty.
std::string UidText(const CefRefPtr<CefV8Value>& value) {
  // The integer tests must come before the double one: 42 becomes "42" here, while the %f below
  // would make it "42.000000".
  if (BaseBridge::IsInt32(value))
    return std::to_string(value->GetIntValue());
  if (value->IsString())
    return value->GetStringValue().ToString();
  if (value->IsUInt())
    return std::to_string(value->GetUIntValue());
  if (value->IsDouble()) {
    // Large enough for any double: the longest has 309 digits before the point, which with sign,
    // point and six decimals makes 317 characters. 1.5 becomes "1.500000".
    char text[512];
    snprintf(text, sizeof(text), "%f", value->GetDoubleValue());
    return text;
  }
  return std::string();
}

// Forces a fault in this process (a write through a null address).
void CrashNow() {
  // Volatile keeps the compiler from dropping the store.
  volatile int* null_address = nullptr;
  *null_address = 0;
}

}  // namespace

// Does not convert: a number, an object or a null reference all give an empty string, so callers
// cannot tell these from an empty text.
std::string AppBridge::StringOf(const CefRefPtr<CefV8Value>& value) {
  return value && value->IsString() ? value->GetStringValue().ToString() : std::string();
}

// The object itself must not be null; a missing member and one that is not a string both give an
// empty string.
std::string AppBridge::MemberString(const CefRefPtr<CefV8Value>& object, const char* key) {
  return object->HasValue(key) ? StringOf(object->GetValue(key)) : std::string();
}

AppBridge::AppBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser) {}

// Mounts from the same table that Execute searches, so a method added to the table is both visible
// to the page and callable.
void AppBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, Methods());
}

const BridgeMethods<AppBridge>& AppBridge::Methods() {
  using Self = AppBridge;
  using Call = BridgeCall;
  // Built on the first call and shared by all bridges, so an entry must not capture an instance;
  // it gets the bridge as self. The call is passed as const, yet entries can set retval because it
  // refers to the caller's variable.
  static const BridgeMethods<AppBridge> methods = {
      ListenerMethod<Self>(Listener::kAdd),
      ListenerMethod<Self>(Listener::kRemove),
      ListenerMethod<Self>(Listener::kRemoveAll),
      ListenerMethod<Self>(Listener::kRemoveAllByEvent),
      {"closeApp", [](Self& self, const Call& c) { self.SendToBrowser(Message(kMsgCloseApp)); }},
      {"setCookie", [](Self& self, const Call& c) { self.setCookie(c.arguments); }},
      {"getAllCookies", [](Self& self, const Call& c) { self.getAllCookies(c.arguments); }},
      {"deleteCookie", [](Self& self, const Call& c) { self.deleteCookie(c.arguments); }},
      {"getName",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateString(util::GetAppNameIdRaw());
       }},
      {"getVersion",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateString(util::GetConfigVersion());
       }},
      {"getMid", [](Self& self,
                    const Call& c) { c.retval = CefV8Value::CreateString(util::GetMachineId()); }},
      {"getCpuUsage", [](Self& self, const Call& c) { c.retval = self.getCpuUsage(); }},
      {"getDeviceId",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateString(util::GetNumericDeviceId());
       }},
      {"getMemoryUsage", [](Self& self, const Call& c) { c.retval = self.getMemoryUsage(); }},
      {"setTitle", [](Self& self, const Call& c) { c.retval = self.setTitle(c.arguments); }},
      {"setUID", [](Self& self, const Call& c) { c.retval = self.setUID(c.arguments); }},
      {"openBrowser", [](Self& self, const Call& c) { self.openBrowser(c.arguments); }},
      {"openWindow", [](Self& self, const Call& c) { c.retval = self.openWindow(c.arguments); }},
      {"cmd", [](Self& self, const Call& c) { self.cmd(c.arguments); }},
      {"logoutGoogleAccount",
       [](Self& self, const Call& c) {
         // The default stands in for a missing or non-string argument only. An empty string is
         // sent as it is, unlike in logoutRedirect.
         const std::string url = !c.arguments.empty() && c.arguments[0]->IsString()
                                     ? c.arguments[0]->GetStringValue().ToString()
                                     : std::string(kGoogleSignInOrigin);
         self.SendToBrowser(Message(kMsgLogoutGoogleAccount, url));
         c.retval = CefV8Value::CreateBool(true);
       }},
      {"supportLocalProtocol",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateBool(self.supportLocalProtocol());
       }},
      {"setAssetsIntercept",
       [](Self& self, const Call& c) { self.SendFlag(kMsgSetAssetsIntercept, c); }},
      {"logoutRedirect",
       [](Self& self, const Call& c) {
         // Missing, non-string and empty addresses all come out empty here and are replaced by the
         // configured default.
         std::string url = c.arguments.empty() ? std::string() : StringOf(c.arguments[0]);
         if (url.empty())
           url = util::GetDefaultUrl();
         self.SendToBrowser(Message(kMsgLogoutRedirect, url));
         c.retval = CefV8Value::CreateBool(true);
       }},
      {"getCacheSize",
       [](Self& self, const Call& c) { c.retval = CefV8Value::CreateDouble(self.getCacheSize()); },
       true},
      {"clearCache",
       [](Self& self, const Call& c) {
         // The true says only that the request was sent. The page hears of the clearing through
         // onClearCache, once the browser's own message arrives.
         self.SendToBrowser(Message(kMsgClearCache));
         c.retval = CefV8Value::CreateBool(true);
       }},
      {"CaptureScreen",
       [](Self& self, const Call& c) {
         // Sets a result only on refusal. When the capture is started, the outcome comes later as
         // a browser message handled by OnCaptureReply.
         if (!self.CaptureScreen(c.arguments))
           c.retval = CefV8Value::CreateBool(false);
       }},
      {"CaptureWnd",
       [](Self& self, const Call& c) {
         if (!self.CaptureWnd(c.arguments))
           c.retval = CefV8Value::CreateBool(false);
       }},
      {"isSupport",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateBool(self.isSupport(c.arguments));
       }},
      {"disableGpu", [](Self& self, const Call& c) { self.SendFlag(kMsgDisableGpu, c); }},
  };
  return methods;
}

bool AppBridge::Execute(const CefString& name,
                        CefRefPtr<CefV8Value> object,
                        const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>& retval,
                        CefString& exception) {
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

// Sends only a real boolean: for 1 or "true" no message goes out, and the page still gets true.
void AppBridge::SendFlag(const char* message_name, const BridgeCall& call) {
  if (!call.arguments.empty() && call.arguments[0]->IsBool())
    SendToBrowser(Message(message_name, call.arguments[0]->GetBoolValue()));
  call.retval = CefV8Value::CreateBool(true);
}

void AppBridge::SendToBrowser(CefRefPtr<CefProcessMessage> message) {
  util::SendProcessMessage(m_browser, PID_BROWSER, message);
}

// False means the call had no argument. Null leaves the call without a result, both when the title
// was sent and when the argument was not a string and was ignored.
CefRefPtr<CefV8Value> AppBridge::setTitle(const CefV8ValueList& arguments) {
  if (arguments.empty())
    return CefV8Value::CreateBool(false);
  if (arguments[0]->IsString())
    SendToBrowser(Message(kMsgSetTitle, arguments[0]->GetStringValue().ToString()));
  return nullptr;
}

// Stores the id in this process as well as sending it to the browser, so both hold the same one.
// An argument that is neither a number nor a string gives an empty id, which is stored and sent
// too.
CefRefPtr<CefV8Value> AppBridge::setUID(const CefV8ValueList& arguments) {
  if (arguments.empty())
    return CefV8Value::CreateBool(false);
  const std::string uid = UidText(arguments[0]);
  util::SetUID(uid);
  SendToBrowser(Message(kMsgSetUID, uid));
  return nullptr;
}

void AppBridge::openBrowser(const CefV8ValueList& arguments) {
  if (arguments.empty())
    return;
  const std::string url = StringOf(arguments[0]);
  // Reported before the check, so refused addresses are recorded as well.
  util::SCString("AppBridge::openBrowser", url, true);
  // Only web addresses go to the desktop: a page must not start local programs or open
  // local files through it.
  if (!plat::IsWebUrl(url)) {
    util::SCString("AppBridge::openBrowser_refused", url, true);
    return;
  }
  if (!plat::ShellOpen(url))
    util::SCString("AppBridge::openBrowser_fail", url, true);
}

// Accepts a plain address or a description object. For an object with url u and an extraInfo whose
// classId is "7", the browser gets u, "popup", "7" and an empty type.
CefRefPtr<CefV8Value> AppBridge::openWindow(const CefV8ValueList& arguments) {
  if (arguments.empty())
    return CefV8Value::CreateBool(false);
  std::string url;
  std::string target = "popup";
  std::string class_id;
  std::string type;
  const CefRefPtr<CefV8Value>& description = arguments[0];
  // Functions and arrays count as objects in V8, so they are ruled out by name. They are not
  // strings either, so url stays empty and nothing is sent.
  if (description->IsObject() && !description->IsFunction() && !description->IsArray()) {
    if (description->HasValue("url")) {
      CefRefPtr<CefV8Value> value = description->GetValue("url");
      if (value->IsString())
        url = value->GetStringValue().ToString();
      // Looked at only when the description has a url member. A target that is not a string leaves
      // "popup" in place.
      CefRefPtr<CefV8Value> target_value =
          description->HasValue("target") ? description->GetValue("target") : nullptr;
      if (target_value && target_value->IsString())
        target = target_value->GetStringValue().ToString();
    }
    if (description->HasValue("extraInfo")) {
      CefRefPtr<CefV8Value> extra = description->GetValue("extraInfo");
      if (extra->IsObject()) {
        // Only strings are taken: a classId given as the number 7 reaches the browser as an empty
        // text.
        class_id = MemberString(extra, "classId");
        type = MemberString(extra, "type");
      }
    }
  } else if (description->IsString()) {
    url = description->GetStringValue().ToString();
  }
  util::SCString("AppBridge::openWindow", url, true);
  if (!url.empty()) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMsgNewTab);
    // The slots are read by position, so all four are filled, with empty text where the page gave
    // nothing.
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    list->SetString(0, url);
    list->SetString(1, target);
    list->SetString(2, class_id);
    list->SetString(3, type);
    SendToBrowser(message);
  }
  return nullptr;
}

// The first argument chooses the command, and unknown ones are ignored. "log" needs at least three
// arguments: the command, the event name and its text.
void AppBridge::cmd(const CefV8ValueList& arguments) {
  if (arguments.empty())
    return;
  const std::string command = StringOf(arguments[0]);
  if (command == "crash") {
    // A page may crash the renderer only in a debug configuration.
    if (util::IsDebug())
      CrashNow();
    else
      util::SC("AppBridge::cmd_crash_refused", "", true);
  } else if (command == "log" && arguments.size() >= 3) {
    util::SCString(StringOf(arguments[1]), StringOf(arguments[2]), true);
  }
}

// Reads data, settings, skein_config and then enable from the settings, parsing them again on each
// call. An enable of 1 gives true and 0 gives false. If the settings are empty, do not parse or
// lack a level, the last known answer is returned.
bool AppBridge::supportLocalProtocol() {
  if (settings_.empty())
    return local_protocol_;
  Json::Value root;
  if (!util::ParseJson(settings_, &root))
    return local_protocol_;
  // Walks down by pointer into root instead of copying each level, so root must stay alive and
  // unchanged until the last read.
  const Json::Value* level = &root;
  for (const char* key : {"data", "settings", "skein_config"}) {
    // The object test has to come first, because jsoncpp does not allow a member lookup on an
    // array or a plain value.
    if (!level->isObject() || !level->isMember(key) || !(*level)[key].isObject())
      return local_protocol_;
    level = &(*level)[key];
  }
  // Kept in the member so that it can serve as the answer when later settings cannot be used.
  local_protocol_ = util::JsonInt(*level, "enable", 0) > 0;
  return local_protocol_;
}

// Wants exactly one argument, so a known feature name followed by a second argument gives false.
// Names are compared with case.
bool AppBridge::isSupport(const CefV8ValueList& arguments) {
  if (arguments.size() != 1 || !arguments[0]->IsString())
    return false;
  const std::string feature = arguments[0]->GetStringValue().ToString();
  // Asked afresh on each call, since separation mode can be switched while the page lives.
  if (feature == "VideoTagRendering")
    return IsSeparationProcess();
  for (const char* name : kAlwaysSupported) {
    if (feature == name)
      return true;
  }
  return false;
}

int AppBridge::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message,
                                        bool& handled) {
  // Set before the name is examined, so it is true for names that match no branch as well.
  handled = true;
  const std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  if (name == kMsgAppClickClose) {
    appClickedClose();
  } else if (name == kMsgAppStateChanged) {
    // A message without arguments is still passed on, with an empty state.
    appStateChanged(list->GetSize() > 0 ? list->GetString(0).ToString() : std::string());
  } else if (name == kMsgSetCookie) {
    OnSetCookieReply(message);
  } else if (name == kMsgGetAllCookies) {
    OnAllCookiesReply(message);
  } else if (name == kMsgCaptureScreen) {
    // Screen and window captures have separate members, so a reply for one does not touch the
    // other.
    OnCaptureReply(&screen_capture_, message);
  } else if (name == kMsgCaptureWnd) {
    OnCaptureReply(&window_capture_, message);
  } else if (name == kMsgLogoutByBrowser) {
    invokeJSCallback("onLogout", {});
  } else if (name == kMsgClearCacheByBrowser) {
    invokeJSCallback("onClearCache", {});
  } else if (name == kMsgReportInfoUpdated) {
    OnReportInfoUpdated(message);
  }
  return 0;
}

// May be called on any thread. Off the renderer thread it posts itself there and returns, and the
// second run makes the callback, because V8 values may be created only on that thread.
void AppBridge::appStateChanged(const std::string& state) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    util::SCString("AppBridge::appStateChanged", state, true);
    // The captured reference keeps the bridge alive until the task has run. The state is captured
    // by value, because the caller's string may be gone by then.
    CefRefPtr<AppBridge> self(this);
    CefPostTask(TID_RENDERER, [self, state] { self->appStateChanged(state); });
    return;
  }
  invokeJSCallback("onAppStateChanged", {CefV8Value::CreateString(state)});
}

void AppBridge::appClickedClose() {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    util::SCString("AppBridge::appClickedClose", "", true);
    CefRefPtr<AppBridge> self(this);
    CefPostTask(TID_RENDERER, [self] { self->appClickedClose(); });
    return;
  }
  // With no listener to take the event, the browser is asked to close the application at once.
  // With one, the page decides and can call closeApp, which sends the same message.
  if (!invokeJSCallback("onAppClickedClose", {}))
    SendToBrowser(Message(kMsgCloseApp));
}

// The settings are in place before the bridge is handed out, so the first supportLocalProtocol
// call can already use them.
CefRefPtr<BaseBridge> MakeAppBridge(const JSBridge::ChildArgs& args) {
  CefRefPtr<AppBridge> bridge(new AppBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  bridge->SetSettings(args.cloud_settings);
  // The returned smart pointer takes its own reference before the local one is released, so the
  // object survives the return.
  return bridge.get();
}
