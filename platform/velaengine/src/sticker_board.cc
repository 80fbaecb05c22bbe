/*
 * Keeps the stickers in a map keyed by handle, with one mutex guarding the map and the handle
 * counter. Callers receive copies through Get, so nothing they hold points into the map.
 * BoundingBox takes such a copy too and does its arithmetic outside the lock.
 */
#include "platform/velaengine/src/sticker_board.h"

#include <sys/stat.h>

namespace vela {
namespace {

constexpr int64_t kLastHandle = 0xffffffffll;
constexpr float kHalfSide = 0.1f;  // of the unscaled 0.2 x 0.2 box

}  // namespace

int64_t StickerBoard::Add(const char* folder) {
  struct stat st;
  if (!folder || !*folder || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
    return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  // Handles are not reused: after 4294967295 has been given out, adding fails even if stickers
  // were removed.
  if (next_ > kLastHandle)
    return -1;
  Sticker sticker;
  sticker.folder = folder;
  const int64_t handle = next_++;
  stickers_[handle] = sticker;
  return handle;
}

int StickerBoard::Remove(int64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return stickers_.erase(handle) ? 0 : -2;
}

int StickerBoard::Get(int64_t handle, Sticker* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = stickers_.find(handle);
  if (it == stickers_.end())
    return -2;
  *out = it->second;
  return 0;
}

int StickerBoard::BoundingBox(int64_t handle,
                              float* left,
                              float* top,
                              float* right,
                              float* bottom) {
  Sticker s;
  // Get locks the non-recursive mutex itself, so it must not be held here.
  if (!left || !top || !right || !bottom || Get(handle, &s) != 0)
    return -2;
  *left = s.x - kHalfSide * s.xScale;
  *top = s.y - kHalfSide * s.yScale;
  *right = s.x + kHalfSide * s.xScale;
  *bottom = s.y + kHalfSide * s.yScale;
  return 0;
}

}  // namespace vela
