// The info stickers of one engine: numbered 1, 2, ... (below 2^32), each with a position,
// scale, z order, rotation and visibility in frame units. Its bounding box is a
// 0.2 x 0.2 square around the position, scaled. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace vela {

class StickerBoard {
 public:
  struct Sticker {
    std::string folder;
    float x = 0.5f;
    float y = 0.5f;
    float xScale = 1.f;
    float yScale = 1.f;
    int32_t zOrder = 0;
    float rotation = 0.f;
    bool visible = true;
  };

  // The new sticker's handle; -1 for an empty or missing folder.
  int64_t Add(const char* folder);
  // 0, or -2 for an unknown handle (or null outputs) in all of the below.
  int Remove(int64_t handle);
  // Runs |change| on the sticker.
  template <typename F>
  int Change(int64_t handle, F change) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = stickers_.find(handle);
    if (it == stickers_.end())
      return -2;
    change(&it->second);
    return 0;
  }
  // A copy of the sticker in *out.
  int Get(int64_t handle, Sticker* out);
  int BoundingBox(int64_t handle, float* left, float* top, float* right, float* bottom);

 private:
  std::mutex mutex_;
  std::map<int64_t, Sticker> stickers_;
  int64_t next_ = 1;
};

}  // namespace vela
