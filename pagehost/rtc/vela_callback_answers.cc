// VelaCallback's rows for the answers of the extension program's effect platform and info
// stickers: each member present and of its type (a member of another type drops the answer
// like a missing one), then the bridge's effect delegate or sticker answer.
#include <cstdint>
#include <memory>
#include <string>

#include <json/json.h>

#include "ceflib/common/util/json_read.h"
#include "pagehost/rtc/vela_bridge.h"
#include "pagehost/rtc/vela_callback.h"

namespace {

// The event's members, read in order; not ok() from the first one missing or of another
// type.
class Answer {
 public:
  explicit Answer(const std::string& data) { ok_ = util::ParseJsonObject(data, &root_); }
  Answer& Text(const char* key, std::string* out) {
    if (const Json::Value* v = Get(key, [](const Json::Value& v) { return v.isString(); }))
      *out = v->asString();
    return *this;
  }
  Answer& Bool(const char* key, bool* out) {
    if (const Json::Value* v = Get(key, [](const Json::Value& v) { return v.isBool(); }))
      *out = v->asBool();
    return *this;
  }
  Answer& Int(const char* key, int* out) {
    if (const Json::Value* v = Get(key, [](const Json::Value& v) { return v.isInt(); }))
      *out = v->asInt();
    return *this;
  }
  // An int or an unsigned 32-bit number (the z order travels unsigned).
  Answer& Int32(const char* key, int* out) {
    if (const Json::Value* v =
            Get(key, [](const Json::Value& v) { return v.isInt() || v.isUInt(); }))
      *out = static_cast<int>(static_cast<uint32_t>(v->asInt64()));
    return *this;
  }
  Answer& Number(const char* key, double* out) {
    if (const Json::Value* v =
            Get(key, [](const Json::Value& v) { return v.isNumeric() && !v.isBool(); }))
      *out = v->asDouble();
    return *this;
  }
  // A 32-bit float, handed on widened to double.
  Answer& Float(const char* key, double* out) {
    Number(key, out);
    *out = static_cast<double>(static_cast<float>(*out));
    return *this;
  }
  // An unsigned integer whose low 32 bits are the sticker handle.
  Answer& Handle(const char* key, VelaStickerHandle* out) {
    if (const Json::Value* v = Get(key, [](const Json::Value& v) { return v.isUInt64(); }))
      *out = static_cast<VelaStickerHandle>(static_cast<uint32_t>(v->asUInt64()));
    return *this;
  }
  bool ok() const { return ok_; }

 private:
  template <typename Fits>
  const Json::Value* Get(const char* key, Fits fits) {
    if (!ok_)
      return nullptr;
    const Json::Value* v = root_.find(key, key + std::char_traits<char>::length(key));
    if (!v || !fits(*v)) {
      ok_ = false;
      return nullptr;
    }
    return v;
  }

  Json::Value root_;
  bool ok_ = false;
};

}  // namespace

void VelaCallback::AddAnswerRows() {
  handler_map_["uniformFetchEffectListCallback"] = [](VelaCallback& self, const std::string& d) {
    std::string panel, result;
    bool success = false;
    int id = 0;
    Answer a(d);
    if (a.Text("panel", &panel)
            .Bool("success", &success)
            .Text("result", &result)
            .Int("callback_id", &id)
            .ok())
      self.WithBridge(
          [&](VelaBridge* b) { b->uniformFetchEffectListCallback(panel, success, result, id); });
  };
  handler_map_["FetchResourceCallback"] = [](VelaCallback& self, const std::string& d) {
    std::string panel, effect;
    double progress = 0;
    int status = 0, id = 0;
    Answer a(d);
    if (a.Text("panel", &panel)
            .Text("id", &effect)
            .Number("progress", &progress)
            .Int("status", &status)
            .Int("callback_id", &id)
            .ok())
      self.WithBridge(
          [&](VelaBridge* b) { b->FetchResourceCallback(panel, effect, progress, status, id); });
  };
  handler_map_["GetEffectListPathsCallback"] = [](VelaCallback& self, const std::string& d) {
    std::string panel, result;
    int id = 0;
    Answer a(d);
    if (a.Text("panel", &panel).Text("result", &result).Int("callback_id", &id).ok())
      self.WithBridge([&](VelaBridge* b) { b->GetEffectListPathsCallback(panel, result, id); });
  };
  handler_map_["infoStickerAdd"] = [](VelaCallback& self, const std::string& d) {
    VelaStickerHandle handle = 0;
    int id = 0;
    Answer a(d);
    if (a.Handle("ptrSticker", &handle).Int("callback_id", &id).ok())
      self.WithBridge([&](VelaBridge* b) { b->OnInfoStickerAdded(handle, id); });
  };
  handler_map_["infoStickerGetBoundingBox"] = [](VelaCallback& self, const std::string& d) {
    double left = 0, top = 0, right = 0, bottom = 0;
    int id = 0;
    Answer a(d);
    if (a.Float("left", &left)
            .Float("top", &top)
            .Float("right", &right)
            .Float("botom", &bottom)
            .Int("callback_id", &id)
            .ok())
      self.WithBridge(
          [&](VelaBridge* b) { b->OnInfoStickerBoundingBox(left, top, right, bottom, id); });
  };
  handler_map_["infoStickerGetScale"] = [](VelaCallback& self, const std::string& d) {
    double x = 0, y = 0;
    int id = 0;
    Answer a(d);
    if (a.Float("xScale", &x).Float("yScale", &y).Int("callback_id", &id).ok())
      self.WithBridge([&](VelaBridge* b) { b->OnInfoStickerScale(x, y, id); });
  };
  handler_map_["infoStickerGetPosition"] = [](VelaCallback& self, const std::string& d) {
    double x = 0, y = 0;
    int id = 0;
    Answer a(d);
    if (a.Float("x", &x).Float("y", &y).Int("callback_id", &id).ok())
      self.WithBridge([&](VelaBridge* b) { b->OnInfoStickerPosition(x, y, id); });
  };
  handler_map_["infoStickerGetZOrder"] = [](VelaCallback& self, const std::string& d) {
    int z = 0, id = 0;
    Answer a(d);
    if (a.Int32("zOrder", &z).Int("callback_id", &id).ok())
      self.WithBridge([&](VelaBridge* b) { b->OnInfoStickerZOrder(z, id); });
  };
  handler_map_["infoStickerGetRotation"] = [](VelaCallback& self, const std::string& d) {
    double angle = 0;
    int id = 0;
    Answer a(d);
    if (a.Float("angle", &angle).Int("callback_id", &id).ok())
      self.WithBridge([&](VelaBridge* b) { b->OnInfoStickerRotation(angle, id); });
  };
}
