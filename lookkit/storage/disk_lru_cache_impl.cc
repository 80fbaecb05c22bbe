/*
 * Each call turns its key into a journal key where needed, asks get_diskLruCache for the open
 * journal cache, and works through that cache's own editors, snapshots and lock. Writes share one
 * path: take an editor, fill the dirty file of value 0, then commit, or abort through completeEdit
 * so that the key becomes free again. The current cache object is shared state, replaced when its
 * folder or journal is missing, so a caller must not keep it across operations. Clearing and
 * corruption both end in a deleted folder and a newly built cache.
 */
#include "lookkit/storage/disk_lru_cache_impl.h"

#include <regex>
#include <vector>

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/exceptions.h"

namespace lookhub::cache {

using disklrucache::DiskLruCache;
using tessel::foundation::DescribeError;
using tessel::foundation::Exception;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::io::file::TotalLengthOutputStream;
using tessel::foundation::logger::Logger;
using Holder = tessel::foundation::concurrent::lock::Lock::Holder;

namespace {

FileManager& Files() {
  return FileManager::getInstance();
}

}  // namespace

// Stores the settings without checking them. A size or value count below 1 shows up only at the
// first opening, which logs the error and yields no cache.
DiskLruCacheImpl::DiskLruCacheImpl(std::string directory,
                                   int32_t appVersion,
                                   int32_t valueCount,
                                   int64_t maxSize,
                                   std::shared_ptr<disklrucache::IAllowListKeyRule> allowListRule)
    : directory_(std::move(directory)),
      appVersion_(appVersion),
      valueCount_(valueCount),
      maxSize_(maxSize),
      allowListRule_(std::move(allowListRule)) {}

std::shared_ptr<DiskLruCache> DiskLruCacheImpl::get_diskLruCache() {
  Holder hold(lock_);
  std::shared_ptr<DiskLruCache> current = diskLruCache_.get();
  // Both are checked on disk at each call, because something outside this class may delete the
  // folder while the object in memory still looks usable.
  if (current && Files().exists(directory_) && Files().exists(current->get_journalFile()))
    return current;
  std::shared_ptr<DiskLruCache> opened;
  try {
    opened = open();
  } catch (const std::exception& error) {
    Logger::e(TAG, std::string("DiskLruCache.open fails, ex: ") + DescribeError(error));
  }
  // Stored even when opening failed: the null replaces the stale cache, and the next call tries to
  // open again.
  diskLruCache_.set(opened);
  return opened;
}

std::shared_ptr<DiskLruCache> DiskLruCacheImpl::open() {
  if (maxSize_ < 1)
    throw IllegalArgumentException("maxSize <= 0");
  if (valueCount_ < 1)
    throw IllegalArgumentException("valueCount <= 0");
  // The folder has to exist before any journal path is derived from it and before the cache is
  // constructed.
  if (!Files().exists(directory_))
    Files().mkdir(directory_);
  const tessel::foundation::io::file::FilePathComponent folder(directory_);
  auto journal = folder.byAppending(DiskLruCache::JOURNAL_FILE);
  auto backup = folder.byAppending(DiskLruCache::JOURNAL_FILE_BACKUP);
  // Compaction can stop between its two renames. With a journal present the backup is superseded
  // and goes; with only the backup left, it is the sole record of the entries and takes the
  // journal's place.
  if (Files().exists(backup)) {
    if (Files().exists(journal))
      Files().remove(backup);
    else
      DiskLruCache::renameTo(backup, journal, false);
  }
  auto cache = std::make_shared<DiskLruCache>(directory_, appVersion_, valueCount_, maxSize_,
                                              allowListRule_);
  if (Files().exists(cache->get_journalFile())) {
    try {
      // Replay fills the entry table, so it runs under the cache's lock. The holder's scope is the
      // try block, so the lock is already released when the handler below deletes the cache.
      Holder cacheLock(cache->lock);
      cache->readJournal();
      cache->processJournal();
      cache->set_initialized(true);
      return cache;
    } catch (const Exception& error) {
      Logger::e(DiskLruCache::TAG,
                "DiskLruCache " + directory_ + " is corrupt: " + error.what() + ", removing");
      // Deleting closes this object for good, which is why a second one is constructed below
      // instead of replaying into it again.
      cache->deleteCache();
      Files().remove(directory_);
    }
  }
  Files().mkdir(directory_);
  cache = std::make_shared<DiskLruCache>(directory_, appVersion_, valueCount_, maxSize_,
                                         allowListRule_);
  cache->rebuildJournal();
  cache->set_initialized(true);
  return cache;
}

// An illegal converted key raises here rather than giving false. Conversion keeps the length, so
// an empty key or one of 121 characters still fails the check.
bool DiskLruCacheImpl::has(const std::string& key) {
  std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
  if (!cache)
    return false;
  const std::string k = DiskLruCache::toDiskLruCacheKey(key);
  Holder hold(cache->lock);
  cache->checkNotClosed();
  if (!DiskLruCache::validateKey(k)) {
    throw IllegalArgumentException(std::string("keys must match regex ") +
                                   DiskLruCache::LEGAL_KEY_PATTERN + ": \"" + k + "\"");
  }
  std::optional<std::shared_ptr<DiskLruCache::Entry>> entry = cache->lruEntries.get(k);
  // A new entry is in the table but not readable until its first commit, so it counts as absent.
  if (!entry || !*entry || !(*entry)->readable)
    return false;
  try {
    // The answer is already known from the table; a journal that cannot take the READ record does
    // not change it.
    cache->appendReadRecord(k, true);
  } catch (const Exception&) {
  }
  return true;
}

std::shared_ptr<FileInputStream> DiskLruCacheImpl::queryToStream(const std::string& key) {
  try {
    std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
    if (!cache)
      return nullptr;
    std::shared_ptr<DiskLruCache::Snapshot> snapshot =
        cache->get(DiskLruCache::toDiskLruCacheKey(key));
    if (!snapshot)
      return nullptr;
    // Value 0 holds the whole content. The shared pointer keeps the stream object alive after the
    // snapshot is released.
    return snapshot->inputStreams.at(0);
  } catch (const Exception& error) {
    Logger::e(TAG, "get key:" + key + " exception", &error);
    return nullptr;
  }
}

std::optional<std::string> DiskLruCacheImpl::queryToValue(const std::string& key) {
  std::shared_ptr<FileInputStream> stream = queryToStream(key);
  if (!stream)
    return std::nullopt;
  return Files().inputStreamToString(*stream);
}

int64_t DiskLruCacheImpl::saveWith(const std::string& key,
                                   bool streamForm,
                                   const std::function<void(TotalLengthOutputStream&)>& write) {
  std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
  if (!cache)
    return 0;
  std::shared_ptr<DiskLruCache::Editor> editor;
  std::shared_ptr<TotalLengthOutputStream> output;
  // Becomes true once `write` has returned, which by its contract means the output is closed; the
  // handler then skips a second close.
  bool closed = false;
  try {
    editor = cache->edit(DiskLruCache::toDiskLruCacheKey(key));
    if (!editor)
      return 0;
    output = std::make_shared<TotalLengthOutputStream>(editor->newOutputStream(0));
    write(*output);
    closed = true;
    editor->commit();
    // An empty value also gives 0, so a zero result alone does not prove that the save failed.
    return output->get_totalLength();
  } catch (const Exception& error) {
    if (streamForm)
      Logger::e(TAG, "save key:" + key + " exception", &error);
    else
      Logger::e(TAG, std::string("save :") + DescribeError(error));
    if (output && !closed) {
      try {
        output->close();
      } catch (const Exception&) {
      }
    }
    // Without this abort the entry would keep its current editor and later edits of the key would
    // be refused. A committed edit is left alone, since its value is already published.
    if (editor && !editor->committed()) {
      try {
        cache->completeEdit(*editor, false);
      } catch (const Exception& abortError) {
        Logger::e(TAG, std::string("abort :") + DescribeError(abortError));
      }
    }
    return 0;
  }
}

int64_t DiskLruCacheImpl::save(const std::string& key, const std::string& value) {
  return saveWith(key, false, [&](TotalLengthOutputStream& output) {
    const tessel::foundation::io::file::Bytes bytes(value.begin(), value.end());
    output.write(bytes, 0, static_cast<int32_t>(bytes.size()));
    output.flush();
    output.close();
  });
}

int64_t DiskLruCacheImpl::save(const std::string& key, FileInputStream& stream) {
  return saveWith(key, true, [&](TotalLengthOutputStream& output) {
    // Nothing closes the output here: saveWith takes a normal return as closed, so this relies on
    // copyStream doing it.
    util::FileUtils::copyStream(stream, output, 0, nullptr);
  });
}

bool DiskLruCacheImpl::remove(const std::string& key) {
  try {
    std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
    if (!cache)
      return false;
    return cache->remove(DiskLruCache::toDiskLruCacheKey(key));
  } catch (const Exception& error) {
    Logger::e(TAG, "remove key:" + key + " exception", &error);
    return false;
  }
}

void DiskLruCacheImpl::removePattern(const std::optional<std::string>& pattern) {
  if (!pattern)
    return;
  std::string text = *pattern;
  for (char& c : text) {
    // Keys had their backslashes turned into '_' when stored, so the pattern gets the same change:
    // `a\b` becomes `a_b`. Regex escapes are therefore unavailable; `\d+` turns into `_d+`.
    if (c == '\\')
      c = '_';
  }
  std::regex expression;
  try {
    expression = std::regex(text, std::regex::ECMAScript);
  } catch (const std::regex_error& error) {
    // A panel name is inserted raw into its patterns; one that is no valid expression
    // matches nothing, instead of failing the caller's whole cache clearing.
    Logger::e(TAG, "removePattern: invalid pattern " + *pattern + ": " + error.what());
    return;
  }
  std::shared_ptr<DiskLruCache> cache = get_diskLruCache();
  if (!cache)
    return;
  // The keys come as a separate vector, so removing entries does not disturb the loop. The whole
  // key must match: `a_.*` takes `a_1` but not `ba_1`. Converting a legal key again in remove
  // leaves it unchanged.
  for (const std::string& key : cache->get_lruEntryKeys()) {
    if (std::regex_match(key, expression))
      remove(key);
  }
}

void DiskLruCacheImpl::clear() {
  try {
    if (std::shared_ptr<DiskLruCache> cache = get_diskLruCache()) {
      cache->deleteCache();
      Files().remove(directory_);
    }
    // Reopens at once, so an empty cache with a new journal exists when clear returns.
    get_diskLruCache();
  } catch (const Exception& error) {
    Logger::e(TAG, "clear: exception", &error);
  }
}

std::pair<std::optional<std::string>, bool> DiskLruCacheImpl::writeInputStreamToDisk(
    const std::string& key,
    FileInputStream& stream,
    const std::optional<std::string>& expectedMd5,
    int64_t totalLength,
    const util::FileUtils::Progress& progress) {
  std::shared_ptr<DiskLruCache> cache;
  std::shared_ptr<DiskLruCache::Editor> editor;
  std::shared_ptr<TotalLengthOutputStream> output;
  bool closed = false;
  try {
    cache = get_diskLruCache();
    if (cache)
      editor = cache->edit(key);
    // An unopened cache and a key under edit both end here, with the same exception.
    if (!editor) {
      const std::string message = "editor in currently editing!, key: " + key;
      Logger::e(TAG, message);
      throw exception::CurrentEditingException(message);
    }
    output = std::make_shared<TotalLengthOutputStream>(editor->newOutputStream(0));
    const std::string actual =
        util::FileUtils::copyStreamAndGetMd5(stream, *output, totalLength, progress);
    closed = true;
    // The service sends lower-case hex; anything else is a mismatch.
    if (!expectedMd5 || *expectedMd5 != actual) {
      const std::string message = "write: " + key +
                                  " md5 not match! expected md: " + expectedMd5.value_or("null") +
                                  ", actual md5: " + actual;
      Logger::e(TAG, message);
      throw exception::MD5Exception(message);
    }
    // Reached only after the digest matched. Until then the bytes lie in the dirty file, so a
    // mismatch leaves an earlier value readable.
    editor->commit();
    return {directory_ + "/" + key, true};
  } catch (const Exception& error) {
    Logger::e(TAG, "write: " + key + " ioException", &error);
    if (editor && !editor->committed()) {
      try {
        cache->completeEdit(*editor, false);
      } catch (const Exception&) {
      }
    }
    if (output && !closed) {
      try {
        output->close();
      } catch (const Exception&) {
      }
    }
    // Rethrows the original object, so the caller can still tell a digest mismatch from a busy key
    // or an I/O failure.
    throw;
  }
}

}  // namespace lookhub::cache
