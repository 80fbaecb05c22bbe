// The cookie and capture calls of AppBridge: each keeps the page's callback, sends one
// message with a new request id to the browser process and returns; the browser's answer,
// which carries that id back, calls the callback. Every frame's page object hears every
// answer; only the one that sent the id takes it.
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "ceflib/common/constants.h"
#include "ceflib/common/page_request_id.h"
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

// A page's cookie expiry (seconds since 1970) as the 32 bits it travels in. A whole number
// past them (a cookie meant to outlive January 2038) is held at the largest, not wrapped to
// a negative one, which would make it a session cookie; other non-integers give 0.
int32_t CookieExpiryOf(const CefRefPtr<CefV8Value>& value) {
  const double seconds = value->GetDoubleValue();
  const bool whole = std::isfinite(seconds) && std::trunc(seconds) == seconds;
  if (whole && seconds > std::numeric_limits<int32_t>::max() &&
      (value->IsInt() || value->IsDouble()))
    return std::numeric_limits<int32_t>::max();
  return value->IsInt() ? value->GetIntValue() : 0;
}

// A request id unique among the requests of this renderer (renderer thread only).
int32_t NextRequestId() {
  static int32_t next = 0;
  next = next == INT32_MAX ? 1 : next + 1;
  return next;
}

}  // namespace

void AppBridge::SendRequest(CefRefPtr<CefProcessMessage> message,
                            CefRefPtr<CefV8Value> callback,
                            PendingAnswer* pending) {
  pending->id = NextRequestId();
  pending->callback = callback;
  page_request::SetRequestId(message, pending->id);
  SendToBrowser(message);
}

CefRefPtr<CefV8Value> AppBridge::TakeAnswer(PendingAnswer* pending,
                                            CefRefPtr<CefProcessMessage> answer) {
  if (pending->id == 0 || page_request::AnswerIdOf(answer) != pending->id)
    return nullptr;
  CefRefPtr<CefV8Value> callback = pending->callback;
  *pending = PendingAnswer();
  if (!callback || !m_v8Context || !CefCurrentlyOn(TID_RENDERER))
    return nullptr;
  return callback;
}

void AppBridge::setCookie(const CefV8ValueList& arguments) {
  if (arguments.size() < 3) {
    util::DebugPrint("setCookie args size < 3");
    return;
  }
  const std::string name = StringOf(arguments[1]);
  util::SCString("render_onCallSetCookie", name, true);
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMsgSetCookie);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(0, StringOf(arguments[0]));
  list->SetString(1, name);
  list->SetString(2, StringOf(arguments[2]));
  if (arguments.size() > 3)
    list->SetInt(3, CookieExpiryOf(arguments[3]));
  // A later call without a callback empties the kept one.
  SendRequest(message, arguments.size() > 4 ? arguments[4] : nullptr, &cookie_set_);
}

void AppBridge::getAllCookies(const CefV8ValueList& arguments) {
  if (arguments.size() < 2 || !arguments[0]->IsString() || !arguments[1]->IsFunction())
    return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMsgGetAllCookies);
  message->GetArgumentList()->SetString(0, arguments[0]->GetStringValue());
  SendRequest(message, arguments[1], &cookie_list_);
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
  SendRequest(CefProcessMessage::Create(kMsgCaptureScreen), arguments[0], &screen_capture_);
  return true;
}

bool AppBridge::CaptureWnd(const CefV8ValueList& arguments) {
  if (arguments.size() == 1)
    return CaptureScreen(arguments);
  if (arguments.size() != 2 || !arguments[0]->IsFunction() || !arguments[1]->IsObject())
    return false;
  const CefRefPtr<CefV8Value>& rect = arguments[1];
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMsgCaptureWnd);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  int index = 0;
  for (const char* key : {"left", "top", "width", "height"}) {
    list->SetString(index++, MemberString(rect, key));
  }
  SendRequest(message, arguments[0], &window_capture_);
  return true;
}

void AppBridge::OnSetCookieReply(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefV8Value> callback = TakeAnswer(&cookie_set_, message);
  if (!callback)
    return;
  CefRefPtr<CefV8Context> context = m_v8Context;
  context->Enter();
  callback->ExecuteFunction(nullptr, {});
  context->Exit();
}

void AppBridge::OnAllCookiesReply(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefV8Value> callback = TakeAnswer(&cookie_list_, message);
  if (!callback)
    return;
  CefRefPtr<CefDictionaryValue> cookies = message->GetArgumentList()->GetDictionary(0);
  CefRefPtr<CefV8Context> context = m_v8Context;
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

void AppBridge::OnCaptureReply(PendingAnswer* pending, CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefV8Value> callback = TakeAnswer(pending, message);
  if (!callback)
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
