// The cookie and capture calls of AppBridge: each keeps the page's callback, sends one
// message to the browser process and returns; the browser's reply calls the callback.
#include <cstdio>
#include <vector>

#include "ceflib/common/constants.h"
#include "ceflib/common/util/events.h"
#include "include/cef_task.h"
#include "pagehost/bridges/app_bridge.h"

using namespace constants;

namespace {

// Reads the whole file at |path|; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<char>* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return false;
  bool ok = fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? ftell(file) : -1;
  ok = size >= 0 && fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = size == 0 || fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  fclose(file);
  return ok;
}

}  // namespace

void AppBridge::setCookie(const CefV8ValueList& arguments) {
  if (arguments.size() < 3) {
    util::DebugPrint("setCookie args size < 3");
    return;
  }
  cookie_set_callback_ = nullptr;
  if (arguments.size() > 4)
    cookie_set_callback_ = arguments[4];
  const std::string name = StringOf(arguments[1]);
  util::SCString("render_onCallSetCookie", name, true);
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMsgSetCookie);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(0, StringOf(arguments[0]));
  list->SetString(1, name);
  list->SetString(2, StringOf(arguments[2]));
  if (arguments.size() > 3)
    list->SetInt(3, arguments[3]->IsInt() ? arguments[3]->GetIntValue() : 0);
  SendToBrowser(message);
}

void AppBridge::getAllCookies(const CefV8ValueList& arguments) {
  if (arguments.size() < 2 || !arguments[0]->IsString() || !arguments[1]->IsFunction())
    return;
  cookie_list_callback_ = arguments[1];
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMsgGetAllCookies);
  message->GetArgumentList()->SetString(0, arguments[0]->GetStringValue());
  SendToBrowser(message);
}

void AppBridge::deleteCookie(const CefV8ValueList& arguments) {
  if (arguments.size() < 2 || !arguments[0]->IsString() || !arguments[1]->IsString())
    return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMsgClearCookie);
  message->GetArgumentList()->SetString(0, arguments[0]->GetStringValue());
  message->GetArgumentList()->SetString(1, arguments[1]->GetStringValue());
  SendToBrowser(message);
}

bool AppBridge::CaptureScreen(const CefV8ValueList& arguments) {
  if (arguments.size() != 1 || !arguments[0]->IsFunction())
    return false;
  screen_capture_callback_ = arguments[0];
  SendToBrowser(CefProcessMessage::Create(kMsgCaptureScreen));
  return true;
}

bool AppBridge::CaptureWnd(const CefV8ValueList& arguments) {
  if (arguments.size() == 1)
    return CaptureScreen(arguments);
  if (arguments.size() != 2 || !arguments[0]->IsFunction() || !arguments[1]->IsObject())
    return false;
  window_capture_callback_ = arguments[0];
  const CefRefPtr<CefV8Value>& rect = arguments[1];
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMsgCaptureWnd);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  int index = 0;
  for (const char* key : {"left", "top", "width", "height"}) {
    list->SetString(index++, MemberString(rect, key));
  }
  SendToBrowser(message);
  return true;
}

bool AppBridge::CanDeliver(const CefRefPtr<CefV8Value>& callback) const {
  return callback && m_v8Context && CefCurrentlyOn(TID_RENDERER);
}

void AppBridge::OnSetCookieReply() {
  if (!CanDeliver(cookie_set_callback_))
    return;
  CefRefPtr<CefV8Context> context = m_v8Context;
  CefRefPtr<CefV8Value> callback = cookie_set_callback_;
  context->Enter();
  callback->ExecuteFunction(nullptr, {});
  context->Exit();
}

void AppBridge::OnAllCookiesReply(CefRefPtr<CefProcessMessage> message) {
  if (!CanDeliver(cookie_list_callback_))
    return;
  CefRefPtr<CefDictionaryValue> cookies = message->GetArgumentList()->GetDictionary(0);
  CefRefPtr<CefV8Context> context = m_v8Context;
  CefRefPtr<CefV8Value> callback = cookie_list_callback_;
  context->Enter();
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  CefDictionaryValue::KeyList keys;
  if (cookies)
    cookies->GetKeys(keys);
  for (const CefString& key : keys) {
    CefRefPtr<CefListValue> entry = cookies->GetList(key);
    CefRefPtr<CefV8Value> pair = CefV8Value::CreateArray(2);
    pair->SetValue(0, CefV8Value::CreateString(entry ? entry->GetString(0) : CefString()));
    pair->SetValue(1, CefV8Value::CreateInt(entry ? entry->GetInt(1) : 0));
    object->SetValue(key, pair, V8_PROPERTY_ATTRIBUTE_NONE);
  }
  callback->ExecuteFunction(nullptr, {object});
  context->Exit();
}

void AppBridge::OnCaptureReply(CefRefPtr<CefV8Value> callback,
                               CefRefPtr<CefProcessMessage> message) {
  if (!CanDeliver(callback))
    return;
  const std::string path = message->GetArgumentList()->GetString(0).ToString();
  std::vector<char> bytes;
  if (!ReadWholeFile(path, &bytes))
    return;
  std::remove(path.c_str());
  CefRefPtr<CefV8Context> context = m_v8Context;
  context->Enter();
  callback->ExecuteFunction(nullptr,
                            {cef_v8value_create_array_buffer2(bytes.data(), bytes.size())});
  context->Exit();
}
