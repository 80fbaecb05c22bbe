#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/common/json_escape.h"
#include "common/link/script_call_frame.h"
#include "include/base/cef_logging.h"
#include "include/wrapper/cef_helpers.h"
#include "renderer/page_json.h"
#include "renderer/page_value_codec.h"
#include "renderer/renderer_process.h"

// RendererProcess's script calls: the browser's calls of a context's native functions
// (kScriptCall frames), the slow calls that come through the push server, and the answers
// and late answers they make.
namespace cefshim {

std::string RendererProcess::EncodeInvocation(
    const PageInvocation& invocation,
    V8ContextImpl* context,
    std::vector<std::shared_ptr<const std::string>>* binaries) {
  return "{\"s\":" + std::to_string(invocation.sequence) +
         ",\"f\":" + std::to_string(invocation.function_id) +
         ",\"a\":" + EncodeListForPage(invocation.arguments, context, binaries) + "}";
}

void RendererProcess::OnScriptCall(const std::string& payload) {
  CEF_REQUIRE_RENDERER_THREAD();
  ScriptCallFrame call;
  if (!DecodeScriptCall(payload, &call)) {
    LOG(ERROR) << "renderer link: malformed script call refused";
    return;
  }
  if (call.op == kScriptOpLate) {
    // The browser answered this call's page without waiting for it (see kScriptCall).
    PushLateAnswer(call.context_id, call.body);
    return;
  }
  if (call.op == kScriptOpUnwait) {
    // Read by this thread: the call it names has run already, or runs later.
    StopWaiting(browser_id_, call);
    return;
  }
  const uint64_t link_frames = link_->frames_accepted();
  // Whether the browser still waits for the answer, decided once the call has run.
  auto taken = [this, &call] { return call.call_id != 0 && unwaited_calls_.Answer(call.call_id); };
  auto it = contexts_.find(call.context_id);
  std::string answer;
  if (it == contexts_.end() || !it->second.context->IsValid()) {
    LOG(WARNING) << "script call for context " << call.context_id << " refused: no such context";
    if (taken())
      answer = kGoneAnswer;
  } else {
    answer = AnswerCall(&it->second, call.op, call.body, taken);
  }
  if (answer.empty())
    return;  // nobody waits for it
  link_->SendReply(browser_id_, EncodeScriptReply({call.context_id, call.call_id, answer}),
                   link_frames);
}

void RendererProcess::StopWaiting(int32_t browser_id, const ScriptCallFrame& call) {
  // An empty answer tells the browser that the call's callbacks will be pushed.
  if (call.call_id != 0 && unwaited_calls_.StopWaiting(call.call_id)) {
    link_->SendReply(browser_id, EncodeScriptReply({call.context_id, call.call_id, ""}),
                     link_->frames_accepted());
  }
}

std::string RendererProcess::OnSlowCall(int32_t context_id, const std::string& call) {
  CEF_REQUIRE_RENDERER_THREAD();
  auto it = contexts_.find(context_id);
  if (it == contexts_.end() || !it->second.context->IsValid())
    return kGoneAnswer;
  // The page's request waits for as long as the call takes.
  return AnswerCall(&it->second, kScriptOpCall, call, [] { return true; });
}

void RendererProcess::PushLateAnswer(int32_t context_id, const std::string& answer) {
  CEF_REQUIRE_RENDERER_THREAD();
  if (!push_server_ || !contexts_.count(context_id))
    return;
  rapidjson::Document doc;
  doc.Parse(answer.c_str(), answer.size());
  if (doc.HasParseError() || !doc.IsObject())
    return;
  auto queued = doc.FindMember("q");
  if (queued == doc.MemberEnd() || !queued->value.IsArray())
    return;
  // The callbacks of a call the browser stopped waiting for run as pushes, in order.
  for (const auto& invocation : queued->value.GetArray()) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    invocation.Accept(writer);
    push_server_->Push(context_id, std::string(buffer.GetString(), buffer.GetSize()), {},
                       std::string());
  }
}

std::string RendererProcess::AnswerCall(ContextEntry* entry,
                                        const std::string& op,
                                        const std::string& json,
                                        const std::function<bool()>& taken) {
  CEF_REQUIRE_RENDERER_THREAD();
  std::vector<PageInvocation> queued;
  bool carries = false;
  std::string answer = RunCall(entry, op, json, &queued, &carries);
  if (!taken()) {
    // Pushed as any other call of the page's functions would be, after those pushed before.
    for (PageInvocation& invocation : queued)
      PushInvocation(std::move(invocation));
    return std::string();
  }
  if (!carries)
    return answer;
  answer.pop_back();
  answer += ",\"q\":[";
  for (size_t i = 0; i < queued.size(); ++i) {
    if (i)
      answer += ",";
    answer += EncodeInvocation(queued[i], entry->context.get(), nullptr);
  }
  answer += "]}";
  return answer;
}

std::string RendererProcess::RunCall(ContextEntry* entry,
                                     const std::string& op,
                                     const std::string& json,
                                     std::vector<PageInvocation>* queued,
                                     bool* carries) {
  CefRefPtr<V8ContextImpl> context = entry->context;
  if (op == kScriptOpMount) {
    return "{\"v\":" + EncodeForPage(context->GetGlobal(), context.get()) +
           ",\"ws\":" + std::to_string(push_server_ ? push_server_->port() : 0) + "}";
  }
  if (op == kScriptOpError) {
    rapidjson::Document doc;
    if (!cefshim::ParsePageJsonObject(json, &doc))
      return "{}";
    auto text = [&doc](const char* key) {
      auto m = doc.FindMember(key);
      return m != doc.MemberEnd() && m->value.IsString()
                 ? std::string(m->value.GetString(), m->value.GetStringLength())
                 : std::string();
    };
    auto number = [&doc](const char* key) {
      auto m = doc.FindMember(key);
      return m != doc.MemberEnd() && m->value.IsInt() ? m->value.GetInt() : 0;
    };
    CefRefPtr<CefRenderProcessHandler> h = handler();
    if (h) {
      ScopedV8Context scope(context.get());
      h->OnUncaughtException(
          browser_.get(), entry->frame.get(), context.get(),
          new V8ExceptionImpl(CefString(text("m")), CefString(text("u")), number("l"), number("c")),
          new V8StackTraceImpl());
    }
    return "{}";
  }
  if (op != kScriptOpCall) {
    LOG(WARNING) << "script call with unknown operation refused";
    return R"({"e":"unknown operation"})";
  }
  CefRefPtr<CefV8Value> function, receiver;
  CefV8ValueList arguments;
  int64_t page_ran = 0;
  if (!DecodePageCall(json, context.get(), &function, &receiver, &arguments, &page_ran)) {
    LOG(WARNING) << "malformed page call refused";
    return R"({"e":"malformed call"})";
  }
  // Before the call runs, so that its native object sees where the page is.
  context->NotePageRan(page_ran);
  NativeCallResult result = CallCollecting(context, function, receiver, arguments, queued);
  *carries = true;
  std::string answer = "{";
  if (!result.exception.empty()) {
    answer += "\"e\":";
    plat::AppendJsonString(answer, result.exception.ToString());
  } else {
    answer += "\"v\":" + EncodeForPage(result.value, context.get());
  }
  answer += "}";
  return answer;
}

}  // namespace cefshim
