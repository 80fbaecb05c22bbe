#include "lookkit/storage/disk_lru_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_sync.h"
#include "lookkit/foundation/io/strict_line_reader.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/storage/edit_streams.h"

namespace lookhub::cache::disklrucache {

using tessel::foundation::Exception;
using tessel::foundation::IllegalArgumentException;
using tessel::foundation::IllegalStateException;
using tessel::foundation::NullPointerException;
using tessel::foundation::io::file::ContentEncoding;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::io::file::IOException;
using tessel::foundation::io::file::ZvFileOutStreamWriter;
using tessel::foundation::logger::Logger;
using Holder = tessel::foundation::concurrent::lock::Lock::Holder;

namespace {

FileManager& Files() {
  return FileManager::getInstance();
}

std::optional<FilePathComponent> Join(const std::string& directory, const std::string& name) {
  return FilePathComponent(directory).byAppending(name);
}

std::string PathOf(const std::optional<FilePathComponent>& file) {
  return file && file->get_path() ? *file->get_path() : std::string("null");
}

// A signed decimal that fits 64 bits ("+" allowed, as the journal's writers never
// write it but older readers took it).
bool ParseDecimal(std::string_view text, int64_t* out) {
  const bool plus = !text.empty() && text[0] == '+';
  if (plus)
    text.remove_prefix(1);
  if (text.empty() || (plus && (text[0] == '+' || text[0] == '-')))
    return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string> SplitSpaces(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t space = text.find(' ', start);
    if (space == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, space - start));
    start = space + 1;
  }
}

// True when `line` starts with `word` and its first space is right after it.
bool IsWord(const std::string& line, size_t firstSpace, const char* word) {
  const size_t length = std::char_traits<char>::length(word);
  return firstSpace == length && line.compare(0, length, word) == 0;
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

void DiskLruCache::Entry::invalidLengths(const std::vector<std::string>& parts) {
  std::string text = "[";
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i ? ", " : "") + parts[i];
  throw Exception("unexpected journal line: " + text + "]");
}

void DiskLruCache::Entry::setLengths(std::string_view text) {
  // As many space-separated decimals as the entry has values, nothing else.
  size_t start = 0;
  size_t index = 0;
  bool valid = true;
  while (valid) {
    const size_t space = text.find(' ', start);
    const std::string_view part = text.substr(
        start, space == std::string_view::npos ? std::string_view::npos : space - start);
    valid = index < lengths.size() && ParseDecimal(part, &lengths[index]);
    ++index;
    if (space == std::string_view::npos)
      break;
    start = space + 1;
  }
  if (!valid || index != lengths.size())
    invalidLengths(SplitSpaces(std::string(text)));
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

bool DiskLruCache::journalRebuildRequired() const {
  const int32_t redundant = redundantOperationCount.get();
  return redundant >= kRedundantOpCompactThreshold && redundant >= lruEntries.get_size();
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

void DiskLruCache::writeJournalLine(const std::string& line) {
  if (!journalWriter)
    return;
  try {
    journalWriter->write(line + "\n");
  } catch (const Exception&) {
    dropTornJournalTail();
    throw;
  }
}

void DiskLruCache::flushJournal() {
  if (!journalStream)
    return;
  try {
    journalStream->flush();
  } catch (const Exception&) {
    dropTornJournalTail();
    throw;
  }
  measureJournal();
}

FILE* DiskLruCache::journalFilePointer() const {
  return journalStream && journalStream->get_filePointer() ? journalStream->get_filePointer()->get()
                                                           : nullptr;
}

void DiskLruCache::measureJournal() {
  struct stat st;
  if (FILE* file = journalFilePointer(); file && ::fstat(fileno(file), &st) == 0)
    journalLength = st.st_size;
}

void DiskLruCache::dropTornJournalTail() {
  // A failed write (a full disk) may have stored part of a record: the next record would
  // be appended to it and read back as one unknown line, which ends the replay there and
  // loses every later record. The stream has dropped what it held; cutting the file back
  // to the records flushed whole leaves only whole lines. Shortening needs no room.
  if (FILE* file = journalFilePointer()) {
    if (::ftruncate(fileno(file), journalLength) != 0)
      Logger::e(TAG, "cannot cut the torn record off " + PathOf(journalFile));
  }
}

int DiskLruCache::duplicateJournalDescriptor() const {
  FILE* file = journalFilePointer();
  if (!file)
    return -1;
  const int fd = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0)
    throw IOException("journal sync failed: " + PathOf(journalFile));
  return fd;
}

void DiskLruCache::syncJournalDescriptor(int fd) const {
  if (fd < 0)
    return;
  const bool synced = tessel::foundation::io::file::syncDescriptor(fd, PathOf(journalFile));
  ::close(fd);
  if (!synced)
    throw IOException("journal sync failed: " + PathOf(journalFile));
}

bool DiskLruCache::hasOrderedMetadataLog() {
  if (!orderedMetadataLog_)
    orderedMetadataLog_ = tessel::foundation::io::file::hasOrderedMetadataLog(directory);
  return *orderedMetadataLog_;
}

void DiskLruCache::closeJournalWriter() {
  std::shared_ptr<tessel::foundation::io::file::ZvFileWriter> writer = std::move(journalWriter);
  journalWriter.reset();
  journalStream.reset();
  if (writer)
    writer->close();
}

void DiskLruCache::openJournalWriter() {
  std::shared_ptr<FileOutputStream> stream = Files().openFileOutputStream(journalFile, true);
  if (!stream)
    throw NullPointerException("journal cannot be opened for appending: " + PathOf(journalFile));
  journalStream = stream;
  journalWriter = std::make_shared<ZvFileOutStreamWriter>(*stream, ContentEncoding::Ascii);
  measureJournal();
}

// --- Loading -----------------------------------------------------------------------------

void DiskLruCache::initialize() {
  if (initialized.get())
    return;
  Holder hold(lock);
  if (initialized.get())
    return;
  if (Files().exists(journalBackupFile)) {
    if (Files().exists(journalFile)) {
      if (!Files().remove(journalBackupFile) && Files().exists(journalBackupFile))
        throw IOException("failed to delete " + PathOf(journalBackupFile));
    } else {
      renameTo(journalBackupFile, journalFile, false);
    }
  }
  if (Files().exists(journalFile)) {
    try {
      readJournal();
      processJournal();
      initialized.set(true);
      return;
    } catch (const Exception& error) {
      // Any ordinary failure while loading (a bad header, a malformed record) means the
      // journal cannot be trusted: start over with an empty cache instead of failing
      // every later call.
      Logger::e(TAG, std::string("DiskLruCache ") + directory + " is corrupt: " + error.what() +
                         ", removing");
      // What was replayed before the failure describes files about to be deleted.
      lruEntries.clear();
      size.set(0);
      redundantOperationCount.set(0);
      try {
        deleteCache();
      } catch (...) {
        closed.set(false);
        throw;
      }
      closed.set(false);
    }
  }
  rebuildJournal();
  initialized.set(true);
}

void DiskLruCache::readJournalLine(const std::string& line) {
  // One pass over the line's words, without splitting it into strings: the replay of a
  // large journal is mostly this function.
  const std::string_view text(line);
  const size_t firstSpace = text.find(' ');
  if (firstSpace == std::string_view::npos)
    throw IOException("unexpected journal line: " + line);
  const size_t keyBegin = firstSpace + 1;
  const size_t secondSpace = text.find(' ', keyBegin);
  const std::string key(text.substr(keyBegin, secondSpace == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : secondSpace - keyBegin));
  if (secondSpace == std::string_view::npos && IsWord(line, firstSpace, REMOVE)) {
    // The dropped entry and its replayed editor point at each other.
    if (std::optional<std::shared_ptr<Entry>> removed = lruEntries.remove(key); removed && *removed)
      (*removed)->currentEditor.reset();
    return;
  }
  std::shared_ptr<Entry> entry =
      lruEntries.getOrPut(key, [&] { return std::make_shared<Entry>(*this, key); });
  if (secondSpace != std::string_view::npos) {
    if (!IsWord(line, firstSpace, CLEAN))
      throw IOException("unexpected journal line: " + line);
    entry->readable = true;
    entry->currentEditor.reset();
    entry->setLengths(text.substr(secondSpace + 1));
  } else if (IsWord(line, firstSpace, DIRTY)) {
    entry->currentEditor = std::make_shared<Editor>(shared_from_this(), entry);
  } else if (!IsWord(line, firstSpace, READ)) {
    throw IOException("unexpected journal line: " + line);
  }
}

void DiskLruCache::readJournal() {
  std::shared_ptr<FileInputStream> in = Files().openFileInputStream(journalFile);
  if (!in)
    return;
  StrictLineReader reader(in, ContentEncoding::Ascii);
  struct CloseReader {
    StrictLineReader& reader;
    ~CloseReader() { reader.close(); }
  } closeReader{reader};

  std::optional<std::string> header[5];
  for (auto& line : header)
    line = reader.readLine();
  if (!header[0] || *header[0] != MAGIC || !header[1] || *header[1] != VERSION_1 || !header[2] ||
      *header[2] != std::to_string(appVersion) || !header[3] ||
      *header[3] != std::to_string(valueCount) || !header[4] || !header[4]->empty()) {
    auto show = [](const std::optional<std::string>& line) { return line ? *line : "null"; };
    throw IOException("unexpected journal header: [" + show(header[0]) + ", " + show(header[1]) +
                      ", " + show(header[3]) + ", " + show(header[4]) + "]");
  }

  // Room for as many entries as the journal could name (a record takes 16 bytes or more,
  // keys being short), so that the table grows without rehashing.
  if (std::optional<tessel::foundation::io::file::FileMeta> meta = Files().file(journalFile);
      meta && meta->size)
    lruEntries.reserve(static_cast<size_t>(std::min<int64_t>(*meta->size / 16, 1 << 20)));
  int32_t lineCount = 0;
  bool unrecognised = false;
  std::string line;
  while (reader.readLine(line)) {
    try {
      readJournalLine(line);
    } catch (const IOException&) {
      // An unknown record ends the replay; the rest of the journal is not trusted.
      unrecognised = true;
      break;
    }
    ++lineCount;
  }
  redundantOperationCount.set(lineCount - lruEntries.get_size());

  // A torn last line, or records the replay stopped at, would hide every record appended
  // after them at the next start: rewrite the journal from the table now.
  if (reader.get_end() == -1 || unrecognised) {
    rebuildJournal();
    return;
  }
  try {
    openJournalWriter();
  } catch (const Exception&) {
    // A journal this user can read but not append to (another account's) still describes
    // the cache: it is rewritten from the table just read, not taken for a damaged one.
    rebuildJournal();
  }
}

void DiskLruCache::processJournal() {
  Files().remove(journalTmpFile);
  // One pass over the table for the size; the interrupted edits are settled after it.
  int64_t total = 0;
  std::vector<std::shared_ptr<Entry>> interrupted;
  lruEntries.forEach([&](const std::string&, const std::shared_ptr<Entry>& entry) {
    if (entry->currentEditor) {
      interrupted.push_back(entry);
      return;
    }
    for (int64_t length : entry->lengths)
      total += length;
  });
  for (const std::shared_ptr<Entry>& entry : interrupted) {
    // An interrupted edit: its new value never replaced the old one unless the commit's
    // rename happened, so an entry an earlier CLEAN made readable keeps whichever value
    // its files hold; a new entry is dropped.
    entry->currentEditor.reset();
    for (int32_t i = 0; i < valueCount; ++i)
      Files().remove(entry->getDirtyFile(i));
    if (entry->readable && readLengthsFromFiles(*entry)) {
      for (int64_t length : entry->lengths)
        total += length;
      continue;
    }
    for (int32_t i = 0; i < valueCount; ++i)
      Files().remove(entry->getCleanFile(i));
    lruEntries.remove(entry->key);
  }
  size.set(size.get() + total);
}

bool DiskLruCache::readLengthsFromFiles(Entry& entry) const {
  std::vector<int64_t> lengths(static_cast<size_t>(valueCount), 0);
  for (int32_t i = 0; i < valueCount; ++i) {
    std::optional<tessel::foundation::io::file::FileMeta> meta =
        Files().file(entry.getCleanFile(i));
    if (!meta || !meta->size || meta->type != tessel::foundation::io::file::FileType::Regular)
      return false;
    lengths[static_cast<size_t>(i)] = *meta->size;
  }
  entry.lengths = std::move(lengths);
  return true;
}

void DiskLruCache::rebuildJournal() {
  Holder hold(lock);
  // From here until the new writer is open the cache has no journal; a failure on the
  // way leaves it closed rather than writing to (or closing again) a closed writer.
  try {
    closeJournalWriter();
  } catch (const Exception&) {
  }
  std::shared_ptr<FileOutputStream> out;
  try {
    out = Files().openFileOutputStream(journalTmpFile, false);
  } catch (const Exception&) {
  }
  if (!out) {
    Files().touch(PathOf(journalTmpFile));
    out = Files().openFileOutputStream(journalTmpFile, false);
  }
  if (!out) {
    closed.set(true);
    return;
  }
  try {
    ZvFileOutStreamWriter writer(*out, ContentEncoding::Ascii);
    std::string text = std::string(MAGIC) + "\n" + VERSION_1 + "\n" + std::to_string(appVersion) +
                       "\n" + std::to_string(valueCount) + "\n\n";
    for (auto& [key, entry] : lruEntries.toVector()) {
      if (entry->currentEditor)
        text += std::string(DIRTY) + " " + key + "\n";
      else
        text += std::string(CLEAN) + " " + key + entry->getLengths() + "\n";
    }
    try {
      writer.write(text);
      out->flush();
    } catch (...) {
      writer.close();
      throw;
    }
    writer.close();
    if (!tessel::foundation::io::file::syncFile(PathOf(journalTmpFile)))
      throw IOException("journal sync failed: " + PathOf(journalTmpFile));
    if (Files().exists(journalFile))
      renameTo(journalFile, journalBackupFile, true);
    renameTo(journalTmpFile, journalFile, false);
    tessel::foundation::io::file::syncDirectory(directory);
    Files().remove(journalBackupFile);
    openJournalWriter();
  } catch (...) {
    closed.set(true);
    throw;
  }
}

void DiskLruCache::renameTo(const std::optional<FilePathComponent>& from,
                            const std::optional<FilePathComponent>& to,
                            bool deleteDestination) {
  if (deleteDestination && Files().exists(to) && !Files().remove(to))
    throw IOException("delete file exception occur,file = " + PathOf(to));
  if (!Files().renameFile(from, to)) {
    throw IOException("rename file exception occur, from = " + PathOf(from) +
                      ",to = " + PathOf(to));
  }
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
  const int64_t length = Files().exists(clean) ? measure(PathOf(clean)) : 0;

  Holder hold(lock);
  checkNotClosedAndKey(key);
  std::shared_ptr<Entry> entry = lruEntries.get(key).value_or(nullptr);
  // Removed, replaced, being edited or recorded anew while the tree was measured: that
  // operation's record stands, and the length measured may be of a tree that is gone.
  if (entry != seen || (entry && (entry->currentEditor || entry->sequenceNumber != seenSequence)))
    return;
  if (!entry) {
    entry = std::make_shared<Entry>(*this, key);
    lruEntries.put(key, entry);
  }
  if (!Files().exists(clean)) {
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
