#include "pagehost/bridges/time_bridge.h"

#include <cstdint>
#include <string>

#include "ceflib/common/util/events.h"
#include "include/cef_task.h"
#include "include/cefshim/page_order.h"
#include "include/wrapper/cef_closure_task.h"
#include "pagehost/bridges/page_function_call.h"

namespace {

CefV8ValueList TimeArguments(int64_t time) {
  return {CefV8Value::CreateBool(time != -1), CefV8Value::CreateDouble(static_cast<double>(time))};
}

}  // namespace

TimeBridge::TimeBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser) {}

TimeBridge::~TimeBridge() = default;

void TimeBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, Methods());
}

const BridgeMethods<TimeBridge>& TimeBridge::Methods() {
  using Self = TimeBridge;
  using Call = BridgeCall;
  static const BridgeMethods<TimeBridge> methods = {
      {"getNtpTime",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateBool(self.GetNtpTimeCall(c.arguments));
       }},
      {"getSysBootTimeMs",
       [](Self& self, const Call& c) {
         c.retval = CefV8Value::CreateDouble(static_cast<double>(GetSysBootTimeMs()));
       }},
  };
  return methods;
}

bool TimeBridge::Execute(const CefString& name,
                         CefRefPtr<CefV8Value> object,
                         const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval,
                         CefString& exception) {
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

bool TimeBridge::GetNtpTimeCall(const CefV8ValueList& arguments) {
  if (arguments.size() < 4 || !arguments[0]->IsArray() || !IsInt32(arguments[1]) ||
      !IsInt32(arguments[2]) || !arguments[3]->IsFunction()) {
    return false;
  }
  std::vector<std::string> servers;
  const int count = arguments[0]->GetArrayLength();
  for (int i = 0; i < count; ++i) {
    CefRefPtr<CefV8Value> server = arguments[0]->GetValue(i);
    servers.push_back(server && server->IsString() ? server->GetStringValue().ToString()
                                                   : std::string());
  }
  CefRefPtr<CefV8Value> callback = arguments[3];
  // The service holds this receiver (and with it one bridge reference) until it answers.
  std::shared_ptr<TimeServiceCallback> receiver(
      this, [ref = CefRefPtr<TimeBridge>(this)](TimeServiceCallback*) mutable { ref = nullptr; });
  const int64_t time =
      GetNtpTime(servers, arguments[1]->GetIntValue(), arguments[2]->GetIntValue(), receiver);
  if (!m_v8Context)
    return true;
  // The page has not seen the synchronisation's result yet: this call counts as made during
  // it, so the functions are called in call order, all with that result. While the result
  // is on its way to this thread (every bridge with waiting functions gets it), the
  // function waits with the others.
  if (time == 0 || !pending_.empty())
    pending_.push_back(callback);
  else if (!followers_.empty() ||
           (delivered_push_ && !cefshim::PageHasRunPush(m_v8Context, delivered_push_)))
    Follow(callback);
  else
    pagehost::CallPageFunction(m_v8Context, callback, TimeArguments(time));
  return true;
}

void TimeBridge::Follow(CefRefPtr<CefV8Value> function) {
  followers_.push_back(function);
  if (followers_.size() > 1)
    return;  // already posted
  // Posted, so that it is pushed: called during the page's call it would run before the
  // call returns, ahead of the delivery still on its way.
  CefRefPtr<TimeBridge> self(this);
  CefPostTask(TID_RENDERER, [self] {
    std::vector<CefRefPtr<CefV8Value>> followers;
    followers.swap(self->followers_);
    self->Deliver(followers, self->delivered_time_);
  });
}

void TimeBridge::Deliver(const std::vector<CefRefPtr<CefV8Value>>& functions, int64_t time) {
  CefRefPtr<CefV8Context> context = m_v8Context;
  if (!context || functions.empty())
    return;
  const CefV8ValueList values = TimeArguments(time);
  context->Enter();
  for (const CefRefPtr<CefV8Value>& function : functions)
    function->ExecuteFunction(nullptr, values);
  context->Exit();
  delivered_time_ = time;
  // A failure gives later calls nothing to wait for: they start a new synchronisation.
  delivered_push_ = time == -1 ? 0 : cefshim::LastPageFunctionCall(context);
}

void TimeBridge::Release() {
  pending_.clear();
  followers_.clear();
  BaseBridge::Release();
}

void TimeBridge::OnNtpTime(int64_t time) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    CefRefPtr<TimeBridge> self(this);
    CefPostTask(TID_RENDERER, [self, time] { self->OnNtpTime(time); });
    return;
  }
  // The list is taken first: a function may call getNtpTime again and wait anew.
  std::vector<CefRefPtr<CefV8Value>> waiting;
  waiting.swap(pending_);
  Deliver(waiting, time);
}

CefRefPtr<BaseBridge> MakeTimeBridge(const JSBridge::ChildArgs& args) {
  CefRefPtr<TimeBridge> bridge(new TimeBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge.get();
}
