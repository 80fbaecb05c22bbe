// VelaWrapperProcess: the effect, hand-detection, sticker and effect-platform requests.
// Floats travel as JSON reals, sticker handles widened to unsigned 64 bits; an empty node or
// id list travels as null.
#include <cstdint>

#include "ceflib/common/util/events.h"
#include "pagehost/rtc/vela_wrapper_process.h"

namespace {

// Request's last argument is an optional text. This one holds no value, while kEmpty below
// converts to an optional that does hold one, so the two are not interchangeable. The
// effect-platform requests from uniformFetchEffectList down pass kNoLog; the effect,
// hand-detection and sticker requests pass kEmpty.
const std::optional<std::string> kNoLog;
const std::string kEmpty;

// Starts as an object, not as the null a default Json::Value holds, so a request without members,
// such as stopHandDetect, still carries {} as its arguments.
Json::Value Args() {
  return Json::Value(Json::objectValue);
}

// Building a std::string from a null pointer is undefined, so null is caught here and becomes an
// empty text. The receiver therefore cannot tell a null argument from an empty one.
std::string Text(const char* text) {
  return text ? text : "";
}

// The inner cast widens the handle to 64 bits; the outer one names JsonCpp's own unsigned type,
// which picks that constructor even where Json::UInt64 and uint64_t are distinct types.
Json::Value Sticker(VelaStickerHandle sticker) {
  return Json::Value(static_cast<Json::UInt64>(static_cast<uint64_t>(sticker)));
}

// The first |count| paths, in order; null when there are none.
Json::Value PathList(const char** paths, int count) {
  // JsonCpp turns a null value into an array on its first append, so the list stays null unless
  // the loop runs at least once.
  Json::Value list(Json::nullValue);
  // A null array is skipped whatever count says, and a zero or negative count runs no turns. A
  // null entry inside the array is kept as an empty text, so the other paths keep their positions:
  // {"a", null, "b"} gives ["a", "", "b"].
  for (int i = 0; paths && i < count; ++i)
    list.append(Text(paths[i]));
  return list;
}

// Works as PathList does, on texts that cannot be null: order and duplicates are kept, and the
// value becomes an array with the first append.
Json::Value TextList(const std::vector<std::string>& texts) {
  Json::Value list(Json::nullValue);
  for (const std::string& text : texts)
    list.append(text);
  return list;
}

// A sticker request of |sticker| with the page's reply id (the getters).
Json::Value StickerQuery(VelaStickerHandle sticker, int callback_id) {
  // The getters build their whole argument object here, so a change to either key reaches all of
  // them at once.
  Json::Value args = Args();
  args["ptrSticker"] = Sticker(sticker);
  args["callback_id"] = callback_id;
  return args;
}

}  // namespace

// Sends no request: both arguments are ignored and the answer is a fixed 0.
int VelaWrapperProcess::effectEngineCall(int, int) {
  return 0;
}

void VelaWrapperProcess::getEffectHandles(void**, void**) {}

// As in the other void methods here, what Request returns is dropped, so the caller learns nothing
// of the outcome.
void VelaWrapperProcess::enableEffect(bool enabled) {
  Json::Value args = Args();
  args["enabled"] = enabled;
  // Request takes two names, and the calls here give it the same text twice; when renaming a
  // request, change both.
  Request("enableEffect", "enableEffect", args, kEmpty);
}

void VelaWrapperProcess::setInitModulePath(const char* path) {
  Json::Value args = Args();
  args["effectModulePath"] = Text(path);
  Request("setInitModulePath", "setInitModulePath", args, kEmpty);
}

void VelaWrapperProcess::setResourceFinder(velartc::ResourceFinder,
                                           velartc::ResourceFinderReleaser) {}

// Setting, adding and removing nodes build the same arguments and differ in the request name
// alone. A null or empty list still sends the request, with null under effectNodePaths.
void VelaWrapperProcess::setEffectNodes(const char** paths, int count) {
  Json::Value args = Args();
  args["effectNodePaths"] = PathList(paths, count);
  Request("setEffectNodes", "setEffectNodes", args, kEmpty);
}

void VelaWrapperProcess::addEffectNodes(const char** paths, int count) {
  Json::Value args = Args();
  args["effectNodePaths"] = PathList(paths, count);
  Request("addEffectNodes", "addEffectNodes", args, kEmpty);
}

void VelaWrapperProcess::removeEffectNodes(const char** paths, int count) {
  Json::Value args = Args();
  args["effectNodePaths"] = PathList(paths, count);
  Request("removeEffectNodes", "removeEffectNodes", args, kEmpty);
}

void VelaWrapperProcess::updateNode(const char* path, const char* key, float value) {
  Json::Value args = Args();
  args["effectNodePath"] = Text(path);
  args["nodeKey"] = Text(key);
  // Widening a float to a double is exact, so the number written shows the float's own rounding:
  // 0.1f travels as about 0.10000000149, not as 0.1.
  args["nodeValue"] = static_cast<double>(value);
  Request("updateNode", "updateNode", args, kEmpty);
}

// Sends nothing and answers 0 for any path and key, whatever value updateNode last sent for them.
float VelaWrapperProcess::getNodeValue(const char*, const char*) {
  return 0.0f;
}

void VelaWrapperProcess::setColorFilter(const char* resource_path) {
  Json::Value args = Args();
  args["resPath"] = Text(resource_path);
  Request("setColorFilter", "setColorFilter", args, kEmpty);
}

// The intensity is neither clamped nor checked here; a value such as -1 or 2.5 goes out as given.
void VelaWrapperProcess::setColorFilterIntensity(float intensity) {
  Json::Value args = Args();
  args["intensity"] = static_cast<double>(intensity);
  Request("setColorFilterIntensity", "setColorFilterIntensity", args, kEmpty);
}

int VelaWrapperProcess::setCustomBackground(const char*, const char*) {
  return 0;
}

// The JSON keys are shorter than, or spelled unlike, the parameter names; the receiver reads the
// keys, so renaming a parameter must leave them alone. Both numbers are sent unchecked, a zero or
// negative interval included.
int VelaWrapperProcess::startHandDetect(int algorithm, int interval_ms) {
  Json::Value args = Args();
  args["algo"] = algorithm;
  args["intervalMS"] = interval_ms;
  return Request("startHandDetect", "startHandDetect", args, kEmpty);
}

int VelaWrapperProcess::stopHandDetect() {
  return Request("stopHandDetect", "stopHandDetect", Args(), kEmpty);
}

// The effect id travels under the plain key "id", as in the fetch requests further down. The
// return value is Request's own result.
int VelaWrapperProcess::infoStickerAdd(const char* panel, const char* effect_id, int callback_id) {
  Json::Value args = Args();
  args["panel"] = Text(panel);
  args["id"] = Text(effect_id);
  args["callback_id"] = callback_id;
  return Request("infoStickerAdd", "infoStickerAdd", args, kEmpty);
}

int VelaWrapperProcess::infoStickerRemove(VelaStickerHandle sticker) {
  Json::Value args = Args();
  args["ptrSticker"] = Sticker(sticker);
  return Request("infoStickerRemove", "infoStickerRemove", args, kEmpty);
}

// The float outputs are unnamed because nothing is written to them: the box is not known when this
// returns. The request carries callback_id for the answer, and callers must not read the floats
// afterwards. The scale, position, z-order and rotation getters work the same way.
int VelaWrapperProcess::infoStickerGetBoundingBox(VelaStickerHandle sticker,
                                                  float*,
                                                  float*,
                                                  float*,
                                                  float*,
                                                  int callback_id) {
  return Request("infoStickerGetBoundingBox", "infoStickerGetBoundingBox",
                 StickerQuery(sticker, callback_id), kEmpty);
}

int VelaWrapperProcess::infoStickerSetScale(VelaStickerHandle sticker,
                                            float x_scale,
                                            float y_scale) {
  Json::Value args = Args();
  args["ptrSticker"] = Sticker(sticker);
  // The two factors are separate members, so a uniform scale has to be passed twice, once for each
  // axis.
  args["xScale"] = static_cast<double>(x_scale);
  args["yScale"] = static_cast<double>(y_scale);
  return Request("infoStickerSetScale", "infoStickerSetScale", args, kEmpty);
}

int VelaWrapperProcess::infoStickerGetScale(VelaStickerHandle sticker,
                                            float*,
                                            float*,
                                            int callback_id) {
  return Request("infoStickerGetScale", "infoStickerGetScale", StickerQuery(sticker, callback_id),
                 kEmpty);
}

int VelaWrapperProcess::infoStickerSetPosition(VelaStickerHandle sticker, float x, float y) {
  Json::Value args = Args();
  args["ptrSticker"] = Sticker(sticker);
  args["x"] = static_cast<double>(x);
  args["y"] = static_cast<double>(y);
  return Request("infoStickerSetPosition", "infoStickerSetPosition", args, kEmpty);
}

int VelaWrapperProcess::infoStickerGetPosition(VelaStickerHandle sticker,
                                               float*,
                                               float*,
                                               int callback_id) {
  return Request("infoStickerGetPosition", "infoStickerGetPosition",
                 StickerQuery(sticker, callback_id), kEmpty);
}

int VelaWrapperProcess::infoStickerSetZOrder(VelaStickerHandle sticker, uint32_t z_order) {
  Json::Value args = Args();
  args["ptrSticker"] = Sticker(sticker);
  // The explicit unsigned type keeps orders above 2147483647 positive: 4000000000 is written as
  // 4000000000 and not as a negative number. The matching getter declares a signed 32-bit output.
  args["zOrder"] = Json::UInt(z_order);
  return Request("infoStickerSetZOrder", "infoStickerSetZOrder", args, kEmpty);
}

int VelaWrapperProcess::infoStickerGetZOrder(VelaStickerHandle sticker, int32_t*, int callback_id) {
  return Request("infoStickerGetZOrder", "infoStickerGetZOrder", StickerQuery(sticker, callback_id),
                 kEmpty);
}

int VelaWrapperProcess::infoStickerSetRotation(VelaStickerHandle sticker, float angle) {
  Json::Value args = Args();
  args["ptrSticker"] = Sticker(sticker);
  args["angle"] = static_cast<double>(angle);
  return Request("infoStickerSetRotation", "infoStickerSetRotation", args, kEmpty);
}

int VelaWrapperProcess::infoStickerGetRotation(VelaStickerHandle sticker, float*, int callback_id) {
  return Request("infoStickerGetRotation", "infoStickerGetRotation",
                 StickerQuery(sticker, callback_id), kEmpty);
}

// The flag is written as a JSON true or false, not as 1 or 0, since a bool selects Json::Value's
// boolean constructor.
int VelaWrapperProcess::infoStickerSetVisible(VelaStickerHandle sticker, bool visible) {
  Json::Value args = Args();
  args["ptrSticker"] = Sticker(sticker);
  args["visible"] = visible;
  return Request("infoStickerSetVisible", "infoStickerSetVisible", args, kEmpty);
}

// The configuration text itself is the arguments text, byte for byte.
void VelaWrapperProcess::InitLookHub(const char* configuration) {
  // Goes through SendText because Request takes a Json::Value, and text put in one would come out
  // as a quoted string. The text is not parsed here, so malformed JSON is passed on too, and null
  // is sent as an empty text.
  SendText("InitLookHub", Text(configuration), Road::kChosen);
}

// These requests take std::string by value, so unlike the const char* ones they need no null check
// through Text.
void VelaWrapperProcess::uniformFetchEffectList(std::string panel, int callback_id) {
  Json::Value args = Args();
  args["panel"] = panel;
  args["callback_id"] = callback_id;
  Request("uniformFetchEffectList", "uniformFetchEffectList", args, kNoLog);
}

void VelaWrapperProcess::FetchEffectResource(std::string panel, std::string id, int callback_id) {
  Json::Value args = Args();
  args["panel"] = panel;
  args["id"] = id;
  args["callback_id"] = callback_id;
  Request("FetchEffectResource", "FetchEffectResource", args, kNoLog);
}

// Sends the same three members as FetchEffectResource, with the effect id under "id" as well; the
// request name alone tells the receiver which kind of id it holds.
void VelaWrapperProcess::FetchEffectResourceByEffectId(std::string panel,
                                                       std::string effect_id,
                                                       int callback_id) {
  Json::Value args = Args();
  args["panel"] = panel;
  args["id"] = effect_id;
  args["callback_id"] = callback_id;
  Request("FetchEffectResourceByEffectId", "FetchEffectResourceByEffectId", args, kNoLog);
}

void VelaWrapperProcess::GetEffectListPaths(std::string panel,
                                            std::vector<std::string> ids,
                                            int callback_id) {
  Json::Value args = Args();
  args["panel"] = panel;
  // With no ids the member is still present and holds null, so a receiver has to accept null as
  // well as an array here.
  args["ids"] = TextList(ids);
  args["callback_id"] = callback_id;
  Request("GetEffectListPaths", "GetEffectListPaths", args, kNoLog);
}

void VelaWrapperProcess::GetEffectListPathsByEffectId(std::string panel,
                                                      std::vector<std::string> effect_ids,
                                                      int callback_id) {
  Json::Value args = Args();
  args["panel"] = panel;
  // The key is "ids" here too, although the values are effect ids; as with the single fetches, the
  // request name makes the difference.
  args["ids"] = TextList(effect_ids);
  args["callback_id"] = callback_id;
  Request("GetEffectListPathsByEffectId", "GetEffectListPathsByEffectId", args, kNoLog);
}
