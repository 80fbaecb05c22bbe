// The live-class object's effect side: the effect, hand-detection and effect-platform page
// methods, the AI object's delegate (colour filter, custom background, hand detection and
// info stickers), the effect platform's answers to the page's functions, and the extension
// program's sticker answers passed on to the AI object.
#include <string>
#include <vector>

#include <json/json.h>

#include "base/common/names.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/program_files.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_task.h"
#include "pagehost/pagehost_services.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_wrapper_process.h"

namespace {

using Call = VelaBridge::Call;

// Exactly |count| arguments, each passing its test.
template <typename... Test>
bool Exactly(const Call& c, Test... tests) {
  // The count is compared first because the tests below index the arguments without a check of
  // their own.
  if (c.arguments.size() != sizeof...(Test))
    return false;
  size_t i = 0;
  // The fold runs from left to right and stops at the first failure, so i always matches the test
  // being run. For example, Exactly(c, AText, AText, ANumber) tries arguments 0, 1 and 2, and a
  // number in place 0 ends it after one test.
  return ((tests(c.arguments[i++])) && ...);
}

// The script value kinds the argument checks use.
bool AText(const CefRefPtr<CefV8Value>& v) {
  return v->IsString();
}
bool ABool(const CefRefPtr<CefV8Value>& v) {
  return v->IsBool();
}
bool AnArray(const CefRefPtr<CefV8Value>& v) {
  return v->IsArray();
}
// V8 reports whole and fractional numbers as different kinds, so a test for one kind alone would
// refuse either 1 or 0.5.
bool ANumber(const CefRefPtr<CefV8Value>& v) {
  return v->IsInt() || v->IsUInt() || v->IsDouble();
}
bool AnInteger(const CefRefPtr<CefV8Value>& v) {
  return v->IsInt();
}
bool AFunction(const CefRefPtr<CefV8Value>& v) {
  return v->IsFunction();
}

std::string TextOf(const CefRefPtr<CefV8Value>& v) {
  return v->GetStringValue().ToString();
}

// The string value of every element (an element that is not a string gives "").
std::vector<std::string> Texts(const CefRefPtr<CefV8Value>& array) {
  // The result has one entry per array element, so positions are kept: ["a", 7, "b"] gives "a", ""
  // and "b".
  std::vector<std::string> texts;
  for (int i = 0; i < array->GetArrayLength(); ++i) {
    CefRefPtr<CefV8Value> item = array->GetValue(i);
    texts.push_back(item && item->IsString() ? TextOf(item) : std::string());
  }
  return texts;
}

// The program's hand-model folder.
std::string HandModelFolder() {
  return util::WideToUtf8(util::GetExeDir()) + "/hand_model/";
}

// Asks the AI object's class for its mode, which is a separate question from whether this bridge's
// own wrapper forwards. The two can differ, and the sticker methods below handle that case.
bool SeparateMode() {
  return AIBridge::SeparateMode();
}

}  // namespace

// ---- Page methods ----

void VelaBridge::EnableEffect(VelaBridge& b, const Call& c) {
  if (!Exactly(c, ABool))
    return;
  const bool enabled = c.arguments[0]->GetBoolValue();
  util::SCString("VelaBridge::EnableEffect", enabled ? "1" : "0");
  if (b.wrapper_)
    b.wrapper_->enableEffect(enabled);
}

void VelaBridge::SetInitModulePath(VelaBridge& b, const Call& c) {
  if (!Exactly(c, AText))
    return;
  const std::string path = TextOf(c.arguments[0]);
  util::SCString("VelaBridge::SetInitModulePath", path);
  if (b.wrapper_)
    b.wrapper_->setInitModulePath(path.c_str());
}

// Ends in the same wrapper call as SetInitModulePath, so a change to setInitModulePath affects
// both page methods.
void VelaBridge::SetAlgoModelPath(VelaBridge& b, const Call& c) {
  if (!Exactly(c, AText))
    return;
  const std::string path = TextOf(c.arguments[0]);
  util::SCString("VelaBridge::SetAlgoModelPath", path);
  if (b.wrapper_)
    b.wrapper_->setInitModulePath(path.c_str());
}

// Shared body of the set, add and remove methods, which differ only in the wrapper call passed as
// operation. An empty array ends the call for all three, so setEffectNodes with [] does not reach
// the wrapper.
void VelaBridge::EffectNodes(const Call& c, void (VelaWrapperBase::*operation)(const char**, int)) {
  if (!Exactly(c, AnArray) || c.arguments[0]->GetArrayLength() == 0)
    return;
  // This vector owns the text that the pointers below refer to. It must stay unchanged and in
  // scope until the wrapper call returns.
  const std::vector<std::string> paths = Texts(c.arguments[0]);
  std::vector<const char*> pointers;
  for (const std::string& path : paths)
    pointers.push_back(path.c_str());
  if (wrapper_)
    (wrapper_->*operation)(pointers.data(), static_cast<int>(pointers.size()));
}

void VelaBridge::SetEffectNodes(VelaBridge& b, const Call& c) {
  b.EffectNodes(c, &VelaWrapperBase::setEffectNodes);
}

void VelaBridge::AddEffectNodes(VelaBridge& b, const Call& c) {
  b.EffectNodes(c, &VelaWrapperBase::addEffectNodes);
}

void VelaBridge::RemoveEffectNodes(VelaBridge& b, const Call& c) {
  b.EffectNodes(c, &VelaWrapperBase::removeEffectNodes);
}

void VelaBridge::UpdateNode(VelaBridge& b, const Call& c) {
  float value = 0;
  // The order of the checks matters: FloatOf reads argument 2, which is known to exist and to be a
  // number only after Exactly has passed.
  if (!Exactly(c, AText, AText, ANumber) || !b.wrapper_ || !FloatOf(c.arguments[2], &value))
    return;
  const std::string node = TextOf(c.arguments[0]), key = TextOf(c.arguments[1]);
  b.wrapper_->updateNode(node.c_str(), key.c_str(), value);
}

// Wrong arguments or a missing wrapper answer the integer -1; otherwise the page gets the
// wrapper's value as a double.
void VelaBridge::GetNodeValue(VelaBridge& b, const Call& c) {
  if (!Exactly(c, AText, AText) || !b.wrapper_) {
    c.retval = CefV8Value::CreateInt(-1);
    return;
  }
  const std::string node = TextOf(c.arguments[0]), key = TextOf(c.arguments[1]);
  c.retval = CefV8Value::CreateDouble(b.wrapper_->getNodeValue(node.c_str(), key.c_str()));
}

// An empty path from the page is passed on to the wrapper here, whereas the delegate's
// SetColorFilter drops it.
void VelaBridge::SetColorFilterMethod(VelaBridge& b, const Call& c) {
  if (!Exactly(c, AText) || !b.wrapper_)
    return;
  const std::string path = TextOf(c.arguments[0]);
  b.wrapper_->setColorFilter(path.c_str());
}

void VelaBridge::SetColorFilterIntensityMethod(VelaBridge& b, const Call& c) {
  float intensity = 0;
  if (Exactly(c, ANumber) && b.wrapper_ && FloatOf(c.arguments[0], &intensity))
    b.wrapper_->setColorFilterIntensity(intensity);
}

// Page entry for hand detection, separate from the delegate's StartHandDetect: it takes the
// algorithm and interval from the page, and neither reads nor sets hand_detecting_. The result
// goes to the page's function, not into the return value.
void VelaBridge::StartHandDetectMethod(VelaBridge& b, const Call& c) {
  if (!b.context() || !Exactly(c, AnInteger, AnInteger, AFunction))
    return;
  util::SCString("VelaBridge::startHandDetect", "");
  const int algo = c.arguments[0]->GetIntValue(), interval = c.arguments[1]->GetIntValue();
  // In separate mode a missing wrapper ends the call without running the page's function. Outside
  // that mode the call goes on, and the function hears -1.
  if (SeparateMode() && !b.wrapper_)
    return;
  // The page's function hears the extension program's answer later, when the wrapper
  // forwards; the in-process wrapper answers now.
  if (VelaWrapperProcess* forwarding = b.ForwardingWrapper()) {
    forwarding->startHandDetectByJs(algo, interval, c.arguments[2], b.context());
    return;
  }
  const int result = b.wrapper_ ? b.wrapper_->startHandDetect(algo, interval) : -1;
  c.arguments[2]->ExecuteFunction(nullptr, {CefV8Value::CreateInt(result)});
}

// Mirrors StartHandDetectMethod with the function as the only argument. It leaves hand_detecting_
// alone, so a stop from the page does not clear the state that the delegate's StopHandDetect
// checks.
void VelaBridge::StopHandDetectMethod(VelaBridge& b, const Call& c) {
  if (!b.context() || !Exactly(c, AFunction))
    return;
  util::SCString("VelaBridge::stopHandDetect", "");
  if (SeparateMode() && !b.wrapper_)
    return;
  if (VelaWrapperProcess* forwarding = b.ForwardingWrapper()) {
    forwarding->stopHandDetectByJs(c.arguments[0], b.context());
    return;
  }
  const int result = b.wrapper_ ? b.wrapper_->stopHandDetect() : -1;
  c.arguments[0]->ExecuteFunction(nullptr, {CefV8Value::CreateInt(result)});
}

// Collects the page's settings in a local object and passes them on as JSON text. Every early
// return comes before the wrapper call, so the wrapper receives either the whole configuration or
// nothing.
void VelaBridge::InitLookHubMethod(VelaBridge& b, const Call& c) {
  if (c.arguments.empty() || !b.context() || !c.arguments[0]->IsObject())
    return;
  CefRefPtr<CefV8Value> page = c.arguments[0];
  Json::Value config(Json::objectValue);
  // A text member: absent is skipped; an empty (or non-string) value ends the call.
  auto text = [&](const char* key) {
    if (!page->HasValue(key))
      return true;
    const std::string value = TextOf(page->GetValue(key));
    if (value.empty())
      return false;
    config[key] = value;
    return true;
  };
  // The chain stops at the first member that is present but empty. A page object without "host"
  // continues and the key is left out, while host: "" ends the whole call.
  if (!text("accessKey") || !text("host") || !text("channel"))
    return;
  if (page->HasValue("effectDir")) {
    // Differs from the text members: an empty name does not end the call but selects the folder
    // "default". A name such as "fx" becomes the cache folder followed by "/fx".
    std::string name = TextOf(page->GetValue("effectDir"));
    if (name.empty())
      name = "default";
    // One plain folder name inside the cache folder; anything else ends the call.
    if (!plat::IsPlainName(name))
      return;
    config["effectDir"] = util::GetCacheDirA() + "/" + name;
  }
  if (!text("platform") || !text("deviceType") || !text("deviceId") || !text("appID"))
    return;
  if (page->HasValue("retryCount")) {
    // Zero is accepted and sent; a negative count ends the call. When the member is absent, no
    // retryCount key is written.
    const int retry = page->GetValue("retryCount")->GetIntValue();
    if (retry < 0)
      return;
    config["retryCount"] = retry;
  }
  // Both versions come from the program. Members with these names in the page's object are not
  // read.
  config["sdkVersion"] = util::GetEffectSdkVersion();
  config["appVersion"] = util::GetEffectAppVersion();
  if (b.wrapper_) {
    util::SCString("VelaBridge::InitLookHub", "");
    // The temporary string lives until the end of this statement, so the pointer is valid only
    // during the call.
    b.wrapper_->InitLookHub(config.toStyledString().c_str());
  }
}

void VelaBridge::UniformFetchEffectList(VelaBridge& b, const Call& c) {
  if (!b.context() || !Exactly(c, AText, AFunction))
    return;
  const std::string panel = TextOf(c.arguments[0]);
  // An empty panel sends nothing, and no function waits for an answer that cannot come.
  if (panel.empty())
    return;
  // The function is stored before the request goes out, so its id already exists when the wrapper
  // gets it. The answer brings the id back to uniformFetchEffectListCallback, which looks the
  // function up again.
  const int id = b.effect_list_callbacks_.Add(c.arguments[1]);
  util::SCString("VelaBridge::UniformFetchEffectList", "");
  if (b.wrapper_)
    b.wrapper_->uniformFetchEffectList(panel, id);
}

// Shared body of the two resource fetches, which differ in the wrapper call that interprets the
// id. The function goes into resource_callbacks_, and FetchResourceCallback may call it several
// times before it is released.
void VelaBridge::FetchResource(const Call& c,
                               void (VelaWrapperBase::*operation)(std::string, std::string, int)) {
  if (!context() || !Exactly(c, AText, AText, AFunction))
    return;
  const std::string panel = TextOf(c.arguments[0]), id = TextOf(c.arguments[1]);
  // This check comes before the function is stored, so a refused request leaves no entry behind.
  if (panel.empty() || id.empty())
    return;
  const int callback_id = resource_callbacks_.Add(c.arguments[2]);
  if (wrapper_)
    (wrapper_->*operation)(panel, id, callback_id);
}

void VelaBridge::FetchEffectResource(VelaBridge& b, const Call& c) {
  b.FetchResource(c, &VelaWrapperBase::FetchEffectResource);
}

void VelaBridge::FetchEffectResourceByEffectId(VelaBridge& b, const Call& c) {
  b.FetchResource(c, &VelaWrapperBase::FetchEffectResourceByEffectId);
}

// Shared body of the two path queries. The answer returns through GetEffectListPathsCallback under
// the id taken from list_path_callbacks_; each kind of request has its own store, so an id has
// meaning only in the store that issued it.
void VelaBridge::ListPaths(const Call& c,
                           void (VelaWrapperBase::*operation)(std::string,
                                                              std::vector<std::string>,
                                                              int)) {
  // Extra arguments are tolerated here, unlike in the methods that use Exactly. The count is
  // tested first because the later conditions index up to argument 2.
  if (c.arguments.size() < 3 || !context() || !c.arguments[0]->IsString() ||
      !c.arguments[1]->IsArray() || !c.arguments[2]->IsFunction())
    return;
  // The reference is kept in a local so that Enter and Exit act on the same context. A return
  // added between them would have to call Exit as well.
  CefRefPtr<CefV8Context> scope = context();
  scope->Enter();
  const int id = list_path_callbacks_.Add(c.arguments[2]);
  const std::string panel = TextOf(c.arguments[0]);
  // An id that is not a string stays in the list as "", and an empty list or panel is still sent
  // to the wrapper.
  std::vector<std::string> ids = Texts(c.arguments[1]);
  if (wrapper_)
    (wrapper_->*operation)(panel, ids, id);
  scope->Exit();
  // The paths reach the page through its function; the call itself answers no value.
}

void VelaBridge::GetEffectListPaths(VelaBridge& b, const Call& c) {
  b.ListPaths(c, &VelaWrapperBase::GetEffectListPaths);
}

void VelaBridge::GetEffectListPathsByEffectId(VelaBridge& b, const Call& c) {
  b.ListPaths(c, &VelaWrapperBase::GetEffectListPathsByEffectId);
}

// ---- Effect-platform answers ----

void VelaBridge::CallPage(CefRefPtr<CefV8Value> function, const CefV8ValueList& arguments) {
  // Runs a stored page function from an answer, when no page call is active and the context must
  // therefore be entered here. Callers create the arguments before Enter, which suits strings and
  // numbers; an array or object would have to be created inside the entered context.
  CefRefPtr<CefV8Context> scope = context();
  if (!function || !scope)
    return;
  scope->Enter();
  function->ExecuteFunction(nullptr, arguments);
  scope->Exit();
}

void VelaBridge::uniformFetchEffectListCallback(const std::string& panel,
                                                bool success,
                                                const std::string& result,
                                                int callback_id) {
  // Answers may arrive on another thread, while V8 values may be used only on the renderer thread.
  // The call then posts itself with copies of its arguments, and the second pass gets beyond this
  // check.
  if (!CefCurrentlyOn(TID_RENDERER)) {
    Post([this, panel, success, result, callback_id] {
      uniformFetchEffectListCallback(panel, success, result, callback_id);
    });
    return;
  }
  // A list request has a single answer, so the function is taken out of the store. This happens
  // before the context test, so the entry is used up even when the context is gone.
  CefRefPtr<CefV8Value> function = effect_list_callbacks_.Take(callback_id);
  if (!function || !context())
    return;
  util::SCString("VelaBridge::uniformFetchEffectListCallback", "");
  // The page receives only the result text; panel and success are not passed to it.
  CallPage(function, {CefV8Value::CreateString(result)});
}

// Follows the same path as uniformFetchEffectListCallback: move to the renderer thread, take the
// function out, call it once with the result text.
void VelaBridge::GetEffectListPathsCallback(const std::string& panel,
                                            const std::string& result,
                                            int callback_id) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    Post([this, panel, result, callback_id] {
      GetEffectListPathsCallback(panel, result, callback_id);
    });
    return;
  }
  CefRefPtr<CefV8Value> function = list_path_callbacks_.Take(callback_id);
  if (function && context())
    CallPage(function, {CefV8Value::CreateString(result)});
}

void VelaBridge::FetchResourceCallback(const std::string& panel,
                                       const std::string& effect_id,
                                       double progress,
                                       int status,
                                       int callback_id) {
  if (!CefCurrentlyOn(TID_RENDERER)) {
    Post([this, panel, effect_id, progress, status, callback_id] {
      FetchResourceCallback(panel, effect_id, progress, status, callback_id);
    });
    return;
  }
  // Looks the function up without removing it, since progress reports for the same id may follow.
  CefRefPtr<CefV8Value> function = resource_callbacks_.Peek(callback_id);
  if (!function || !context())
    return;
  // The function runs before its entry is dropped, so the final answer is delivered too. With
  // statuses 2, 2 and 0 the page is called three times, and the entry goes after the third call.
  CallPage(function, {CefV8Value::CreateString(effect_id), CefV8Value::CreateDouble(progress),
                      CefV8Value::CreateInt(status)});
  // Status 2 is progress: the function waits for the last answer.
  if (status != 2)
    resource_callbacks_.Erase(callback_id);
}

// ---- AIBridge::Delegate ----

int VelaBridge::StartHandDetect() {
  // A second start without a stop in between returns -1 and does not reach the wrapper.
  if (!wrapper_ || hand_detecting_)
    return -1;
  // The flag records that a start was requested. It is set before the wrapper answers and does not
  // depend on the result.
  hand_detecting_ = true;
  const std::string folder = HandModelFolder();
  // The AI object supplies no paths or settings, so the program's own model folder is set and
  // effects are switched on before detection is asked for.
  wrapper_->setInitModulePath(folder.c_str());
  wrapper_->enableEffect(true);
  // The first argument is the algorithm and the second the interval, as in the page method; here
  // they are fixed to 0 and the program's gesture setting.
  return wrapper_->startHandDetect(0, ::GetGestureDetectTime());
}

// Valid only after StartHandDetect; otherwise it returns -1. It stops detection alone: the effect
// switch and the model path set by the start remain as they are.
int VelaBridge::StopHandDetect() {
  if (!wrapper_ || !hand_detecting_)
    return -1;
  hand_detecting_ = false;
  return wrapper_->stopHandDetect();
}

void VelaBridge::SetColorFilter(std::string path) {
  if (wrapper_ && !path.empty())
    wrapper_->setColorFilter(path.c_str());
}

void VelaBridge::SetColorFilterIntensity(double intensity) {
  if (wrapper_)
    wrapper_->setColorFilterIntensity(static_cast<float>(intensity));
}

void VelaBridge::SetCustomBackground(std::string first, std::string second) {
  // Both texts are needed; if either is empty, the current background is left as it is.
  if (wrapper_ && !first.empty() && !second.empty())
    wrapper_->setCustomBackground(first.c_str(), second.c_str());
}

// The result depends on the mode. In separate mode it is always 0, and the real id reaches the AI
// object through OnInfoStickerAdded with callback_id. Otherwise the id is returned directly, with
// 0 meaning that no sticker was made.
int VelaBridge::addInfoSticker(std::string panel, std::string effect_id, int callback_id) {
  if (SeparateMode()) {
    // The sticker is entered when the extension program's answer comes back.
    if (!wrapper_)
      return 0;
    // With a forwarding wrapper this value is not used; the handle that counts arrives with the
    // extension program's answer.
    const int handle = wrapper_->infoStickerAdd(panel.c_str(), effect_id.c_str(), callback_id);
    // This bridge's wrapper may be the in-process one (its extension program did not start
    // while another frame's did): it made the sticker now and no answer will come, so the
    // sticker is entered and the AI object answered as the extension's answer would.
    if (!wrapper_->IsForwarding())
      OnInfoStickerAdded(handle, callback_id);
    return 0;
  }
  if (!wrapper_)
    return 0;
  const int handle = wrapper_->infoStickerAdd(panel.c_str(), effect_id.c_str(), callback_id);
  if (handle == -1)
    return 0;  // no sticker was made: nothing to enter
  // The AI object sees only this id, never the wrapper's handle. If the counter stands at 5 and
  // the handle is 900, the map gets 5 -> 900, the caller gets 5 and the next sticker will be 6.
  const int id = next_sticker_id_++;
  sticker_info_map_[id] = handle;
  return id;
}

// Translates the AI object's id into the wrapper's handle. On failure it logs under the given tag,
// or "VelaBridge" when the tag is null, and leaves *handle untouched.
bool VelaBridge::FindSticker(int sticker, const char* tag, VelaStickerHandle* handle) {
  auto it = sticker_info_map_.find(sticker);
  if (it == sticker_info_map_.end()) {
    util::SCString(tag ? tag : "VelaBridge", "sticker_info_map_ find failed");
    return false;
  }
  *handle = it->second;
  return true;
}

// Common guard of the sticker setters: the action runs only with a wrapper and a known id, so the
// lambdas can use wrapper_ without testing it. Without a wrapper nothing is logged, because the
// lookup is skipped.
template <typename Set>
void VelaBridge::SetSticker(int sticker, const char* tag, Set set) {
  VelaStickerHandle handle = 0;
  if (wrapper_ && FindSticker(sticker, tag, &handle))
    set(handle);
}

void VelaBridge::removeInfoSticker(int sticker) {
  SetSticker(sticker, "VelaBridge::removeInfoSticker", [&](VelaStickerHandle handle) {
    // The handle is a copy, so it stays usable whatever happens to the map. The entry is erased
    // afterwards, and later calls with this id fail the lookup; the counter only moves up, so the
    // id is not handed out again by the next add.
    wrapper_->infoStickerRemove(handle);
    sticker_info_map_.erase(sticker);
  });
}

// Common path of the sticker getters. False means that the id is unknown or the wrapper missing,
// and nothing was asked. True means that the request was made; with a forwarding wrapper in
// separate mode the values come later under callback_id, so the out pointers must not be read as
// the answer yet.
template <typename Get, typename Answer>
bool VelaBridge::GetSticker(int sticker, const char* tag, Get get, Answer answer) {
  VelaStickerHandle handle = 0;
  if (!FindSticker(sticker, tag, &handle) || !wrapper_)
    return false;
  get(handle);
  // In separate mode the AI object waits for the values as an answer; an in-process wrapper
  // filled them now and no extension program will send them, so they are answered here as
  // the extension's answer would be.
  if (SeparateMode() && !wrapper_->IsForwarding())
    answer();
  // Outside separate mode the caller reads the values through its own pointers, and no On...
  // method is called.
  return true;
}

// The second lambda reads the same pointers that the first one had filled, so they must be valid
// throughout the call. Both lambdas run before GetSticker returns, which is why capturing by
// reference works.
bool VelaBridge::getInfoStickerBoundingbox(int sticker,
                                           float* left,
                                           float* top,
                                           float* right,
                                           float* bottom,
                                           int callback_id) {
  return GetSticker(
      sticker, "VelaBridge::getInfoStickerBoundingbox",
      [&](VelaStickerHandle h) {
        wrapper_->infoStickerGetBoundingBox(h, left, top, right, bottom, callback_id);
      },
      [&] { OnInfoStickerBoundingBox(*left, *top, *right, *bottom, callback_id); });
}

void VelaBridge::setInfoStickerScale(int sticker, float x, float y) {
  SetSticker(sticker, "VelaBridge::setInfoStickerScale",
             [&](VelaStickerHandle handle) { wrapper_->infoStickerSetScale(handle, x, y); });
}

bool VelaBridge::getInfoStickerScale(int sticker, float* x, float* y, int callback_id) {
  return GetSticker(
      sticker, "VelaBridge::getInfoStickerScale",
      [&](VelaStickerHandle h) { wrapper_->infoStickerGetScale(h, x, y, callback_id); },
      [&] { OnInfoStickerScale(*x, *y, callback_id); });
}

void VelaBridge::setInfoStickerPosition(int sticker, float x, float y) {
  SetSticker(sticker, "VelaBridge::setInfoStickerPosition",
             [&](VelaStickerHandle handle) { wrapper_->infoStickerSetPosition(handle, x, y); });
}

bool VelaBridge::getInfoStickerPosition(int sticker, float* x, float* y, int callback_id) {
  return GetSticker(
      sticker, "VelaBridge::getInfoStickerPosition",
      [&](VelaStickerHandle h) { wrapper_->infoStickerGetPosition(h, x, y, callback_id); },
      [&] { OnInfoStickerPosition(*x, *y, callback_id); });
}

void VelaBridge::setInfoStickerZOrder(int sticker, int z) {
  SetSticker(sticker, "VelaBridge::setInfoStickerZOrder", [&](VelaStickerHandle handle) {
    // The wrapper takes an unsigned order, so a negative z wraps around: -1 is passed as
    // 4294967295.
    wrapper_->infoStickerSetZOrder(handle, static_cast<uint32_t>(z));
  });
}

bool VelaBridge::getInfoStickerZOrder(int sticker, int* z, int callback_id) {
  return GetSticker(
      sticker, "VelaBridge::getInfoStickerZOrder",
      [&](VelaStickerHandle h) { wrapper_->infoStickerGetZOrder(h, z, callback_id); },
      [&] { OnInfoStickerZOrder(*z, callback_id); });
}

void VelaBridge::setInfoStickerRotation(int sticker, float angle) {
  // No tag is given, so a failed lookup is logged as plain "VelaBridge"; the rotation getter does
  // the same.
  SetSticker(sticker, nullptr,
             [&](VelaStickerHandle handle) { wrapper_->infoStickerSetRotation(handle, angle); });
}

bool VelaBridge::getInfoStickerRotation(int sticker, float* angle, int callback_id) {
  return GetSticker(
      sticker, nullptr,
      [&](VelaStickerHandle h) { wrapper_->infoStickerGetRotation(h, angle, callback_id); },
      [&] { OnInfoStickerRotation(*angle, callback_id); });
}

void VelaBridge::setInfoStickerVisible(int sticker, bool visible) {
  SetSticker(sticker, "VelaBridge::setInfoStickerVisible",
             [&](VelaStickerHandle handle) { wrapper_->infoStickerSetVisible(handle, visible); });
}

// ---- Sticker answers from the extension program ----

CefRefPtr<AIBridge> VelaBridge::CurrentAI() const {
  return ai_bridge();
}

// Enters a new sticker and reports its id to the AI object. It serves the extension program's
// answer as well as addInfoSticker, which calls it directly when an in-process wrapper has made
// the sticker at once.
void VelaBridge::OnInfoStickerAdded(VelaStickerHandle handle, int callback_id) {
  int id = 0;
  // Failure is recognised by the low 32 bits, so -1 matches whatever the handle's width. A handle
  // of 0 is not a failure and is entered like any other.
  if (static_cast<uint32_t>(handle) != 0xFFFFFFFFu) {
    id = next_sticker_id_++;
    sticker_info_map_[id] = handle;
  }
  // A failed add is reported too, with id 0, so the request behind callback_id still gets its
  // answer. The local reference keeps the AI object alive during the call; without an AI object
  // the sticker stays entered and the report is dropped.
  if (CefRefPtr<AIBridge> ai = CurrentAI())
    ai->OnInfoStickerAdded(id, callback_id);
}

void VelaBridge::OnInfoStickerBoundingBox(double left,
                                          double top,
                                          double right,
                                          double bottom,
                                          int callback_id) {
  // This and the following answers pass values straight through. They carry no sticker id, so
  // callback_id alone ties them to the question, and they are dropped when there is no AI object.
  if (CefRefPtr<AIBridge> ai = CurrentAI())
    ai->OnInfoStickerBoundingBox(left, top, right, bottom, callback_id);
}

void VelaBridge::OnInfoStickerScale(double x, double y, int callback_id) {
  if (CefRefPtr<AIBridge> ai = CurrentAI())
    ai->OnInfoStickerScale(x, y, callback_id);
}

void VelaBridge::OnInfoStickerPosition(double x, double y, int callback_id) {
  if (CefRefPtr<AIBridge> ai = CurrentAI())
    ai->OnInfoStickerPosition(x, y, callback_id);
}

void VelaBridge::OnInfoStickerZOrder(int z, int callback_id) {
  if (CefRefPtr<AIBridge> ai = CurrentAI())
    ai->OnInfoStickerZOrder(z, callback_id);
}

void VelaBridge::OnInfoStickerRotation(double angle, int callback_id) {
  if (CefRefPtr<AIBridge> ai = CurrentAI())
    ai->OnInfoStickerRotation(angle, callback_id);
}
