// ICache: the cache interface of the effect platform. Tasks and repositories keep text
// values (list responses, version records, update tags) and byte streams in it under
// free-form keys; the effect and model stores implement it on the journal disk cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/foundation/io/streams.h"
#include "lookkit/runtime/object.h"

namespace lookhub::cache {

// An object so that the function table can hand a cache across.
class ICache : public core::Object {
 public:
  virtual ~ICache() = default;
  virtual bool has(const std::string& key) = 0;
  // Removes every entry whose stored key matches the regular expression as a whole; a
  // pattern that is no valid expression matches nothing (and is logged).
  virtual void removePattern(const std::optional<std::string>& pattern) = 0;
  virtual bool remove(const std::string& key) = 0;
  virtual void clear() = 0;
  // The bytes written; 0 when nothing was written.
  virtual int64_t save(const std::string& key, const std::string& value) = 0;
  virtual std::shared_ptr<tessel::foundation::io::file::FileInputStream> queryToStream(
      const std::string& key) = 0;
  virtual std::optional<std::string> queryToValue(const std::string& key) = 0;
  virtual int64_t save(const std::string& key,
                       tessel::foundation::io::file::FileInputStream& stream) = 0;
};

}  // namespace lookhub::cache
