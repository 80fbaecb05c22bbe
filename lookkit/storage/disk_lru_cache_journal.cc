// DiskLruCache's journal (the file format and its state transitions are documented in
// disk_lru_cache.h): loading it at the first operation, replaying its records, rebuilding it
// from the table, and appending, flushing and syncing records; and the entry lengths its
// CLEAN records carry.
#include "lookkit/storage/disk_lru_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_sync.h"
#include "lookkit/foundation/io/strict_line_reader.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/storage/disk_lru_cache_files.h"

namespace lookhub::cache::disklrucache {

using tessel::foundation::Exception;
using tessel::foundation::NullPointerException;
using tessel::foundation::io::file::ContentEncoding;
using tessel::foundation::io::file::IOException;
using tessel::foundation::io::file::ZvFileOutStreamWriter;
using tessel::foundation::logger::Logger;
using Holder = tessel::foundation::concurrent::lock::Lock::Holder;

namespace {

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

// --- Entry lengths -----------------------------------------------------------------------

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

// --- Writing -----------------------------------------------------------------------------

bool DiskLruCache::journalRebuildRequired() const {
  const int32_t redundant = redundantOperationCount.get();
  return redundant >= kRedundantOpCompactThreshold && redundant >= lruEntries.get_size();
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

}  // namespace lookhub::cache::disklrucache
