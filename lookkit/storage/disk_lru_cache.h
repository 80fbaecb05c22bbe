// DiskLruCache: a size-bounded store of files in one folder, with a text journal that lets
// the table of entries be rebuilt after a restart. The key-value cache wraps it; the effect
// and model caches store their archives, unpacked folders and model files in it.
//
// Files in the cache folder:
//   journal       the journal (format below), appended to while the cache is open
//   journal.tmp   a journal being rewritten; removed at load
//   journal.bkp   the previous journal while the rewritten one is renamed into place; a
//                 backup with no journal beside it is renamed back at load
//   <key>         the published (clean) value of an entry; <key>.<i> for value i > 0. A value
//                 adopted with adoptCleanValue may be a folder (an unpacked effect): its
//                 length is its tree's size and removing the entry deletes the whole tree
//   <key>.tmp     the value being written by an edit; <key>.<i>.tmp for value i > 0
//
// Journal format: UTF-8 (ASCII with legal keys) lines, each ended by LF; a CR before the
// LF is accepted on reading. A five-line header:
//   libcore.io.DiskLruCache
//   1                       format version
//   <appVersion>            decimal
//   <valueCount>            decimal
//   (empty line)
// then one record per line, fields separated by one space:
//   CLEAN <key> <len>...    the entry is readable with these byte lengths; its edit is over
//   DIRTY <key>             an edit of the entry began
//   REMOVE <key>            the entry was removed
//   READ <key>              the entry was read (no change on replay; counts as redundant)
// Replay: every record adds one to the record count; the redundant-record count is that
// count minus the entries left. A DIRTY with no later CLEAN or REMOVE is an interrupted
// edit: at load its dirty files are deleted; an entry an earlier CLEAN made readable stays,
// with the lengths of its clean files (the commit's rename may have happened before the
// CLEAN could be written); a new entry, or one whose clean file is missing, is dropped
// with its files. Journals written before this rule read the same way.
//
// State transitions of the journal:
//   - load: a header mismatch or a malformed CLEAN record is corruption: the folder is
//     emptied and a new journal with only the header is written. An unrecognised record
//     ends the replay (the rest is ignored) and the journal is rewritten at once, so that
//     records appended later are read at the next start. A last line without LF is ignored
//     and the journal is rewritten at once. A journal that reads whole but cannot be opened
//     for appending (another account's) is rewritten at once too.
//   - edit: DIRTY is written and flushed before the dirty file is made; when it cannot be,
//     the edit fails and the key stays free.
//   - any append that fails (a full disk) cuts the journal back to its last flushed length,
//     so part of a record never runs into the next one.
//   - commit: the dirty file's bytes go to the disk, it is renamed over the clean file in
//     one step (rename(2)), then CLEAN is appended, flushed and synced; the commit returns
//     once all of that is durable. A failed value sync or rename fails the commit: the
//     dirty file is removed, a readable entry keeps its old value and no CLEAN is written
//     (a new entry gets REMOVE). A failure after the rename (folder sync, journal append
//     or sync) fails the commit too, and the table holds what a reopen finds: the new
//     value, or no new entry when its CLEAN could not be written.
//     On a file system with one ordered metadata log (ext4 with its journal in ordered
//     mode) the bytes are written out without a sync before the rename and the journal's
//     sync commits the log, which makes the value, the rename and the record durable
//     together: one sync per commit. Elsewhere the dirty file is synced before the rename
//     and the folder after it: three.
//     An aborted edit appends REMOVE (new entry) or CLEAN with the old lengths (entry
//     readable before).
//   - remove: REMOVE is appended, flushed and synced, then the files are deleted; once the
//     record is written the entry leaves the table, and a failed sync is reported after.
//   - compaction (when at least 2,000 records are redundant and no fewer than the entries):
//     journal.tmp is written from the table and synced; journal is renamed to journal.bkp,
//     journal.tmp to journal, the folder synced and journal.bkp removed.
//
// Eviction walks the table in the order keys were first put, skipping keys the allow-list
// rule protects; when fewer than ten candidates remain the limit doubles.
//
// Threads: every operation takes the cache's recursive lock. A commit lets it go while it
// syncs the value, the folder and the journal, so other keys are read and edited meanwhile
// (records keep their order: each is appended under the lock); adoptCleanValue lets it go
// while it measures the value's tree. Eviction and compaction run
// as the cleanup task on the cache's own AsyncExecutor, which takes the same lock; the
// destructor cancels pending cleanups and waits for a running one. Value streams are used
// by the caller's thread without the lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/foundation/concurrent/executor.h"
#include "lookkit/foundation/concurrent/lock.h"
#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/io/streams.h"

namespace lookhub::cache::disklrucache {

using tessel::foundation::concurrent::SharedReference;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::FileOutputStream;
using tessel::foundation::io::file::FilePathComponent;

class IAllowListKeyRule {
 public:
  virtual ~IAllowListKeyRule() = default;
  // True protects the key from eviction.
  virtual bool isAllowed(const std::string& key) = 0;
};

class DiskLruCache : public std::enable_shared_from_this<DiskLruCache> {
 public:
  static constexpr const char* TAG = "DiskLruCache";
  static constexpr const char* JOURNAL_FILE = "journal";
  static constexpr const char* JOURNAL_FILE_TEMP = "journal.tmp";
  static constexpr const char* JOURNAL_FILE_BACKUP = "journal.bkp";
  static constexpr const char* MAGIC = "libcore.io.DiskLruCache";
  static constexpr const char* VERSION_1 = "1";
  static constexpr const char* LEGAL_KEY_PATTERN = "[a-z0-9_-]{1,120}";
  static constexpr const char* CLEAN = "CLEAN";
  static constexpr const char* DIRTY = "DIRTY";
  static constexpr const char* REMOVE = "REMOVE";
  static constexpr const char* READ = "READ";
  static constexpr int32_t kRedundantOpCompactThreshold = 2000;
  static constexpr int32_t kTrimGuardEntries = 10;

  class Editor;

  class Entry {
   public:
    Entry(DiskLruCache& cache, std::string key);
    std::optional<FilePathComponent> getCleanFile(int32_t index) const;
    std::optional<FilePathComponent> getDirtyFile(int32_t index) const;
    // A space and the decimal length for each value in turn.
    std::string getLengths() const;
    // Raises "unexpected journal line: " with the parts.
    [[noreturn]] static void invalidLengths(const std::vector<std::string>& parts);

    const std::string key;
    // The fields below are guarded by the cache's lock.
    std::vector<int64_t> lengths;
    bool readable = false;
    std::shared_ptr<Editor> currentEditor;
    int64_t sequenceNumber = 0;

   private:
    // Raises "unexpected journal line: " unless `text` holds one decimal per value.
    void setLengths(std::string_view text);
    friend class DiskLruCache;
    const std::shared_ptr<const std::string> directory_;
  };

  class Editor : public std::enable_shared_from_this<Editor> {
   public:
    Editor(const std::shared_ptr<DiskLruCache>& cache, std::shared_ptr<Entry> entry);
    // The stream that writes value `index` to its dirty file; its failures mark the edit
    // as failed instead of escaping.
    std::shared_ptr<FileOutputStream> newOutputStream(int32_t index);
    // Publishes the edit, or removes the entry when a write failed.
    void commit();

    const std::shared_ptr<Entry>& entry() const { return entry_; }
    bool hasErrors() const { return hasErrors_.get(); }
    bool committed() const { return committed_.get(); }
    bool written(int32_t index) const;

   private:
    std::shared_ptr<DiskLruCache> cache() const;
    friend class DiskLruCache;
    std::weak_ptr<DiskLruCache> cache_;
    std::shared_ptr<Entry> entry_;
    std::vector<bool> written_;  // guarded by the cache's lock
    bool finished_ = false;      // committed, aborted or failed; guarded by the lock
    SharedReference<bool> hasErrors_{false};
    SharedReference<bool> committed_{false};
  };

  class Snapshot : public tessel::foundation::io::file::ZvCloseable {
   public:
    Snapshot(std::string key,
             int64_t sequenceNumber,
             std::vector<std::optional<FilePathComponent>> cleanFiles,
             std::vector<std::shared_ptr<FileInputStream>> inputStreams,
             std::vector<int64_t> lengths);
    const std::optional<FilePathComponent>& getCleanFile(int32_t index) const {
      return cleanFiles.at(static_cast<size_t>(index));
    }
    void close() override;

    const std::string key;
    const int64_t sequenceNumber;
    const std::vector<std::optional<FilePathComponent>> cleanFiles;
    const std::vector<std::shared_ptr<FileInputStream>> inputStreams;
    const std::vector<int64_t> lengths;
  };

  // The folder must exist: a missing folder gives no journal paths and construction raises
  // the null-reference error. Make it with std::make_shared (editors and the cleanup task
  // hold it weakly).
  DiskLruCache(std::string directory,
               int32_t appVersion,
               int32_t valueCount,
               int64_t maxSize,
               std::shared_ptr<IAllowListKeyRule> allowListKeyRule = nullptr);
  ~DiskLruCache();
  DiskLruCache(const DiskLruCache&) = delete;
  DiskLruCache& operator=(const DiskLruCache&) = delete;

  std::shared_ptr<Snapshot> get(const std::optional<std::string>& key);
  std::shared_ptr<Editor> edit(const std::optional<std::string>& key);
  bool remove(const std::optional<std::string>& key);
  // Closes the cache and empties its folder ("delete" is a reserved word here).
  void deleteCache();
  std::vector<std::string> get_lruEntryKeys();

  void initialize();
  void readJournal();
  void processJournal();
  void rebuildJournal();
  void completeEdit(Editor& editor, bool success);
  void checkNotClosed() const;
  static bool validateKey(const std::string& key);
  bool journalRebuildRequired() const;
  void trimToSize();
  static void renameTo(const std::optional<FilePathComponent>& from,
                       const std::optional<FilePathComponent>& to,
                       bool deleteDestination);
  // Every character other than a-z, 0-9, '-' and '_' becomes '_'; the length is kept.
  static std::string toDiskLruCacheKey(const std::string& key);

  // Appends a READ record for a readable entry without opening its files (the key-value
  // cache's existence test); the caller holds the lock.
  void appendReadRecord(const std::string& key, bool flush);
  // Hands the cleanup task to the executor.
  void scheduleCleanup();
  // Records what already lies at the clean path of `key` (value 0; a file, or a folder an
  // unpacking moved there) as a completed write of `measure`'s length, as a commit would:
  // CLEAN is appended and flushed, the size adjusted, and the cleanup scheduled when the
  // limit is passed. When nothing is there the entry is dropped with a REMOVE record; an
  // entry being edited is left alone. Raises as `edit` does for a closed cache or an
  // illegal key, also when the cache was closed while measuring. `measure` runs without the
  // lock, so the cache's other operations go on while a large tree is walked; when the
  // entry was removed, replaced, edited or recorded anew meanwhile, that operation's record
  // stands and nothing is recorded here. When nothing was there to measure but something is
  // once the lock is taken back, its length is unknown and the entry is left as it was.
  void adoptCleanValue(const std::string& key,
                       const std::function<int64_t(const std::string& path)>& measure);
  // Runs `hook` in adoptCleanValue after the measure (or after finding nothing to measure)
  // and before the lock is taken back, so that a test can change the value's folder there.
  void setAfterMeasureHookForTesting(std::function<void()> hook) {
    afterMeasureHook_ = std::move(hook);
  }

  const std::string& get_directory() const { return directory; }
  int64_t get_size() const { return size.get(); }
  int64_t get_maxSize() const { return maxSize.get(); }
  bool isInitialized() const { return initialized.get(); }
  void set_initialized(bool value) { initialized.set(value); }
  bool isClosed() const { return closed.get(); }
  std::optional<FilePathComponent> get_journalFile() const { return journalFile; }

  // Used directly by the key-value and effect caches, always under `lock`.
  tessel::foundation::collections::SharedMutableMap<std::string, std::shared_ptr<Entry>> lruEntries;
  SharedReference<int32_t> redundantOperationCount{0};
  tessel::foundation::concurrent::lock::Lock lock;
  tessel::foundation::concurrent::executor::AsyncExecutor executor;

 private:
  struct CleanupState;

  void writeJournalLine(const std::string& line);
  // Hands what the journal writer holds to the kernel. A failed write or flush cuts the
  // journal back to its last whole record before it raises.
  void flushJournal();
  // The journal stream's file; null while the cache runs without a journal.
  FILE* journalFilePointer() const;
  // Notes the journal's length after a successful flush (every record in it whole).
  void measureJournal();
  // Cuts the journal back to that length, dropping part of a record a failed write stored.
  void dropTornJournalTail();
  // Under the lock: a descriptor of the current journal for a sync made without the lock
  // (-1 when the cache runs without a journal). Raises IOException when it cannot be had.
  int duplicateJournalDescriptor() const;
  // Forces the journal behind `fd` to the disk and closes `fd`; raises IOException when
  // the sync fails. Needs no lock.
  void syncJournalDescriptor(int fd) const;
  // The steps of completeEdit: the failed edit's files removed and its record written;
  // the edit ended; a commit whose sync or rename failed undone; a commit published.
  void abortEdit(Editor& editor);
  void endEdit(Editor& editor);
  void discardFailedEdit(Editor& editor);
  void publishEdit(Editor& editor, bool oneLogSync);
  // Raises when the cache was closed, or the edit aborted, while the lock was let go.
  void checkStillEditing(Editor& editor) const;
  // Sets the entry's lengths from its clean files; false when one is missing.
  bool readLengthsFromFiles(Entry& entry) const;
  // Stops later cleanup runs and waits for a running one (unless called from it).
  void cancelCleanup();
  // Whether the folder's file system commits all its metadata in one ordered log, asked
  // once; the caller holds the lock.
  bool hasOrderedMetadataLog();
  void closeJournalWriter();
  void openJournalWriter();
  void readJournalLine(const std::string& line);
  void runCleanup();
  void validateKeyOrThrow(const std::string& key) const;
  void checkNotClosedAndKey(const std::string& key);

  const std::string directory;
  const int32_t appVersion;
  const int32_t valueCount;
  SharedReference<int64_t> maxSize;
  const std::shared_ptr<IAllowListKeyRule> allowListKeyRule;
  const std::optional<FilePathComponent> journalFile;
  const std::optional<FilePathComponent> journalTmpFile;
  const std::optional<FilePathComponent> journalBackupFile;
  SharedReference<int64_t> size{0};
  // The journal's append stream and the text writer sharing its file; both absent while
  // the cache runs without a journal.
  std::shared_ptr<FileOutputStream> journalStream;
  std::shared_ptr<tessel::foundation::io::file::ZvFileWriter> journalWriter;
  // The journal's length when it was last flushed whole; guarded by the lock.
  off_t journalLength = 0;
  SharedReference<bool> initialized{false};
  SharedReference<bool> closed{false};
  SharedReference<int64_t> nextSequenceNumber{0};
  std::optional<bool> orderedMetadataLog_;
  const std::shared_ptr<CleanupState> cleanup_;
  // The folder, shared by every entry.
  const std::shared_ptr<const std::string> sharedDirectory_;
  // Set by tests only, before the cache is used.
  std::function<void()> afterMeasureHook_;
};

}  // namespace lookhub::cache::disklrucache
