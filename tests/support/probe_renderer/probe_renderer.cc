// probe_renderer: a pagehost stand-in for end-to-end tests of the browser's process
// messages. It runs the renderer role of the engine layer and mounts one object, `probe`,
// in every script context it is given:
//   probe.send(name, argsJSON)  sends the process message |name| to the browser; argsJSON is
//                               a JSON array whose items become the positional arguments
//                               (numbers that fit 32 bits are integers, others doubles;
//                               objects become dictionaries). Answers whether it was sent.
//   probe.onMessage(fn)         fn(name, argsJSON) runs for every process message the
//                               browser sends to this renderer, in arrival order.
// It sends nothing on its own, so the browser hears only what the page sends.
#include <algorithm>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_v8.h"
#include "include/wrapper/cef_closure_task.h"

namespace {

class Probe : public CefV8Handler {
 public:
  Probe(CefRefPtr<CefV8Context> context, CefRefPtr<CefFrame> frame)
      : context_(context), frame_(frame) {}

  void Mount() {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    for (const char* name : {"send", "onMessage"})
      object->SetValue(name, CefV8Value::CreateFunction(name, this), V8_PROPERTY_ATTRIBUTE_NONE);
    context_->GetGlobal()->SetValue("probe", object, V8_PROPERTY_ATTRIBUTE_READONLY);
  }

  bool Serves(CefRefPtr<CefV8Context> context) const { return context_->IsSame(context); }
  void Forget() {
    released_ = true;
    listeners_.clear();
  }

  // A message from the browser: every listener hears it.
  void Deliver(const std::string& name, const std::string& args_json) {
    if (released_)
      return;
    for (const auto& fn : listeners_) {
      fn->ExecuteFunctionWithContext(
          context_, nullptr, {CefV8Value::CreateString(name), CefV8Value::CreateString(args_json)});
    }
  }

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    auto arg = [&arguments](size_t i) {
      return i < arguments.size() ? arguments[i] : CefV8Value::CreateUndefined();
    };
    const std::string method = name.ToString();
    if (method == "send") {
      retval = CefV8Value::CreateBool(Send(arg(0)->GetStringValue(), arg(1)->GetStringValue()));
      return true;
    }
    if (method == "onMessage") {
      if (arg(0)->IsFunction())
        listeners_.push_back(arg(0));
      retval = CefV8Value::CreateInt(static_cast<int32_t>(listeners_.size()));
      return true;
    }
    return false;
  }

 private:
  bool Send(const CefString& name, const CefString& args_json) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    if (!args_json.empty()) {
      CefRefPtr<CefValue> parsed = CefParseJSON(args_json, JSON_PARSER_ALLOW_TRAILING_COMMAS);
      if (!parsed || parsed->GetType() != VTYPE_LIST)
        return false;
      CefRefPtr<CefListValue> from = parsed->GetList();
      CefRefPtr<CefListValue> to = message->GetArgumentList();
      for (size_t i = 0; i < from->GetSize(); ++i)
        to->SetValue(i, from->GetValue(i)->Copy());
    }
    frame_->SendProcessMessage(PID_BROWSER, message);
    return true;
  }

  CefRefPtr<CefV8Context> context_;
  CefRefPtr<CefFrame> frame_;
  bool released_ = false;
  std::vector<CefRefPtr<CefV8Value>> listeners_;
  IMPLEMENT_REFCOUNTING(Probe);
};

class ProbeRendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    CefRefPtr<Probe> probe = new Probe(context, frame);
    probe->Mount();
    probes_.push_back(probe);
  }

  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    auto it = std::find_if(probes_.begin(), probes_.end(),
                           [&context](const CefRefPtr<Probe>& p) { return p->Serves(context); });
    if (it != probes_.end()) {
      (*it)->Forget();
      probes_.erase(it);
    }
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<CefValue> args = CefValue::Create();
    args->SetList(message->GetArgumentList()->Copy());
    const std::string json = CefWriteJSON(args, JSON_WRITER_DEFAULT).ToString();
    const std::string name = message->GetName().ToString();
    // A copy: a listener may cause contexts to go.
    std::vector<CefRefPtr<Probe>> probes = probes_;
    for (const auto& probe : probes)
      probe->Deliver(name, json);
    return true;
  }

 private:
  std::vector<CefRefPtr<Probe>> probes_;
  IMPLEMENT_REFCOUNTING(ProbeRendererApp);
};

}  // namespace

int main(int argc, char** argv) {
  CefMainArgs args(argc, argv);
  CefRefPtr<ProbeRendererApp> app = new ProbeRendererApp;
  const int code = CefExecuteProcess(args, app.get(), nullptr);
  return code >= 0 ? code : 2;
}
