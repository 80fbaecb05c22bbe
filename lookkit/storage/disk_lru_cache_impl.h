// DiskLruCacheImpl: the key-value cache over one journal disk cache. Caller keys are
// mapped to legal journal keys; each entry has one value file named by its key. The
// journal cache is opened on first use and opened afresh (empty) whenever its folder or
// journal has gone. Failures are logged and turned into neutral results (false, none, 0),
// except in the MD5-verified write, which throws them to its caller.
//
// Threads: any thread. `lock` serialises opening; every other step relies on the journal
// cache's own lock, so no lock of this class is held while bytes are copied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "lookkit/foundation/concurrent/lock.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/storage/cache.h"
#include "lookkit/storage/disk_lru_cache.h"
#include "lookkit/storage/util/file_utils.h"

namespace lookhub::cache {

class DiskLruCacheImpl : public ICache {
 public:
  static constexpr const char* TAG = "DiskLruCacheImpl";

  DiskLruCacheImpl(std::string directory,
                   int32_t appVersion,
                   int32_t valueCount,
                   int64_t maxSize,
                   std::shared_ptr<disklrucache::IAllowListKeyRule> allowListRule = nullptr);

  // The open journal cache, opened or re-opened first when needed; none when it cannot be.
  std::shared_ptr<disklrucache::DiskLruCache> get_diskLruCache();

  bool has(const std::string& key) override;
  void removePattern(const std::optional<std::string>& pattern) override;
  bool remove(const std::string& key) override;
  void clear() override;
  int64_t save(const std::string& key, const std::string& value) override;
  std::shared_ptr<tessel::foundation::io::file::FileInputStream> queryToStream(
      const std::string& key) override;
  std::optional<std::string> queryToValue(const std::string& key) override;
  int64_t save(const std::string& key,
               tessel::foundation::io::file::FileInputStream& stream) override;

  // Writes the stream as the value of `key` (a legal journal key, used as given) and
  // commits only when the bytes' MD5, in lower-case hex, equals `expectedMd5` exactly.
  // Returns the value file's path and true; throws CurrentEditingException, MD5Exception
  // or the failure met on the way.
  std::pair<std::optional<std::string>, bool> writeInputStreamToDisk(
      const std::string& key,
      tessel::foundation::io::file::FileInputStream& stream,
      const std::optional<std::string>& expectedMd5,
      int64_t totalLength,
      const util::FileUtils::Progress& progress);

  const std::string& get_directory() const { return directory_; }

 private:
  std::shared_ptr<disklrucache::DiskLruCache> open();
  // Writes through an editor of the converted key: `write` fills the output and closes it.
  int64_t saveWith(
      const std::string& key,
      bool streamForm,
      const std::function<void(tessel::foundation::io::file::TotalLengthOutputStream&)>& write);

  const std::string directory_;
  const int32_t appVersion_;
  const int32_t valueCount_;
  const int64_t maxSize_;
  const std::shared_ptr<disklrucache::IAllowListKeyRule> allowListRule_;
  tessel::foundation::concurrent::SharedReference<std::shared_ptr<disklrucache::DiskLruCache>>
      diskLruCache_;
  tessel::foundation::concurrent::lock::Lock lock_;
};

}  // namespace lookhub::cache
