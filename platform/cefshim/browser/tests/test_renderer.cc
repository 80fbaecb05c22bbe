// A small pagehost for the end-to-end tests and the bridge benchmark: the renderer role of
// the layer with a render-process handler that mounts `PCBridge` in every context it is
// given. Its methods:
//   add(a, b) int · half(x) double · greet(name) string · echo(value) value · info() object ·
//   list(n) array
//   pid() the process id · callNow(fn, text) fires fn(text, 1) and fn(text, 2) during the
//   call and answers 3 · callLater(fn, text, delay_ms) fires fn(text) later
//   addListener(name, fn) / removeListener(name, fn) · emit(name, count) pushes count events
//   fn(name, i) to the listeners of name, asynchronously, and answers the listener count
//   startFrames(fn, fps, count, name) pushes 640x360 I420 frames fn(name, y, u, v, width,
//   height, index) (count 0: until stopFrames(); name "stream-1" when not a string) ·
//   stopFrames()
//   slowSleep(ms, fn, mark) sleeps ms on the renderer thread and answers ms (declared slow) ·
//   fastSleep(ms, fn, mark) fires fn("early") then sleeps ms and answers ms (a fast call that
//   should have been declared slow); both write the file named mark, when given, before
//   they sleep · frames() the browser's frame count · navigate(what)
//   asks the browser to "reload" or go "back" · tell(name) sends the browser the process
//   message name [frame id, is main, URL] and answers true · lastPush() the sequence number
//   of the last page function call queued to the context · ran(n) whether the page has run
//   push n, as its calls told
// Every context created or released is reported to the browser as a process message
// "context_created" / "context_released" [frame id, is main, URL]; load start and end
// as "load_start" / "load_end" [frame id]; an uncaught page error as "uncaught <the first
// 40 characters of its message>" [frame id, is main, URL].
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_process_message.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_v8.h"
#include "include/cefshim/page_order.h"
#include "include/cefshim/slow_methods.h"
#include "include/wrapper/cef_closure_task.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 360;

// Sends the browser the process message |name| [frame id, is main, URL].
void Report(CefRefPtr<CefFrame> frame, const std::string& name) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetString(0, std::to_string(frame->GetIdentifier()));
  args->SetBool(1, frame->IsMain());
  args->SetString(2, frame->GetURL());
  frame->SendProcessMessage(PID_BROWSER, message);
}

class Bridge : public CefV8Handler {
 public:
  explicit Bridge(CefRefPtr<CefV8Context> context) : context_(context) {}

  void Mount() {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    for (const char* name :
         {"add",         "half",       "greet",     "echo",        "info",           "list",
          "pid",         "callNow",    "callLater", "addListener", "removeListener", "emit",
          "startFrames", "stopFrames", "slowSleep", "fastSleep",   "frames",         "navigate",
          "tell",        "lastPush",   "ran"}) {
      object->SetValue(name, CefV8Value::CreateFunction(name, this), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    cefshim::SetSlowMethods(object, {"slowSleep"});
    context_->GetGlobal()->SetValue("PCBridge", object, V8_PROPERTY_ATTRIBUTE_READONLY);
  }

  // The context went: nothing more reaches the page.
  void Forget() {
    released_ = true;
    listeners_.clear();
    frame_target_ = nullptr;
  }
  bool Serves(CefRefPtr<CefV8Context> context) const { return context_->IsSame(context); }

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    const std::string method = name.ToString();
    auto arg = [&arguments](size_t i) {
      return i < arguments.size() ? arguments[i] : CefV8Value::CreateUndefined();
    };
    if (method == "add") {
      retval = CefV8Value::CreateInt(arg(0)->GetIntValue() + arg(1)->GetIntValue());
    } else if (method == "half") {
      retval = CefV8Value::CreateDouble(arg(0)->GetDoubleValue() / 2);
    } else if (method == "greet") {
      retval = CefV8Value::CreateString("hello " + arg(0)->GetStringValue().ToString());
    } else if (method == "echo") {
      retval = arg(0);
    } else if (method == "info") {
      CefRefPtr<CefV8Value> info = CefV8Value::CreateObject(nullptr, nullptr);
      info->SetValue("name", CefV8Value::CreateString("test"), V8_PROPERTY_ATTRIBUTE_NONE);
      info->SetValue("count", CefV8Value::CreateInt(3), V8_PROPERTY_ATTRIBUTE_NONE);
      info->SetValue("ratio", CefV8Value::CreateDouble(0.5), V8_PROPERTY_ATTRIBUTE_NONE);
      info->SetValue("ok", CefV8Value::CreateBool(true), V8_PROPERTY_ATTRIBUTE_NONE);
      CefRefPtr<CefV8Value> tags = CefV8Value::CreateArray(2);
      tags->SetValue(0, CefV8Value::CreateString("a"));
      tags->SetValue(1, CefV8Value::CreateString("b"));
      info->SetValue("tags", tags, V8_PROPERTY_ATTRIBUTE_NONE);
      retval = info;
    } else if (method == "list") {
      const int n = std::max(0, std::min(arg(0)->GetIntValue(), 10000));
      retval = CefV8Value::CreateArray(n);
      for (int i = 0; i < n; ++i)
        retval->SetValue(i, CefV8Value::CreateInt(i));
    } else if (method == "pid") {
      retval = CefV8Value::CreateInt(static_cast<int32_t>(getpid()));
    } else if (method == "callNow") {
      CefRefPtr<CefV8Value> fn = arg(0);
      if (!fn->IsFunction()) {
        exception = "callNow needs a function";
        return true;
      }
      for (int i = 1; i <= 2; ++i)
        fn->ExecuteFunction(nullptr, {arg(1), CefV8Value::CreateInt(i)});
      retval = CefV8Value::CreateInt(3);
    } else if (method == "callLater") {
      CefRefPtr<CefV8Value> fn = arg(0);
      CefRefPtr<CefV8Value> text = CefV8Value::CreateString(arg(1)->GetStringValue());
      CefRefPtr<CefV8Context> context = context_;
      CefRefPtr<Bridge> self(this);
      CefPostDelayedTask(
          TID_RENDERER,
          [self, context, fn, text] {
            if (!self->released_)
              fn->ExecuteFunctionWithContext(context, nullptr, {text});
          },
          std::max(0, arg(2)->GetIntValue()));
      retval = CefV8Value::CreateBool(fn->IsFunction());
    } else if (method == "addListener" || method == "removeListener") {
      auto& list = listeners_[arg(0)->GetStringValue().ToString()];
      CefRefPtr<CefV8Value> fn = arg(1);
      auto it = std::find_if(list.begin(), list.end(),
                             [&fn](const CefRefPtr<CefV8Value>& f) { return f->IsSame(fn); });
      if (method == "addListener" && it == list.end() && fn->IsFunction())
        list.push_back(fn);
      else if (method == "removeListener" && it != list.end())
        list.erase(it);
      retval = CefV8Value::CreateInt(static_cast<int32_t>(list.size()));
    } else if (method == "emit") {
      const std::string event = arg(0)->GetStringValue().ToString();
      const int count = std::max(0, std::min(arg(1)->GetIntValue(), 100000));
      CefRefPtr<Bridge> self(this);
      CefPostTask(TID_RENDERER, [self, event, count] { self->Emit(event, count); });
      retval = CefV8Value::CreateInt(static_cast<int32_t>(listeners_[event].size()));
    } else if (method == "startFrames") {
      frame_target_ = arg(0)->IsFunction() ? arg(0) : nullptr;
      const int fps = std::max(1, std::min(arg(1)->GetIntValue(), 1000));
      frames_left_ = std::max(0, arg(2)->GetIntValue());
      frame_name_ = arg(3)->IsString() ? arg(3)->GetStringValue() : CefString("stream-1");
      frame_fps_ = fps;
      frame_index_ = 0;
      frames_start_ = std::chrono::steady_clock::now();
      const int run = ++frame_run_;
      CefRefPtr<Bridge> self(this);
      CefPostTask(TID_RENDERER, [self, run] { self->PushFrame(run); });
      retval = CefV8Value::CreateBool(frame_target_ != nullptr);
    } else if (method == "slowSleep" || method == "fastSleep") {
      const int ms = std::max(0, std::min(arg(0)->GetIntValue(), 60000));
      if (arg(1)->IsFunction())
        arg(1)->ExecuteFunction(nullptr, {CefV8Value::CreateString("early")});
      // A test that kills this process during the call waits for the file |arg(2)| names.
      if (arg(2)->IsString())
        std::ofstream(arg(2)->GetStringValue().ToString()) << getpid();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      retval = CefV8Value::CreateInt(ms);
    } else if (method == "frames") {
      retval = CefV8Value::CreateInt(static_cast<int32_t>(context_->GetBrowser()->GetFrameCount()));
    } else if (method == "navigate") {
      const std::string what = arg(0)->GetStringValue().ToString();
      if (what == "reload")
        context_->GetBrowser()->Reload();
      else if (what == "back")
        context_->GetBrowser()->GoBack();
      retval = CefV8Value::CreateBool(what == "reload" || what == "back");
    } else if (method == "tell") {
      Report(context_->GetFrame(), arg(0)->GetStringValue().ToString());
      retval = CefV8Value::CreateBool(true);
    } else if (method == "lastPush") {
      retval = CefV8Value::CreateInt(static_cast<int32_t>(cefshim::LastPageFunctionCall(context_)));
    } else if (method == "ran") {
      retval = CefV8Value::CreateBool(
          cefshim::PageHasRunPush(context_, static_cast<uint64_t>(arg(0)->GetIntValue())));
    } else if (method == "stopFrames") {
      ++frame_run_;
      frame_target_ = nullptr;
      retval = CefV8Value::CreateInt(frame_index_);
    } else {
      return false;
    }
    return true;
  }

 private:
  void Emit(const std::string& event, int count) {
    if (released_)
      return;
    // A copy: listeners may be removed while events go out.
    std::vector<CefRefPtr<CefV8Value>> list = listeners_[event];
    for (int i = 0; i < count; ++i) {
      for (const auto& fn : list) {
        fn->ExecuteFunctionWithContext(context_, nullptr,
                                       {CefV8Value::CreateString(event), CefV8Value::CreateInt(i)});
      }
    }
  }

  void PushFrame(int run) {
    if (released_ || run != frame_run_ || !frame_target_)
      return;
    const int index = frame_index_++;
    const size_t luma = static_cast<size_t>(kFrameWidth) * kFrameHeight;
    const size_t chroma = luma / 4;
    planes_.resize(luma + 2 * chroma);
    std::fill(planes_.begin(), planes_.begin() + luma, static_cast<uint8_t>(index & 0xff));
    std::fill(planes_.begin() + luma, planes_.begin() + luma + chroma, uint8_t{128});
    std::fill(planes_.begin() + luma + chroma, planes_.end(), uint8_t{64});
    frame_target_->ExecuteFunctionWithContext(
        context_, nullptr,
        {CefV8Value::CreateString(frame_name_),
         cef_v8value_create_array_buffer2(planes_.data(), luma),
         cef_v8value_create_array_buffer2(planes_.data() + luma, chroma),
         cef_v8value_create_array_buffer2(planes_.data() + luma + chroma, chroma),
         CefV8Value::CreateInt(kFrameWidth), CefV8Value::CreateInt(kFrameHeight),
         CefV8Value::CreateInt(index)});
    if (frames_left_ > 0 && --frames_left_ == 0) {
      frame_target_ = nullptr;
      return;
    }
    // A steady rate: frame k is due k / fps seconds after the start.
    const auto due =
        frames_start_ + std::chrono::microseconds(1000000LL * frame_index_ / frame_fps_);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    CefRefPtr<Bridge> self(this);
    CefPostDelayedTask(
        TID_RENDERER, [self, run] { self->PushFrame(run); }, std::max<int64_t>(0, wait.count()));
  }

  CefRefPtr<CefV8Context> context_;
  bool released_ = false;
  std::map<std::string, std::vector<CefRefPtr<CefV8Value>>> listeners_;
  CefRefPtr<CefV8Value> frame_target_;
  int frames_left_ = 0;
  int frame_fps_ = 30;
  CefString frame_name_;
  std::chrono::steady_clock::time_point frames_start_;
  int frame_index_ = 0;
  int frame_run_ = 0;
  std::vector<uint8_t> planes_;
  IMPLEMENT_REFCOUNTING(Bridge);
};

class TestRendererApp : public CefApp, public CefRenderProcessHandler, public CefLoadHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }

  void OnLoadStart(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   TransitionType transition_type) override {
    Report(frame, "load_start");
  }
  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int httpStatusCode) override {
    Report(frame, "load_end");
  }

  void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack_trace) override {
    Report(frame, "uncaught " + exception->GetMessage().ToString().substr(0, 40));
  }

  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    CefRefPtr<Bridge> bridge = new Bridge(context);
    bridge->Mount();
    bridges_.push_back(bridge);
    Report(frame, "context_created");
  }

  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    for (auto it = bridges_.begin(); it != bridges_.end(); ++it) {
      if ((*it)->Serves(context)) {
        (*it)->Forget();
        bridges_.erase(it);
        break;
      }
    }
    Report(frame, "context_released");
  }

 private:
  std::vector<CefRefPtr<Bridge>> bridges_;
  IMPLEMENT_REFCOUNTING(TestRendererApp);
};

}  // namespace

int main(int argc, char** argv) {
  CefMainArgs args(argc, argv);
  CefRefPtr<TestRendererApp> app = new TestRendererApp;
  const int code = CefExecuteProcess(args, app.get(), nullptr);
  return code >= 0 ? code : 2;
}
