/*
 * Keeps the set of contexts showing each stream and reports when that set stops or starts being
 * empty: Add on the first viewer, Remove and RemoveContext on the last one leaving. An entry
 * exists only while it has a viewer, so a stream that ends and begins again gets a new number. The
 * mutex covers a lookup together with its change.
 */
#include "renderer/video_streams.h"

#include "common/link/video_frames.h"

namespace cefshim {

bool VideoStreams::Add(int32_t context_id, const Key& key, bool* accepted) {
  *accepted = false;
  if (key.first.empty() || key.second.empty() || key.first.size() > kMaxVideoNameLength ||
      key.second.size() > kMaxVideoNameLength)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = streams_.find(key);
  // A repeat is accepted but is no first showing. It is checked before the limit, so a context
  // with 16 streams may ask again for one of them.
  if (it != streams_.end() && it->second.contexts.count(context_id)) {
    *accepted = true;
    return false;
  }
  size_t shown = 0;
  for (const auto& entry : streams_)
    shown += entry.second.contexts.count(context_id);
  if (shown >= kMaxStreamsPerContext)
    return false;
  *accepted = true;
  if (it == streams_.end()) {
    it = streams_.emplace(key, Stream()).first;
    it->second.id = next_id_++;
  }
  it->second.contexts.insert(context_id);
  return it->second.contexts.size() == 1;
}

bool VideoStreams::Remove(int32_t context_id, const Key& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = streams_.find(key);
  if (it == streams_.end() || !it->second.contexts.erase(context_id))
    return false;
  if (!it->second.contexts.empty())
    return false;
  streams_.erase(it);
  return true;
}

std::vector<VideoStreams::Key> VideoStreams::RemoveContext(int32_t context_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Key> ended;
  for (auto it = streams_.begin(); it != streams_.end();) {
    // Only streams this context was the last to show are reported.
    if (it->second.contexts.erase(context_id) && it->second.contexts.empty()) {
      ended.push_back(it->first);
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

std::vector<int32_t> VideoStreams::Viewers(const Key& key, uint32_t* stream_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = streams_.find(key);
  if (it == streams_.end())
    return {};
  *stream_id = it->second.id;
  return std::vector<int32_t>(it->second.contexts.begin(), it->second.contexts.end());
}

}  // namespace cefshim
