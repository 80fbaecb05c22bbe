// DiskLruCache's operations (the journal they append to is in disk_lru_cache_journal.cc):
// reading, editing, committing and removing entries, adopting values already in place,
// trimming to the size limit and the cleanup task that does it.
#include "lookkit/storage/disk_lru_cache.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_sync.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/storage/disk_lru_cache_files.h"
#include "lookkit/storage/edit_streams.h"

namespace lookhub::cache::disklrucache {

using tessel::foundation::Exception;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::IllegalStateException;
using tessel::foundation::NullPointerException;
using tessel::foundation::io::file::IOException;
using tessel::foundation::logger::Logger;
using Holder = tessel::foundation::concurrent::lock::Lock::Holder;

namespace {

std::optional<FilePathComponent> Join(const std::string& directory, const std::string& name) {
  return FilePathComponent(directory).byAppending(name);
}

}  // namespace

// Whether the cleanup task may still run, and whether it runs now: the task holds the cache
// by plain pointer, so that releasing the cache never leaves a cleanup running on its
// files; the destructor cancels pending runs and waits for a running one.
struct DiskLruCache::CleanupState {
  std::mutex mutex;
  std::condition_variable idle;
  bool cancelled = false;
  bool running = false;
  std::thread::id runner;
};

// --- Entry -------------------------------------------------------------------------------

DiskLruCache::Entry::Entry(DiskLruCache& cache, std::string k)
    : key(std::move(k)),
      lengths(static_cast<size_t>(cache.valueCount), 0),
      directory_(cache.sharedDirectory_) {}

std::optional<FilePathComponent> DiskLruCache::Entry::getCleanFile(int32_t index) const {
  return Join(*directory_, index == 0 ? key : key + "." + std::to_string(index));
}

std::optional<FilePathComponent> DiskLruCache::Entry::getDirtyFile(int32_t index) const {
  return Join(*directory_, (index == 0 ? key : key + "." + std::to_string(index)) + ".tmp");
}

std::string DiskLruCache::Entry::getLengths() const {
  std::string text;
  for (int64_t length : lengths)
    text += " " + std::to_string(length);
  return text;
}

// --- Editor ------------------------------------------------------------------------------

DiskLruCache::Editor::Editor(const std::shared_ptr<DiskLruCache>& cache,
                             std::shared_ptr<Entry> entry)
    : cache_(cache), entry_(std::move(entry)), written_(entry_->lengths.size(), false) {}

std::shared_ptr<DiskLruCache> DiskLruCache::Editor::cache() const {
  std::shared_ptr<DiskLruCache> cache = cache_.lock();
  if (!cache)
    throw IllegalStateException("cache is closed");
  return cache;
}

bool DiskLruCache::Editor::written(int32_t index) const {
  return written_.at(static_cast<size_t>(index));
}

std::shared_ptr<FileOutputStream> DiskLruCache::Editor::newOutputStream(int32_t index) {
  std::shared_ptr<DiskLruCache> owner = cache();
  if (index < 0 || index >= owner->valueCount) {
    throw IllegalArgumentException("Expected index " + std::to_string(index) + " to " +
                                   "be greater than 0 and less than the maximum value count " +
                                   "of " + std::to_string(owner->valueCount));
  }
  Holder hold(owner->lock);
  if (entry_->currentEditor.get() != this)
    throw IllegalStateException("Check failed.");
  if (!entry_->readable)
    written_[static_cast<size_t>(index)] = true;
  std::optional<FilePathComponent> dirty = entry_->getDirtyFile(index);
  std::shared_ptr<FileOutputStream> out = Files().openFileOutputStream(dirty, false);
  if (!out) {
    // The folder may have been removed under the cache: make it and try once more.
    Files().mkdir(owner->directory);
    dirty = entry_->getDirtyFile(index);
    out = Files().openFileOutputStream(dirty, false);
    if (!out)
      return std::make_shared<EmptyFileOutputStream>();
  }
  std::weak_ptr<Editor> self = weak_from_this();
  return std::make_shared<FaultHidingOutputStream>(out, [self] {
    if (std::shared_ptr<Editor> editor = self.lock())
      editor->hasErrors_.set(true);
  });
}

void DiskLruCache::Editor::commit() {
  std::shared_ptr<DiskLruCache> owner = cache();
  if (hasErrors_.get()) {
    owner->completeEdit(*this, false);
    owner->remove(entry_->key);
  } else {
    owner->completeEdit(*this, true);
  }
  committed_.set(true);
}

// --- Snapshot ----------------------------------------------------------------------------

DiskLruCache::Snapshot::Snapshot(std::string k,
                                 int64_t sequence,
                                 std::vector<std::optional<FilePathComponent>> files,
                                 std::vector<std::shared_ptr<FileInputStream>> streams,
                                 std::vector<int64_t> lens)
    : key(std::move(k)),
      sequenceNumber(sequence),
      cleanFiles(std::move(files)),
      inputStreams(std::move(streams)),
      lengths(std::move(lens)) {}

void DiskLruCache::Snapshot::close() {
  for (const auto& stream : inputStreams) {
    if (stream)
      stream->close();
  }
}

// --- DiskLruCache ------------------------------------------------------------------------

DiskLruCache::DiskLruCache(std::string dir,
                           int32_t version,
                           int32_t values,
                           int64_t limit,
                           std::shared_ptr<IAllowListKeyRule> rule)
    : directory(std::move(dir)),
      appVersion(version),
      valueCount(values),
      maxSize(limit),
      allowListKeyRule(std::move(rule)),
      journalFile(Join(directory, JOURNAL_FILE)),
      journalTmpFile(Join(directory, JOURNAL_FILE_TEMP)),
      journalBackupFile(Join(directory, JOURNAL_FILE_BACKUP)),
      cleanup_(std::make_shared<CleanupState>()),
      sharedDirectory_(std::make_shared<const std::string>(directory)) {
  if (!journalFile || !journalTmpFile || !journalBackupFile)
    throw NullPointerException("cache folder does not exist: " + directory);
}

DiskLruCache::~DiskLruCache() {
  cancelCleanup();
  executor.shutdown();
  // Entries and their editors point at each other; let go of both.
  for (auto& [key, entry] : lruEntries.toVector())
    entry->currentEditor.reset();
  if (journalWriter) {
    try {
      journalWriter->close();
    } catch (const Exception&) {
    }
  }
}

void DiskLruCache::checkNotClosed() const {
  if (closed.get())
    throw IllegalStateException("cache is closed");
}

bool DiskLruCache::validateKey(const std::string& key) {
  if (key.empty() || key.size() > 120)
    return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  }
  return true;
}

std::string DiskLruCache::toDiskLruCacheKey(const std::string& key) {
  std::string out = key;
  for (char& c : out) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      c = '_';
  }
  return out;
}

void DiskLruCache::validateKeyOrThrow(const std::string& key) const {
  if (!validateKey(key)) {
    throw IllegalArgumentException(std::string("keys must match regex ") + LEGAL_KEY_PATTERN +
                                   ": \"" + key + "\"");
  }
}

void DiskLruCache::checkNotClosedAndKey(const std::string& key) {
  initialize();
  checkNotClosed();
  validateKeyOrThrow(key);
}

void DiskLruCache::scheduleCleanup() {
  std::shared_ptr<CleanupState> state = cleanup_;
  DiskLruCache* cache = this;
  executor.execute(std::function<void()>([state, cache] {
    {
      std::lock_guard<std::mutex> hold(state->mutex);
      if (state->cancelled)
        return;
      state->running = true;
      state->runner = std::this_thread::get_id();
    }
    try {
      cache->runCleanup();
    } catch (const Exception& error) {
      Logger::e(TAG, std::string("cleanup failed: ") + error.what());
    }
    std::lock_guard<std::mutex> hold(state->mutex);
    state->running = false;
    state->idle.notify_all();
  }));
}

void DiskLruCache::cancelCleanup() {
  std::unique_lock<std::mutex> hold(cleanup_->mutex);
  cleanup_->cancelled = true;
  // The cleanup's own thread cannot wait for itself; it is past its last use of the cache
  // when it gets here from the task.
  if (cleanup_->runner == std::this_thread::get_id())
    return;
  cleanup_->idle.wait(hold, [this] { return !cleanup_->running; });
}

void DiskLruCache::runCleanup() {
  Holder hold(lock);
  if (!initialized.get() || closed.get())
    return;
  trimToSize();
  if (journalRebuildRequired()) {
    rebuildJournal();
    redundantOperationCount.set(0);
  }
}

bool DiskLruCache::hasOrderedMetadataLog() {
  if (!orderedMetadataLog_)
    orderedMetadataLog_ = tessel::foundation::io::file::hasOrderedMetadataLog(directory);
  return *orderedMetadataLog_;
}

// --- Operations --------------------------------------------------------------------------

std::shared_ptr<DiskLruCache::Snapshot> DiskLruCache::get(const std::optional<std::string>& key) {
  if (!key)
    return nullptr;
  Holder hold(lock);
  checkNotClosedAndKey(*key);
  std::shared_ptr<Entry> entry = lruEntries.get(*key).value_or(nullptr);
  if (!entry || !entry->readable)
    return nullptr;
  std::vector<std::optional<FilePathComponent>> files(static_cast<size_t>(valueCount));
  std::vector<std::shared_ptr<FileInputStream>> streams(static_cast<size_t>(valueCount));
  try {
    for (int32_t i = 0; i < valueCount; ++i) {
      files[i] = entry->getCleanFile(i);
      if (files[i])
        streams[i] = Files().openFileInputStream(files[i]);
    }
  } catch (const Exception&) {
    for (auto& stream : streams) {
      if (stream)
        stream->close();
    }
    return nullptr;
  }
  appendReadRecord(*key, false);
  return std::make_shared<Snapshot>(entry->key, entry->sequenceNumber, std::move(files),
                                    std::move(streams), entry->lengths);
}

void DiskLruCache::appendReadRecord(const std::string& key, bool flush) {
  redundantOperationCount.set(redundantOperationCount.get() + 1);
  writeJournalLine(std::string(READ) + " " + key);
  if (flush)
    flushJournal();
  if (journalRebuildRequired())
    scheduleCleanup();
}

std::shared_ptr<DiskLruCache::Editor> DiskLruCache::edit(const std::optional<std::string>& key) {
  if (!key)
    return nullptr;
  Holder hold(lock);
  checkNotClosedAndKey(*key);
  std::shared_ptr<Entry> entry = lruEntries.get(*key).value_or(nullptr);
  if (entry && entry->currentEditor) {
    Logger::d(TAG, "key: " + *key + " is now in editing, return null!");
    return nullptr;
  }
  if (!entry) {
    entry = std::make_shared<Entry>(*this, *key);
    lruEntries.put(*key, entry);
  }
  auto editor = std::make_shared<Editor>(shared_from_this(), entry);
  entry->currentEditor = editor;
  try {
    writeJournalLine(std::string(DIRTY) + " " + *key);
    flushJournal();
  } catch (const Exception&) {
    // No DIRTY record, no edit: the key stays free for a later one, and a new entry goes.
    entry->currentEditor.reset();
    if (!entry->readable)
      lruEntries.remove(*key);
    throw;
  }
  return editor;
}

void DiskLruCache::completeEdit(Editor& editor, bool success) {
  std::shared_ptr<Entry> entry = editor.entry_;
  bool oneLogSync = false;
  {
    Holder hold(lock);
    // An edit whose commit failed has already been ended; aborting it changes nothing.
    if (editor.finished_)
      return;
    if (entry->currentEditor.get() != &editor)
      throw IllegalStateException();
    if (success && !entry->readable) {
      for (int32_t i = 0; i < valueCount; ++i) {
        if (!editor.written_[static_cast<size_t>(i)]) {
          abortEdit(editor);
          throw IllegalStateException("Newly created entry didn't create value for index " +
                                      std::to_string(i));
        }
        std::optional<FilePathComponent> dirty = entry->getDirtyFile(i);
        if (dirty && !Files().exists(dirty)) {
          abortEdit(editor);
          return;
        }
      }
    }
    if (!success) {
      abortEdit(editor);
      return;
    }
    oneLogSync = hasOrderedMetadataLog();
  }
  publishEdit(editor, oneLogSync);
}

void DiskLruCache::abortEdit(Editor& editor) {
  Holder hold(lock);
  std::shared_ptr<Entry> entry = editor.entry_;
  for (int32_t i = 0; i < valueCount; ++i)
    Files().remove(entry->getDirtyFile(i));
  redundantOperationCount.set(redundantOperationCount.get() + 1);
  endEdit(editor);
  if (entry->readable) {
    writeJournalLine(std::string(CLEAN) + " " + entry->key + entry->getLengths());
  } else {
    lruEntries.remove(entry->key);
    writeJournalLine(std::string(REMOVE) + " " + entry->key);
  }
  flushJournal();
  if (size.get() > maxSize.get() || journalRebuildRequired())
    scheduleCleanup();
}

void DiskLruCache::endEdit(Editor& editor) {
  editor.finished_ = true;
  if (editor.entry_->currentEditor.get() == &editor)
    editor.entry_->currentEditor.reset();
}

void DiskLruCache::checkStillEditing(Editor& editor) const {
  if (closed.get() || editor.entry_->currentEditor.get() != &editor)
    throw IllegalStateException("cache is closed");
}

void DiskLruCache::discardFailedEdit(Editor& editor) {
  std::shared_ptr<Entry> entry = editor.entry_;
  for (int32_t i = 0; i < valueCount; ++i)
    Files().remove(entry->getDirtyFile(i));
  endEdit(editor);
  // A readable entry keeps its value: its DIRTY record without a CLEAN is replayed as
  // exactly that. A new entry is dropped, as its DIRTY record alone would drop it.
  if (!entry->readable) {
    lruEntries.remove(entry->key);
    redundantOperationCount.set(redundantOperationCount.get() + 1);
    writeJournalLine(std::string(REMOVE) + " " + entry->key);
    flushJournal();
  }
}

void DiskLruCache::publishEdit(Editor& editor, bool oneLogSync) {
  namespace io = tessel::foundation::io::file;
  std::shared_ptr<Entry> entry = editor.entry_;
  // The syncs run without the lock, so that other keys are read and edited meanwhile; the
  // dirty files are this edit's alone while it is the entry's editor.
  //
  // A published value must be on the disk, under its clean name, before its CLEAN record
  // is: otherwise a power cut after the commit could leave a record naming a missing or
  // torn file. Where one ordered log carries every metadata change of the file system,
  // writing the bytes out before the rename is enough, and the journal's sync makes them,
  // the rename and the record durable at once. Elsewhere each step is synced on its own:
  // the bytes before the rename, the folder after it.
  std::string failure;
  for (int32_t i = 0; i < valueCount && failure.empty(); ++i) {
    std::optional<FilePathComponent> dirty = entry->getDirtyFile(i);
    if (!dirty || !Files().exists(dirty))
      continue;
    const std::string path = *dirty->get_path();
    if (!(oneLogSync && io::writeOutFile(path)) && !io::syncFile(path))
      failure = "value sync failed: " + path;
  }

  Holder hold(lock);
  checkStillEditing(editor);
  bool renamed = false;
  for (int32_t i = 0; i < valueCount && failure.empty(); ++i) {
    std::optional<FilePathComponent> dirty = entry->getDirtyFile(i);
    if (!dirty || !Files().exists(dirty))
      continue;
    // rename(2) replaces the clean file in one step: a reader or a crash sees the old
    // value or the new one, never neither.
    std::optional<FilePathComponent> clean = entry->getCleanFile(i);
    if (!Files().moveFile(*dirty->get_path(), PathOf(clean))) {
      failure = "rename failed: " + PathOf(dirty);
      break;
    }
    renamed = true;
    const int64_t oldLength = entry->lengths[static_cast<size_t>(i)];
    std::optional<io::FileMeta> meta = Files().file(clean);
    const int64_t newLength = meta && meta->size ? *meta->size : 0;
    entry->lengths[static_cast<size_t>(i)] = newLength;
    size.set(size.get() - oldLength + newLength);
  }
  if (!failure.empty() && !renamed) {
    discardFailedEdit(editor);
    throw IOException(failure);
  }

  if (renamed && !oneLogSync) {
    lock.release();
    const bool synced = io::syncDirectory(directory);
    lock.acquire();
    checkStillEditing(editor);
    if (!synced && failure.empty())
      failure = "folder sync failed: " + directory;
  }

  // From here the files hold the new value; the table follows what a reopen will find.
  redundantOperationCount.set(redundantOperationCount.get() + 1);
  int journalFd = -1;
  try {
    writeJournalLine(std::string(CLEAN) + " " + entry->key + entry->getLengths());
    flushJournal();
    journalFd = duplicateJournalDescriptor();
  } catch (const Exception&) {
    // No CLEAN record: a reopen keeps a readable entry with the new value (its DIRTY is
    // replayed with the lengths of its files) and drops a new one.
    if (!entry->readable) {
      for (int32_t i = 0; i < valueCount; ++i)
        Files().remove(entry->getCleanFile(i));
      size.set(size.get() - [&] {
        int64_t total = 0;
        for (int64_t length : entry->lengths)
          total += length;
        return total;
      }());
      lruEntries.remove(entry->key);
    }
    endEdit(editor);
    throw;
  }
  endEdit(editor);
  entry->readable = true;
  nextSequenceNumber.set(nextSequenceNumber.get() + 1);
  entry->sequenceNumber = nextSequenceNumber.get();
  if (size.get() > maxSize.get() || journalRebuildRequired())
    scheduleCleanup();

  lock.release();
  try {
    syncJournalDescriptor(journalFd);
  } catch (...) {
    lock.acquire();
    throw;
  }
  lock.acquire();
  if (!failure.empty())
    throw IOException(failure);
}

bool DiskLruCache::remove(const std::optional<std::string>& key) {
  if (!key)
    return false;
  Holder hold(lock);
  checkNotClosedAndKey(*key);
  std::shared_ptr<Entry> entry = lruEntries.get(*key).value_or(nullptr);
  if (!entry || entry->currentEditor)
    return false;
  redundantOperationCount.set(redundantOperationCount.get() + 1);
  writeJournalLine(std::string(REMOVE) + " " + *key);
  flushJournal();
  // Once the record is written a reopen no longer sees the entry, whether or not its sync
  // succeeds: the table and the files follow at once, and a failed sync is reported after.
  lruEntries.remove(*key);
  std::string failure;
  try {
    syncJournalDescriptor(duplicateJournalDescriptor());
  } catch (const Exception& error) {
    failure = error.what();
  }
  for (int32_t i = 0; i < valueCount; ++i) {
    std::optional<FilePathComponent> clean = entry->getCleanFile(i);
    try {
      Files().remove(clean);
    } catch (const Exception&) {
      throw Exception("failed to delete " + PathOf(clean));
    }
    size.set(size.get() - entry->lengths[static_cast<size_t>(i)]);
    entry->lengths[static_cast<size_t>(i)] = 0;
  }
  if (journalRebuildRequired())
    scheduleCleanup();
  if (!failure.empty())
    throw IOException(failure);
  return true;
}

void DiskLruCache::adoptCleanValue(const std::string& key,
                                   const std::function<int64_t(const std::string&)>& measure) {
  // An unpacked effect's tree can take long to walk, so it is measured without the lock and
  // the cache's other operations go on meanwhile. What was seen before the measure is
  // checked again once the lock is taken back.
  std::shared_ptr<Entry> seen;
  int64_t seenSequence = 0;
  std::optional<FilePathComponent> clean;
  {
    Holder hold(lock);
    checkNotClosedAndKey(key);
    seen = lruEntries.get(key).value_or(nullptr);
    if (seen && seen->currentEditor)
      return;
    seenSequence = seen ? seen->sequenceNumber : 0;
    clean = (seen ? *seen : Entry(*this, key)).getCleanFile(0);
  }
  const bool measured = Files().exists(clean);
  const int64_t length = measured ? measure(PathOf(clean)) : 0;
  if (afterMeasureHook_)
    afterMeasureHook_();

  Holder hold(lock);
  checkNotClosedAndKey(key);
  std::shared_ptr<Entry> entry = lruEntries.get(key).value_or(nullptr);
  // Removed, replaced, being edited or recorded anew while the tree was measured: that
  // operation's record stands, and the length measured may be of a tree that is gone.
  if (entry != seen || (entry && (entry->currentEditor || entry->sequenceNumber != seenSequence)))
    return;
  // Something was put there after the measure found nothing: its length is not known, so the
  // entry stays as it was rather than being recorded as an empty value.
  const bool present = Files().exists(clean);
  if (present && !measured)
    return;
  if (!entry) {
    entry = std::make_shared<Entry>(*this, key);
    lruEntries.put(key, entry);
  }
  if (!present) {
    for (int64_t recorded : entry->lengths)
      size.set(size.get() - recorded);
    lruEntries.remove(key);
    redundantOperationCount.set(redundantOperationCount.get() + 1);
    writeJournalLine(std::string(REMOVE) + " " + key);
    flushJournal();
    return;
  }
  size.set(size.get() - entry->lengths[0] + length);
  entry->lengths[0] = length;
  redundantOperationCount.set(redundantOperationCount.get() + 1);
  entry->currentEditor.reset();
  entry->readable = true;
  writeJournalLine(std::string(CLEAN) + " " + key + entry->getLengths());
  nextSequenceNumber.set(nextSequenceNumber.get() + 1);
  entry->sequenceNumber = nextSequenceNumber.get();
  flushJournal();
  if (size.get() > maxSize.get() || journalRebuildRequired())
    scheduleCleanup();
}

void DiskLruCache::trimToSize() {
  while (size.get() > maxSize.get()) {
    int32_t remaining = lruEntries.get_size();
    std::optional<std::string> victim;
    for (auto& [key, entry] : lruEntries.toVector()) {
      if (allowListKeyRule && allowListKeyRule->isAllowed(key)) {
        --remaining;
        continue;
      }
      victim = key;
      break;
    }
    // Everything left is protected: nothing more can be evicted.
    if (!victim)
      return;
    if (remaining < kTrimGuardEntries) {
      Holder hold(lock);
      const int64_t limit = maxSize.get();
      maxSize.set(limit * 2);
      if (initialized.get())
        scheduleCleanup();
    }
    // An entry being edited cannot be removed; stop rather than loop on it.
    if (!remove(*victim))
      return;
  }
}

void DiskLruCache::deleteCache() {
  {
    Holder hold(lock);
    if (!initialized.get() || closed.get()) {
      closed.set(true);
    } else {
      for (auto& [key, entry] : lruEntries.toVector()) {
        if (entry->currentEditor)
          completeEdit(*entry->currentEditor, false);
      }
      trimToSize();
      closeJournalWriter();
      closed.set(true);
    }
  }
  if (Files().remove(directory))
    Files().mkdir(directory);
}

std::vector<std::string> DiskLruCache::get_lruEntryKeys() {
  Holder hold(lock);
  std::vector<std::string> keys;
  for (auto& [key, entry] : lruEntries.toVector())
    keys.push_back(key);
  return keys;
}

}  // namespace lookhub::cache::disklrucache
