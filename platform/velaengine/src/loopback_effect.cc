/*
 * Records effect settings and stickers in memory and logs each call with its arguments and result.
 * Settings live in fields guarded by mutex_, node lists pass through ChangeNodes, and sticker
 * calls go to stickers_ without taking mutex_. Where a method here finds a null pointer it needs,
 * it answers -2 and changes no state. Log hands back the result it was given, so a method can
 * record and return in one step; where it runs with mutex_ held, log entries come in the same
 * order as the changes they describe.
 */
#include "platform/velaengine/src/loopback_effect.h"

#include <algorithm>
#include <functional>

#include "platform/velaengine/src/effect_handles.h"

namespace vela {

int LoopbackEffect::Log(const char* op, Json::Value args, int result) {
  log_->Add(op, std::move(args), result);
  return result;
}

// Accepts a null array only when count is 0, which gives an empty list. A null entry fails the
// whole read but may leave earlier entries in |out|, so use it only after true.
bool LoopbackEffect::ReadNodes(const char** nodes, int count, std::vector<std::string>* out) {
  if (count < 0 || (count > 0 && !nodes))
    return false;
  out->clear();
  for (int i = 0; i < count; ++i) {
    if (!nodes[i])
      return false;
    out->push_back(nodes[i]);
  }
  return true;
}

void LoopbackEffect::ReleaseFinder() {
  velartc::ResourceFinderReleaser releaser;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    releaser = finderReleaser_;
    // Both fields are cleared before the releaser runs, so the same finder is not released twice.
    // The releaser is called outside the lock, since one that calls back into this object could
    // otherwise deadlock on mutex_.
    finder_ = nullptr;
    finderReleaser_ = nullptr;
  }
  if (releaser)
    releaser(this);  // the handle the engine would hand the finder
}

int LoopbackEffect::effectEngineCall(int first, int second) {
  std::lock_guard<std::mutex> lock(mutex_);
  engineCall_[0] = first;
  engineCall_[1] = second;
  return Log("effectEngineCall", LogArgs(first, second), 0);
}

int LoopbackEffect::setResourceFinder(velartc::ResourceFinder finder,
                                      velartc::ResourceFinderReleaser releaser) {
  ReleaseFinder();  // the one it replaces
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finder_ = finder;
    finderReleaser_ = releaser;
  }
  return Log("setResourceFinder", LogArgs(finder != nullptr, releaser != nullptr), 0);
}

int LoopbackEffect::getEffectHandles(void** first, void** second) {
  if (!first || !second)
    return Log("getEffectHandles", LogArgs(first != nullptr, second != nullptr), -2);
  // Assigning to typed pointers lets the compiler check both signatures, which the casts to void*
  // would hide. A caller must cast each back to its own type before calling it.
  velartc::EffectRequirementsPeeker peeker = &PeekEffectRequirements;
  velartc::EffectPeekResultReleaser releaser = &ReleasePeekResult;
  *first = reinterpret_cast<void*>(peeker);
  *second = reinterpret_cast<void*>(releaser);
  return Log("getEffectHandles", LogArgs(true, true), 0);
}

int LoopbackEffect::enableEffect(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = enabled;
  return Log("enableEffect", LogArgs(enabled), 0);
}

int LoopbackEffect::setInitModulePath(const char* path) {
  if (!path)
    return Log("setInitModulePath", LogArgs(LogText(path)), -2);
  std::lock_guard<std::mutex> lock(mutex_);
  initModulePath_ = path;
  return Log("setInitModulePath", LogArgs(LogText(path)), 0);
}

namespace {

// Also serves rejected input: a null array or negative count gives an empty list beside the count
// as passed, so (null, 3) is logged as [] and 3.
Json::Value NodeArgs(const char** nodes, int count) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; nodes && i < count; ++i)
    list.append(LogText(nodes[i]));
  return LogArgs(list, count);
}

}  // namespace

// The names are copied and checked before the lock is taken, so one null entry rejects the call
// with nodes_ unchanged. |change| runs with mutex_ held and must not lock it again, which rules
// out calling another setter from it.
int LoopbackEffect::ChangeNodes(
    const char* op,
    const char** nodes,
    int count,
    const std::function<void(const std::vector<std::string>&)>& change) {
  std::vector<std::string> read;
  if (!ReadNodes(nodes, count, &read))
    return Log(op, NodeArgs(nodes, count), -2);
  std::lock_guard<std::mutex> lock(mutex_);
  change(read);
  return Log(op, NodeArgs(nodes, count), 0);
}

int LoopbackEffect::setEffectNodes(const char** nodes, int count) {
  return ChangeNodes("setEffectNodes", nodes, count,
                     [this](const std::vector<std::string>& read) { nodes_ = read; });
}

int LoopbackEffect::addEffectNodes(const char** nodes, int count) {
  return ChangeNodes("addEffectNodes", nodes, count, [this](const std::vector<std::string>& read) {
    for (const std::string& node : read) {
      // Searching the growing list also drops repeats within one call: adding b, a, b to [a] gives
      // [a, b].
      if (std::find(nodes_.begin(), nodes_.end(), node) == nodes_.end())
        nodes_.push_back(node);
    }
  });
}

int LoopbackEffect::removeEffectNodes(const char** nodes, int count) {
  return ChangeNodes(
      "removeEffectNodes", nodes, count, [this](const std::vector<std::string>& read) {
        // std::remove shifts the kept names forward and erase cuts the tail, so every copy goes:
        // removing a from [a, b, a] leaves [b]. An absent name changes nothing and the call still
        // answers 0.
        for (const std::string& node : read)
          nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
      });
}

int LoopbackEffect::updateNode(const char* path, const char* key, float value) {
  Json::Value args = LogArgs(LogText(path), LogText(key), value);
  if (!path || !key)
    return Log("updateNode", args, -2);
  std::lock_guard<std::mutex> lock(mutex_);
  // The newline keeps path and key apart: "a" with "bc" and "ab" with "c" would otherwise share
  // one entry. A repeated pair overwrites its value, and the path need not be in nodes_.
  nodeValues_[std::string(path) + "\n" + key] = value;
  return Log("updateNode", args, 0);
}

int LoopbackEffect::setColorFilter(const char* resourcePath) {
  if (!resourcePath)
    return Log("setColorFilter", LogArgs(LogText(resourcePath)), -2);
  std::lock_guard<std::mutex> lock(mutex_);
  colorFilter_ = resourcePath;
  return Log("setColorFilter", LogArgs(LogText(resourcePath)), 0);
}

int LoopbackEffect::setColorFilterIntensity(float intensity) {
  std::lock_guard<std::mutex> lock(mutex_);
  colorFilterIntensity_ = intensity;
  return Log("setColorFilterIntensity", LogArgs(intensity), 0);
}

int LoopbackEffect::setCustomBackground(const char* first, const char* second) {
  Json::Value args = LogArgs(LogText(first), LogText(second));
  if (!first || !second)
    return Log("setCustomBackground", args, -2);
  std::lock_guard<std::mutex> lock(mutex_);
  background_[0] = first;
  background_[1] = second;
  return Log("setCustomBackground", args, 0);
}

int LoopbackEffect::startHandDetect(int algorithm, int intervalMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  handDetect_ = true;
  handAlgorithm_ = algorithm;
  handIntervalMs_ = intervalMs;
  return Log("startHandDetect", LogArgs(algorithm, intervalMs), 0);
}

int LoopbackEffect::stopHandDetect() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The algorithm and interval keep their last values; only the flag says whether detection is on.
  handDetect_ = false;
  return Log("stopHandDetect", LogArgs(), 0);
}

// ---- Stickers ----

int64_t LoopbackEffect::infoStickerAdd(const char* folder) {
  const int64_t handle = stickers_.Add(folder);
  Log("infoStickerAdd", LogArgs(LogText(folder)), static_cast<int>(handle));
  return handle;
}

int LoopbackEffect::infoStickerRemove(int64_t sticker) {
  return Log("infoStickerRemove", LogArgs(static_cast<Json::Int64>(sticker)),
             stickers_.Remove(sticker));
}

// The board's code becomes both the logged result and the return value. As an argument it is
// evaluated before Log runs, so the entry follows the change. The position, scale, order and
// rotation setters work alike.
int LoopbackEffect::infoStickerSetVisible(int64_t sticker, bool visible) {
  return Log("infoStickerSetVisible", LogArgs(static_cast<Json::Int64>(sticker), visible),
             stickers_.Change(sticker, [&](StickerBoard::Sticker* s) { s->visible = visible; }));
}

int LoopbackEffect::infoStickerGetBoundingBox(int64_t sticker,
                                              float* left,
                                              float* top,
                                              float* right,
                                              float* bottom) {
  return Log("infoStickerGetBoundingBox", LogArgs(static_cast<Json::Int64>(sticker)),
             stickers_.BoundingBox(sticker, left, top, right, bottom));
}

int LoopbackEffect::infoStickerSetPosition(int64_t sticker, float x, float y) {
  return Log("infoStickerSetPosition", LogArgs(static_cast<Json::Int64>(sticker), x, y),
             stickers_.Change(sticker, [&](StickerBoard::Sticker* s) {
               s->x = x;
               s->y = y;
             }));
}

int LoopbackEffect::infoStickerSetScale(int64_t sticker, float xScale, float yScale) {
  return Log("infoStickerSetScale", LogArgs(static_cast<Json::Int64>(sticker), xScale, yScale),
             stickers_.Change(sticker, [&](StickerBoard::Sticker* s) {
               s->xScale = xScale;
               s->yScale = yScale;
             }));
}

int LoopbackEffect::infoStickerSetZOrder(int64_t sticker, uint32_t zOrder) {
  return Log("infoStickerSetZOrder", LogArgs(static_cast<Json::Int64>(sticker), zOrder),
             stickers_.Change(sticker, [&](StickerBoard::Sticker* s) {
               // Stored signed, as infoStickerGetZOrder returns it: 4294967295 reads back as -1.
               s->zOrder = static_cast<int32_t>(zOrder);
             }));
}

int LoopbackEffect::infoStickerSetRotation(int64_t sticker, float angle) {
  return Log("infoStickerSetRotation", LogArgs(static_cast<Json::Int64>(sticker), angle),
             stickers_.Change(sticker, [&](StickerBoard::Sticker* s) { s->rotation = angle; }));
}

int LoopbackEffect::infoStickerGetPosition(int64_t sticker, float* x, float* y) {
  StickerBoard::Sticker s;
  // A null output is refused before the sticker is looked up, so -2 wins over whatever the lookup
  // would answer. Values are read into a local copy and written out only on 0, leaving the
  // caller's variables untouched on failure.
  int rc = (!x || !y) ? -2 : stickers_.Get(sticker, &s);
  if (rc == 0) {
    *x = s.x;
    *y = s.y;
  }
  return Log("infoStickerGetPosition", LogArgs(static_cast<Json::Int64>(sticker)), rc);
}

int LoopbackEffect::infoStickerGetScale(int64_t sticker, float* xScale, float* yScale) {
  StickerBoard::Sticker s;
  int rc = (!xScale || !yScale) ? -2 : stickers_.Get(sticker, &s);
  if (rc == 0) {
    *xScale = s.xScale;
    *yScale = s.yScale;
  }
  return Log("infoStickerGetScale", LogArgs(static_cast<Json::Int64>(sticker)), rc);
}

int LoopbackEffect::infoStickerGetZOrder(int64_t sticker, int32_t* zOrder) {
  StickerBoard::Sticker s;
  int rc = !zOrder ? -2 : stickers_.Get(sticker, &s);
  if (rc == 0)
    *zOrder = s.zOrder;
  // Like the other getters, this logs the handle and the code but not the value read.
  return Log("infoStickerGetZOrder", LogArgs(static_cast<Json::Int64>(sticker)), rc);
}

int LoopbackEffect::infoStickerGetRotation(int64_t sticker, float* angle) {
  StickerBoard::Sticker s;
  int rc = !angle ? -2 : stickers_.Get(sticker, &s);
  if (rc == 0)
    *angle = s.rotation;
  return Log("infoStickerGetRotation", LogArgs(static_cast<Json::Int64>(sticker)), rc);
}

}  // namespace vela
