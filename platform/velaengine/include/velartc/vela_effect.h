// The camera-effect sub-interface of the engine: effect nodes, colour filters, custom
// backgrounds, hand detection and info stickers. Every operation answers an int
// (negative = failure). Sticker handles are issued below 2^32; -1 means no sticker.
// A sticker's position and bounding box are in frame units (0..1 from the top left).
#pragma once

#include <cstdint>

namespace velartc {

// Finds an effect resource (directory, name) and answers its path, released by the
// releaser given with it.
using ResourceFinder = char* (*)(void* handle, const char* dir, const char* name);
using ResourceFinderReleaser = void (*)(void* finder);

// The two effect handles getEffectHandles gives, in this order, for the effect platform's
// model resolution. The requirements peeker maps |count| requirement texts to model names:
// it stores a new array of new texts in *names and their number in *nameCount, and answers
// 0 (negative on bad arguments). The texts it receives are read during the call only.
using EffectRequirementsPeeker = int (*)(const char** requirements,
                                         int count,
                                         char*** names,
                                         int* nameCount);
// Frees what the peeker stored: every text of |names| and the array itself.
using EffectPeekResultReleaser = void (*)(char** names, int count);

class IVelaEffect {
 public:
  virtual int effectEngineCall(int first, int second) = 0;
  virtual int setResourceFinder(ResourceFinder finder, ResourceFinderReleaser releaser) = 0;
  // *first = the EffectRequirementsPeeker, *second = the EffectPeekResultReleaser.
  virtual int getEffectHandles(void** first, void** second) = 0;
  virtual int enableEffect(bool enabled) = 0;
  virtual int setInitModulePath(const char* path) = 0;
  virtual int setEffectNodes(const char** nodes, int count) = 0;
  virtual int addEffectNodes(const char** nodes, int count) = 0;
  virtual int removeEffectNodes(const char** nodes, int count) = 0;
  virtual int updateNode(const char* path, const char* key, float value) = 0;
  virtual int setColorFilter(const char* resourcePath) = 0;
  virtual int setColorFilterIntensity(float intensity) = 0;
  virtual int setCustomBackground(const char* first, const char* second) = 0;
  virtual int startHandDetect(int algorithm, int intervalMs) = 0;
  virtual int stopHandDetect() = 0;
  virtual int64_t infoStickerAdd(const char* folder) = 0;
  virtual int infoStickerRemove(int64_t sticker) = 0;
  virtual int infoStickerSetVisible(int64_t sticker, bool visible) = 0;
  virtual int infoStickerGetBoundingBox(int64_t sticker,
                                        float* left,
                                        float* top,
                                        float* right,
                                        float* bottom) = 0;
  virtual int infoStickerSetPosition(int64_t sticker, float x, float y) = 0;
  virtual int infoStickerGetPosition(int64_t sticker, float* x, float* y) = 0;
  virtual int infoStickerSetScale(int64_t sticker, float xScale, float yScale) = 0;
  virtual int infoStickerGetScale(int64_t sticker, float* xScale, float* yScale) = 0;
  virtual int infoStickerSetZOrder(int64_t sticker, uint32_t zOrder) = 0;
  virtual int infoStickerGetZOrder(int64_t sticker, int32_t* zOrder) = 0;
  virtual int infoStickerSetRotation(int64_t sticker, float angle) = 0;
  virtual int infoStickerGetRotation(int64_t sticker, float* angle) = 0;

 protected:
  ~IVelaEffect() {}
};

}  // namespace velartc
