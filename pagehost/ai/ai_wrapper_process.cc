/*
 * Packs operations into JSON requests for the extension and returns fixed results without waiting.
 * Most go through Send, which issues the request and then logs it. The one piece of state is a
 * file-level flag shared by all wrappers in the process: effect init sets it and effect destroy
 * clears it as soon as the request is sent. A status query returns the flag as it stands, and its
 * reply, handled by get_orrery_effect_status, can only clear it.
 */
#include "pagehost/ai/ai_wrapper_process.h"

#include <memory>

#include <json/json.h>

#include "ceflib/common/util/events.h"
#include "pagehost/ai/extension_request.h"

namespace {

// Written and read on the renderer thread only.
bool g_effect_inited = false;

std::string Styled(const Json::Value& object) {
  return object.toStyledString();
}

void Log(const char* method) {
  util::SCString(std::string("AIWrapperProcess::") + method, "");
}

}  // namespace

bool AIWrapperProcess::effect_inited() {
  return g_effect_inited;
}

void AIWrapperProcess::set_effect_inited(bool inited) {
  g_effect_inited = inited;
}

void AIWrapperProcess::Send(const char* method, const std::string& args) {
  SendExtensionRequest(kModule, method, args);
  Log(method);
}

int AIWrapperProcess::orrery_effect_init(const char* work_dir, const char* model_dir) {
  Json::Value args(Json::objectValue);
  // A null folder is sent as an empty string, because a Json::Value cannot be built from a null
  // character pointer.
  args["workDir"] = work_dir ? work_dir : "";
  args["modelDir"] = model_dir ? model_dir : "";
  Send("orrery_effect_init", Styled(args));
  // Set on sending, not on success: the extension's own result is not known here.
  g_effect_inited = true;
  return 0;
}

int AIWrapperProcess::orrery_effect_destroy() {
  Send("orrery_effect_destroy", "{}");
  g_effect_inited = false;
  return 0;
}

int AIWrapperProcess::orrery_effect_reload(const char* effect_dir) {
  Json::Value args(Json::objectValue);
  args["effectDir"] = effect_dir ? effect_dir : "";
  Send("orrery_effect_reload", Styled(args));
  return 0;
}

int AIWrapperProcess::orrery_effect_openBeauty(const char* effect_dir) {
  Json::Value args(Json::objectValue);
  args["effectDir"] = effect_dir ? effect_dir : "";
  Send("orrery_effect_openBeauty", Styled(args));
  return 0;
}

int AIWrapperProcess::orrery_effect_openWhiteFilter(const char* effect_dir) {
  Json::Value args(Json::objectValue);
  args["effectDir"] = effect_dir ? effect_dir : "";
  Send("orrery_effect_openWhiteFilter", Styled(args));
  return 0;
}

int AIWrapperProcess::orrery_effect_setIntensity(int type, float intensity) {
  Json::Value args(Json::objectValue);
  // The type travels as unsigned, so a negative one would arrive as a large number: -1 is sent as
  // 4294967295.
  args["intensityType"] = static_cast<Json::UInt>(type);
  args["fIntensity"] = static_cast<double>(intensity);
  Send("orrery_effect_setIntensity", Styled(args));
  return 0;
}

// Returns 0 without writing |out|, so here the result does not mean that a frame was produced;
// IsForwarding() tells callers which kind they hold.
int AIWrapperProcess::orrery_effect_process(int, int, int, const uint8_t*, uint8_t*) {
  return 0;
}

bool AIWrapperProcess::orrery_effect_is_inited() {
  // Either road may carry the answer, so both callbacks feed the same static parser. They capture
  // nothing, so a reply may arrive after this wrapper has been deleted.
  ExtensionReplies replies;
  replies.channel = [](CefRefPtr<CefBaseRefCounted>, CefRefPtr<CefBaseRefCounted>,
                       const std::string& text) { get_orrery_effect_status(text); };
  replies.relay = [](CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>, const std::string& answer) {
    get_orrery_effect_status(answer);
  };
  SendExtensionRequest(kModule, "orrery_effect_is_inited", "{}", replies);
  Log("orrery_effect_is_inited");
  return g_effect_inited;
}

int AIWrapperProcess::orrery_effect_enable(bool enable) {
  Json::Value args(Json::objectValue);
  args["enable"] = enable;
  Send("orrery_effect_enable", Styled(args));
  return 0;
}

bool AIWrapperProcess::orrery_effect_is_enable() {
  // No reply callbacks are given, so the extension's answer cannot affect the fixed true below.
  SendExtensionRequest(kModule, "orrery_effect_is_enable", "{}");
  return true;
}

int AIWrapperProcess::orrery_hand_init(const char* model_dir) {
  Json::Value args(Json::objectValue);
  args["modelDir"] = model_dir ? model_dir : "";
  Send("orrery_hand_init", Styled(args));
  return 0;
}

void AIWrapperProcess::orrery_hand_destroy() {
  Send("orrery_hand_destroy", "{}");
}

// Leaves the result record untouched. Hands found by the extension come back as "OnProcessHand"
// events through AICallback instead.
int AIWrapperProcess::orrery_hand_detect(int, int, int, const uint8_t*, HandResult*) {
  Log("orrery_hand_detect");
  return 0;
}

void AIWrapperProcess::get_orrery_effect_status(const std::string& reply) {
  util::SCString("AIWrapperProcess::get_orrery_effect_status", "begin");
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const bool parsed = reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors);
  // The object test must precede isMember(), which JsonCpp allows only on objects and null. A
  // numeric "ret" such as 1 is not a boolean and clears the flag too.
  if (!parsed || !root.isObject() || !root.isMember("ret") || !root["ret"].isBool()) {
    g_effect_inited = false;
    return;
  }
  util::SCString("AIWrapperProcess::get_orrery_effect_status,effect_inited_:",
                 g_effect_inited ? "1" : "0");
}
