// Which of pagehost's script contexts show which video streams (owner, name). Pages ask for
// a stream over their push connection; the browser process hears when the first context
// starts showing a stream and when the last one stops, and sends frames only while one
// does. Thread-safe: contexts come and go on the renderer thread, frames are looked up on
// the link's reading thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cefshim {

class VideoStreams {
 public:
  using Key = std::pair<std::string, std::string>;  // owner, name

  // A context may show this many streams at once.
  static constexpr size_t kMaxStreamsPerContext = 16;

  // |context_id| shows (owner, name). Answers true when it is the first context to do so;
  // |accepted| is false when the names are unusable or the context shows too many streams.
  bool Add(int32_t context_id, const Key& key, bool* accepted);
  // |context_id| no longer shows it; true when no context shows it any more.
  bool Remove(int32_t context_id, const Key& key);
  // The context is gone: the streams nobody shows any more.
  std::vector<Key> RemoveContext(int32_t context_id);

  // The contexts showing (owner, name) and the stream's number (the same while any context
  // shows it); empty when none.
  std::vector<int32_t> Viewers(const Key& key, uint32_t* stream_id) const;

 private:
  struct Stream {
    uint32_t id = 0;
    std::set<int32_t> contexts;
  };
  mutable std::mutex mutex_;
  std::map<Key, Stream> streams_;
  uint32_t next_id_ = 1;
};

}  // namespace cefshim
