// The effect, hand-detection, effect-platform and sticker methods of the real-time
// extension. Validating methods read typed keys and answer {"ret"} (code 2 with the argument
// text when a key is missing or of another type); silent methods read "any" keys and answer
// nothing, dropping a request they cannot read; the sticker queries and "infoStickerAdd"
// answer with an event named like the method, carrying the request's "callback_id".
// Sticker handles travel as unsigned 64-bit numbers; the operations get their low 32 bits.
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "extension/rtc/method_arguments.h"
#include "extension/rtc/vela_wrapper_extension.h"

using VWE = VelaWrapperExtension;

namespace {

// The low 32 bits of a handle as the page sent it.
VelaStickerHandle Sticker(uint64_t value) {
  // The step through uint32_t drops the upper half: 4294967301 (2^32 + 5) becomes 5. A handle that
  // "infoStickerAdd" sent out fits in 32 bits, so it comes back with the same bits.
  return static_cast<VelaStickerHandle>(static_cast<uint32_t>(value));
}

// The texts as NUL-terminated pointers for one call.
std::vector<const char*> Pointers(const std::vector<std::string>& texts) {
  // The pointers borrow from |texts|, so the caller must keep that vector alive and unchanged
  // until the operation returns. An empty list gives an empty vector, whose data() may be null.
  std::vector<const char*> pointers;
  // The loop variable has to be a reference; with a copy per turn, each stored c_str() would point
  // into a string destroyed at the end of that turn.
  for (const std::string& text : texts)
    pointers.push_back(text.c_str());
  return pointers;
}

// Every element of an "any" list read as text. A single value (text, number, flag, null)
// holds no element, as jsoncpp's iteration finds none in it; an object, or an element
// jsoncpp cannot read as text, fails the request.
bool AnyTextList(const std::string& args, const char* key, std::vector<std::string>* out) {
  Json::Value root;
  // isObject() comes before isMember(), which jsoncpp does not allow on a list or a plain value.
  // isMember() comes before root[key], which would otherwise add a null member for a missing key
  // and let it pass as an empty list.
  if (!Json::Reader().parse(args, root) || !root.isObject() || !root.isMember(key))
    return false;
  const Json::Value& list = root[key];
  // A false return may leave the texts read so far in |out|: ["a", ["b"]] stores "a" and then
  // fails. Callers may use |out| only after true.
  out->clear();
  if (list.isObject())
    return false;
  for (const Json::Value& item : list) {
    // asString() cannot convert a list or an object, so these are refused first. The other kinds
    // convert: 12 gives "12", true gives "true" and null gives "".
    if (!(item.isString() || item.isNumeric() || item.isBool() || item.isNull()))
      return false;
    out->push_back(item.asString());
  }
  return true;
}

}  // namespace

// Registers the methods of this file under their request names. The names are compared as text, so
// the capital in "InitLookHub" or "FetchEffectResource" counts. A new method needs an entry here
// as well as its handler.
void VWE::AddEffectHandlers() {
  const std::map<std::string, Handler> effects = {
      {"enableEffect", &VWE::OnCallMethod_enableEffect},
      {"setInitModulePath", &VWE::OnCallMethod_setInitModulePath},
      {"setEffectNodes", &VWE::OnCallMethod_setEffectNodes},
      {"addEffectNodes", &VWE::OnCallMethod_addEffectNodes},
      {"removeEffectNodes", &VWE::OnCallMethod_removeEffectNodes},
      {"updateNode", &VWE::OnCallMethod_updateNode},
      {"getNodeValue", &VWE::OnCallMethod_getNodeValue},
      {"setColorFilter", &VWE::OnCallMethod_setColorFilter},
      {"setColorFilterIntensity", &VWE::OnCallMethod_setColorFilterIntensity},
      {"startHandDetect", &VWE::OnCallMethod_startHandDetect},
      {"stopHandDetect", &VWE::OnCallMethod_stopHandDetect},
      {"InitLookHub", &VWE::OnCallMethod_InitLookHub},
      {"uniformFetchEffectList", &VWE::OnCallMethod_uniformFetchEffectList},
      {"FetchEffectResource", &VWE::OnCallMethod_FetchEffectResource},
      {"GetEffectListPaths", &VWE::OnCallMethod_GetEffectListPaths},
      {"FetchEffectResourceByEffectId", &VWE::OnCallMethod_FetchEffectResourceByEffectId},
      {"GetEffectListPathsByEffectId", &VWE::OnCallMethod_GetEffectListPathsByEffectId},
      {"infoStickerAdd", &VWE::OnCallMethod_infoStickerAdd},
      {"infoStickerRemove", &VWE::OnCallMethod_infoStickerRemove},
      {"infoStickerGetBoundingBox", &VWE::OnCallMethod_infoStickerGetBoundingBox},
      {"infoStickerSetScale", &VWE::OnCallMethod_infoStickerSetScale},
      {"infoStickerGetScale", &VWE::OnCallMethod_infoStickerGetScale},
      {"infoStickerSetPosition", &VWE::OnCallMethod_infoStickerSetPosition},
      {"infoStickerGetPosition", &VWE::OnCallMethod_infoStickerGetPosition},
      {"infoStickerSetZOrder", &VWE::OnCallMethod_infoStickerSetZOrder},
      {"infoStickerGetZOrder", &VWE::OnCallMethod_infoStickerGetZOrder},
      {"infoStickerSetRotation", &VWE::OnCallMethod_infoStickerSetRotation},
      {"infoStickerGetRotation", &VWE::OnCallMethod_infoStickerGetRotation},
      {"infoStickerSetVisible", &VWE::OnCallMethod_infoStickerSetVisible},
  };
  // A range insert into a map with unique keys leaves the entries that are already there, so on a
  // clash of names the handler registered first stays in place.
  handlers_.insert(effects.begin(), effects.end());
}

// ---- Validating and plain methods ----

void VWE::OnCallMethod_enableEffect(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  bool enabled = false;
  // The initial false is not a default: without a readable "enabled" the request is answered with
  // code 2 and enableEffect() is not called.
  if (!in.Bool("enabled", &enabled))
    return method_answer::InvalidArguments(callback, args);
  enableEffect(enabled);
  method_answer::Ret(callback, 0);
}

void VWE::OnCallMethod_setInitModulePath(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string path;
  if (!in.Text("effectModulePath", &path))
    return method_answer::InvalidArguments(callback, args);
  setInitModulePath(path.c_str());
  method_answer::Ret(callback, 0);
}

// The shared body of the three node-list methods, which differ only in the VelaWrapperBase member
// they pass in. It hands the operation a pointer array with its count and then answers 0. As the
// operation returns void, that 0 says the call was made, not that the nodes were accepted.
void VWE::RunNodes(void (VelaWrapperBase::*operation)(const char**, int),
                   const std::string& args,
                   Callback* callback) {
  MethodArguments in(args);
  std::vector<std::string> paths;
  if (!in.TextArray("effectNodePaths", &paths))
    return method_answer::InvalidArguments(callback, args);
  // |paths| owns the characters and |pointers| the array, so both must outlive the call below. The
  // array has no null at its end; the count alone bounds it, and for an empty list it is 0.
  std::vector<const char*> pointers = Pointers(paths);
  (static_cast<VelaWrapperBase*>(this)->*operation)(pointers.data(),
                                                    static_cast<int>(pointers.size()));
  method_answer::Ret(callback, 0);
}

void VWE::OnCallMethod_setEffectNodes(const std::string& args, Callback* callback) {
  RunNodes(&VelaWrapperBase::setEffectNodes, args, callback);
}

void VWE::OnCallMethod_addEffectNodes(const std::string& args, Callback* callback) {
  RunNodes(&VelaWrapperBase::addEffectNodes, args, callback);
}

void VWE::OnCallMethod_removeEffectNodes(const std::string& args, Callback* callback) {
  RunNodes(&VelaWrapperBase::removeEffectNodes, args, callback);
}

void VWE::OnCallMethod_updateNode(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string path, key;
  double value = 0;
  if (!(in.Text("effectNodePath", &path) && in.Text("nodeKey", &key) &&
        in.Number("nodeValue", &value)))
    return method_answer::InvalidArguments(callback, args);
  // The JSON number is read as a double and narrowed here, so 0.1 arrives as roughly
  // 0.10000000149.
  updateNode(path.c_str(), key.c_str(), static_cast<float>(value));
  method_answer::Ret(callback, 0);
}

void VWE::OnCallMethod_getNodeValue(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string path, key;
  if (!(in.Text("effectNodePath", &path) && in.Text("nodeKey", &key)))
    return method_answer::InvalidArguments(callback, args);
  // The node's value itself is the answer, sent through RetReal, so a successful request gets no
  // status code.
  method_answer::RetReal(callback, getNodeValue(path.c_str(), key.c_str()));
}

void VWE::OnCallMethod_setColorFilter(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  std::string path;
  if (!in.Text("resPath", &path))
    return method_answer::InvalidArguments(callback, args);
  setColorFilter(path.c_str());
  method_answer::Ret(callback, 0);
}

// Reads with AnyFloat, as the silent methods do, yet answers like a validating one: an unreadable
// "intensity" gets code 2 and a readable one gets 0.
void VWE::OnCallMethod_setColorFilterIntensity(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  float intensity = 0;
  if (!in.AnyFloat("intensity", &intensity))
    return method_answer::InvalidArguments(callback, args);
  setColorFilterIntensity(intensity);
  method_answer::Ret(callback, 0);
}

void VWE::OnCallMethod_startHandDetect(const std::string& args, Callback* callback) {
  MethodArguments in(args);
  int32_t algo = 0, interval = 0;
  if (!(in.Int("algo", &algo) && in.Int("intervalMS", &interval)))
    return method_answer::InvalidArguments(callback, args);
  // The return value of startHandDetect() becomes "ret", unlike updateNode or setColorFilter,
  // which answer a fixed 0.
  method_answer::Ret(callback, startHandDetect(algo, interval));
}

// The argument text is ignored, so even a request that is not valid JSON reaches stopHandDetect(),
// whose return value becomes "ret".
void VWE::OnCallMethod_stopHandDetect(const std::string&, Callback* callback) {
  method_answer::Ret(callback, stopHandDetect());
}

// ---- Effect-platform methods (silent; answers come as events) ----

void VWE::OnCallMethod_InitLookHub(const std::string& args, Callback*) {
  // The whole request text goes on unparsed, so no key is checked here. As a C string it ends at
  // its first zero byte.
  InitLookHub(args.c_str());
}

void VWE::OnCallMethod_uniformFetchEffectList(const std::string& args, Callback*) {
  MethodArguments in(args);
  std::string panel;
  int32_t callback_id = 0;
  if (in.AnyText("panel", &panel) && in.AnyInt("callback_id", &callback_id))
    uniformFetchEffectList(panel, callback_id);
}

// The common body of the two single-resource fetches; the member pointer is all that differs
// between them. The operation takes its strings by value, so it does not depend on the locals
// here. If one key is unreadable, nothing is called.
void VWE::RunResource(void (VelaWrapperBase::*operation)(std::string, std::string, int),
                      const std::string& args) {
  MethodArguments in(args);
  std::string panel, id;
  int32_t callback_id = 0;
  if (in.AnyText("panel", &panel) && in.AnyText("id", &id) &&
      in.AnyInt("callback_id", &callback_id))
    (static_cast<VelaWrapperBase*>(this)->*operation)(panel, id, callback_id);
}

void VWE::OnCallMethod_FetchEffectResource(const std::string& args, Callback*) {
  RunResource(&VelaWrapperBase::FetchEffectResource, args);
}

void VWE::OnCallMethod_FetchEffectResourceByEffectId(const std::string& args, Callback*) {
  RunResource(&VelaWrapperBase::FetchEffectResourceByEffectId, args);
}

// The common body of the two path queries. For "panel":"p", "callback_id":7 and "ids":["a",12] the
// operation gets "p", {"a", "12"} and 7. With "ids":"a" it is still called, with an empty list;
// with "ids":{"k":"a"} the request is dropped.
void VWE::RunPaths(void (VelaWrapperBase::*operation)(std::string, std::vector<std::string>, int),
                   const std::string& args) {
  MethodArguments in(args);
  std::string panel;
  int32_t callback_id = 0;
  std::vector<std::string> ids;
  // AnyTextList() parses |args| a second time, so it stands last and runs only once the other
  // reads have succeeded.
  if (in.AnyText("panel", &panel) && in.Present("ids") && in.AnyInt("callback_id", &callback_id) &&
      AnyTextList(args, "ids", &ids))
    (static_cast<VelaWrapperBase*>(this)->*operation)(panel, ids, callback_id);
}

void VWE::OnCallMethod_GetEffectListPaths(const std::string& args, Callback*) {
  RunPaths(&VelaWrapperBase::GetEffectListPaths, args);
}

void VWE::OnCallMethod_GetEffectListPathsByEffectId(const std::string& args, Callback*) {
  RunPaths(&VelaWrapperBase::GetEffectListPathsByEffectId, args);
}

// ---- Stickers ----

void VWE::OnCallMethod_infoStickerAdd(const std::string& args, Callback*) {
  MethodArguments in(args);
  std::string panel, id;
  int32_t callback_id = 0;
  // The id is read before anything is added: without it the event could not be matched to its
  // request, so such a request adds no sticker.
  if (!(in.AnyText("panel", &panel) && in.AnyText("id", &id) &&
        in.AnyInt("callback_id", &callback_id)))
    return;
  const int handle = infoStickerAdd(panel.c_str(), id.c_str(), 0);
  Json::Value event(Json::objectValue);
  // The step through uint32_t stops sign extension: a return of -1 goes out as 4294967295 and not
  // as 18446744073709551615. The number is sent whatever its value.
  event["ptrSticker"] = static_cast<Json::UInt64>(static_cast<uint32_t>(handle));
  event["callback_id"] = callback_id;
  Notify("infoStickerAdd", event.toStyledString());
}

void VWE::OnCallMethod_infoStickerRemove(const std::string& args, Callback*) {
  MethodArguments in(args);
  uint64_t sticker = 0;
  if (in.AnyUInt64("ptrSticker", &sticker))
    infoStickerRemove(Sticker(sticker));
}

// A sticker query: the handle and "callback_id" in, the values the query wrote out as the
// event named like the method.
template <typename Query>
void VWE::AnswerStickerQuery(const char* method, const std::string& args, Query query) {
  MethodArguments in(args);
  uint64_t sticker = 0;
  int32_t callback_id = 0;
  if (!(in.AnyUInt64("ptrSticker", &sticker) && in.AnyInt("callback_id", &callback_id)))
    return;
  Json::Value event(Json::objectValue);
  // |query| has finished before this function returns, so the pointer to |event| and the |this|
  // captured by the handlers need to stay valid no longer than that.
  query(Sticker(sticker), &event);
  // Set after the query, so a member of the same name written by |query| could not replace the
  // request's id.
  event["callback_id"] = callback_id;
  Notify(method, event.toStyledString());
}

void VWE::OnCallMethod_infoStickerGetBoundingBox(const std::string& args, Callback*) {
  AnswerStickerQuery("infoStickerGetBoundingBox", args,
                     [this](VelaStickerHandle sticker, Json::Value* event) {
                       // The zeros are what the event shows for a side that the query leaves
                       // unwritten; the event has no member for the outcome of the query.
                       float left = 0, top = 0, right = 0, bottom = 0;
                       infoStickerGetBoundingBox(sticker, &left, &top, &right, &bottom, 0);
                       (*event)["left"] = static_cast<double>(left);
                       (*event)["top"] = static_cast<double>(top);
                       (*event)["right"] = static_cast<double>(right);
                       (*event)["botom"] = static_cast<double>(bottom);
                     });
}

void VWE::OnCallMethod_infoStickerGetScale(const std::string& args, Callback*) {
  AnswerStickerQuery("infoStickerGetScale", args,
                     [this](VelaStickerHandle sticker, Json::Value* event) {
                       float x = 0, y = 0;
                       infoStickerGetScale(sticker, &x, &y, 0);
                       (*event)["xScale"] = static_cast<double>(x);
                       (*event)["yScale"] = static_cast<double>(y);
                     });
}

void VWE::OnCallMethod_infoStickerGetPosition(const std::string& args, Callback*) {
  AnswerStickerQuery("infoStickerGetPosition", args,
                     [this](VelaStickerHandle sticker, Json::Value* event) {
                       float x = 0, y = 0;
                       infoStickerGetPosition(sticker, &x, &y, 0);
                       (*event)["x"] = static_cast<double>(x);
                       (*event)["y"] = static_cast<double>(y);
                     });
}

void VWE::OnCallMethod_infoStickerGetZOrder(const std::string& args, Callback*) {
  AnswerStickerQuery("infoStickerGetZOrder", args,
                     [this](VelaStickerHandle sticker, Json::Value* event) {
                       // The value is read as signed but sent as unsigned, so -1 goes out as
                       // 4294967295, a number that "infoStickerSetZOrder" can read back.
                       int32_t z = 0;
                       infoStickerGetZOrder(sticker, &z, 0);
                       (*event)["zOrder"] = static_cast<Json::UInt>(static_cast<uint32_t>(z));
                     });
}

void VWE::OnCallMethod_infoStickerGetRotation(const std::string& args, Callback*) {
  AnswerStickerQuery("infoStickerGetRotation", args,
                     [this](VelaStickerHandle sticker, Json::Value* event) {
                       float angle = 0;
                       infoStickerGetRotation(sticker, &angle, 0);
                       (*event)["angle"] = static_cast<double>(angle);
                     });
}

void VWE::OnCallMethod_infoStickerSetScale(const std::string& args, Callback*) {
  MethodArguments in(args);
  uint64_t sticker = 0;
  float x = 0, y = 0;
  // Both axes are required: to change one, the page has to send the other's current value too, or
  // the request is dropped.
  if (in.AnyUInt64("ptrSticker", &sticker) && in.AnyFloat("xScale", &x) &&
      in.AnyFloat("yScale", &y))
    infoStickerSetScale(Sticker(sticker), x, y);
}

void VWE::OnCallMethod_infoStickerSetPosition(const std::string& args, Callback*) {
  MethodArguments in(args);
  uint64_t sticker = 0;
  float x = 0, y = 0;
  if (in.AnyUInt64("ptrSticker", &sticker) && in.AnyFloat("x", &x) && in.AnyFloat("y", &y))
    infoStickerSetPosition(Sticker(sticker), x, y);
}

void VWE::OnCallMethod_infoStickerSetZOrder(const std::string& args, Callback*) {
  MethodArguments in(args);
  uint64_t sticker = 0;
  uint32_t z = 0;
  // pagehost sends the unsigned z order as it is, up to 2^32 - 1.
  if (in.AnyUInt64("ptrSticker", &sticker) && in.AnyUInt32("zOrder", &z))
    infoStickerSetZOrder(Sticker(sticker), z);
}

void VWE::OnCallMethod_infoStickerSetRotation(const std::string& args, Callback*) {
  MethodArguments in(args);
  uint64_t sticker = 0;
  float angle = 0;
  if (in.AnyUInt64("ptrSticker", &sticker) && in.AnyFloat("angle", &angle))
    infoStickerSetRotation(Sticker(sticker), angle);
}

void VWE::OnCallMethod_infoStickerSetVisible(const std::string& args, Callback*) {
  MethodArguments in(args);
  uint64_t sticker = 0;
  bool visible = false;
  // |visible| has no default in effect: a missing or unreadable key drops the request instead of
  // hiding the sticker.
  if (in.AnyUInt64("ptrSticker", &sticker) && in.AnyBool("visible", &visible))
    infoStickerSetVisible(Sticker(sticker), visible);
}
