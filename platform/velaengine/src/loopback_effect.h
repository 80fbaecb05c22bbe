// The engine's effect interface. No effect is rendered: the settings are kept and
// call-logged, the effect handles are real functions, the resource finder is kept until
// replaced or the engine goes, and the stickers live in a StickerBoard.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/velaengine/src/call_log.h"
#include "platform/velaengine/src/sticker_board.h"
#include "velartc/vela_effect.h"

namespace vela {

class LoopbackEffect final : public velartc::IVelaEffect {
 public:
  explicit LoopbackEffect(CallLog* log) : log_(log) {}
  ~LoopbackEffect() { ReleaseFinder(); }
  // Hands the resource finder back through its releaser (once); the engine's end.
  void ReleaseFinder();

  int effectEngineCall(int first, int second) override;
  int setResourceFinder(velartc::ResourceFinder finder,
                        velartc::ResourceFinderReleaser releaser) override;
  int getEffectHandles(void** first, void** second) override;
  int enableEffect(bool enabled) override;
  int setInitModulePath(const char* path) override;
  int setEffectNodes(const char** nodes, int count) override;
  int addEffectNodes(const char** nodes, int count) override;
  int removeEffectNodes(const char** nodes, int count) override;
  int updateNode(const char* path, const char* key, float value) override;
  int setColorFilter(const char* resourcePath) override;
  int setColorFilterIntensity(float intensity) override;
  int setCustomBackground(const char* first, const char* second) override;
  int startHandDetect(int algorithm, int intervalMs) override;
  int stopHandDetect() override;
  int64_t infoStickerAdd(const char* folder) override;
  int infoStickerRemove(int64_t sticker) override;
  int infoStickerSetVisible(int64_t sticker, bool visible) override;
  int infoStickerGetBoundingBox(int64_t sticker,
                                float* left,
                                float* top,
                                float* right,
                                float* bottom) override;
  int infoStickerSetPosition(int64_t sticker, float x, float y) override;
  int infoStickerGetPosition(int64_t sticker, float* x, float* y) override;
  int infoStickerSetScale(int64_t sticker, float xScale, float yScale) override;
  int infoStickerGetScale(int64_t sticker, float* xScale, float* yScale) override;
  int infoStickerSetZOrder(int64_t sticker, uint32_t zOrder) override;
  int infoStickerGetZOrder(int64_t sticker, int32_t* zOrder) override;
  int infoStickerSetRotation(int64_t sticker, float angle) override;
  int infoStickerGetRotation(int64_t sticker, float* angle) override;

 private:
  int Log(const char* op, Json::Value args, int result);
  // Reads the nodes and runs |change| on them under the lock; -2 for bad nodes.
  int ChangeNodes(const char* op,
                  const char** nodes,
                  int count,
                  const std::function<void(const std::vector<std::string>&)>& change);
  // Reads |count| texts; false for a negative count, or null texts.
  static bool ReadNodes(const char** nodes, int count, std::vector<std::string>* out);
  CallLog* const log_;
  std::mutex mutex_;
  velartc::ResourceFinder finder_ = nullptr;
  velartc::ResourceFinderReleaser finderReleaser_ = nullptr;
  int engineCall_[2] = {0, 0};
  bool enabled_ = false;
  std::string initModulePath_;
  std::vector<std::string> nodes_;
  std::map<std::string, float> nodeValues_;  // "path\nkey"
  std::string colorFilter_;
  float colorFilterIntensity_ = 1.f;
  std::string background_[2];
  bool handDetect_ = false;
  int handAlgorithm_ = 0;
  int handIntervalMs_ = 0;
  StickerBoard stickers_;
};

}  // namespace vela
