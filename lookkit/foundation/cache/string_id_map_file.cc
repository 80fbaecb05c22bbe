#include "lookkit/foundation/cache/string_id_map_file.h"

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_sync.h"
#include "lookkit/foundation/io/strict_line_reader.h"
#include "lookkit/foundation/logger/logger.h"

namespace lookhub::cache {

using disklrucache::StrictLineReader;
using tessel::foundation::DescribeError;
using tessel::foundation::Exception;
using tessel::foundation::IllegalStateException;
using tessel::foundation::io::file::ContentEncoding;
using tessel::foundation::io::file::FileManager;
using tessel::foundation::io::file::FilePathComponent;
using tessel::foundation::io::file::IOException;
using tessel::foundation::io::file::ZvFileOutStreamWriter;
using tessel::foundation::logger::Logger;
using Holder = tessel::foundation::concurrent::lock::Lock::Holder;

namespace {

FileManager& Files() {
  return FileManager::getInstance();
}

std::string PathOf(const std::optional<FilePathComponent>& file) {
  return file && file->get_path() ? *file->get_path() : std::string();
}

}  // namespace

StringIdMapFile::StringIdMapFile(const std::string& folder, const std::string& baseName)
    : folder_(folder),
      baseName_(baseName),
      magic_("id.to." + baseName),
      fileName_(baseName + "map") {
  if (!Files().exists(folder_))
    Files().mkdir(folder_);
  const FilePathComponent dir(folder_);
  mapFile_ = dir.byAppending(fileName_);
  tmpFile_ = dir.byAppending(fileName_ + ".tmp");
  bakFile_ = dir.byAppending(fileName_ + ".bak");
  // Without the folder no path can be formed: the map then lives in memory only and
  // every write reports the file as closed.
  if (!mapFile_)
    return;
  load();
}

StringIdMapFile::~StringIdMapFile() {
  try {
    closeWriter();
  } catch (const Exception&) {
  }
}

void StringIdMapFile::closeWriter() {
  std::shared_ptr<tessel::foundation::io::file::ZvFileWriter> writer = std::move(writer_);
  writer_.reset();
  stream_.reset();
  if (writer)
    writer->close();
}

void StringIdMapFile::load() {
  Holder hold(lock_);
  try {
    if (Files().exists(bakFile_)) {
      if (Files().exists(mapFile_))
        Files().remove(bakFile_);
      else if (!Files().renameFile(bakFile_, mapFile_))
        throw IOException("cannot restore " + PathOf(bakFile_));
    }
    if (!Files().exists(mapFile_)) {
      rebuildMap();
      return;
    }
    std::shared_ptr<tessel::foundation::io::file::FileInputStream> in;
    std::unique_ptr<StrictLineReader> reader;
    try {
      in = Files().openFileInputStream(mapFile_);
      if (!in) {
        // A file this user cannot read (another account's, left by a run under sudo) holds
        // values this run cannot see: it is kept, and the map lives in memory only (writes
        // report the file as closed). Anything else in its place is rewritten.
        std::optional<tessel::foundation::io::file::FileMeta> meta = Files().file(mapFile_);
        if (meta && meta->type == tessel::foundation::io::file::FileType::Regular) {
          Logger::e(TAG, baseName_ + " file " + folder_ + " cannot be read, kept as it is");
          return;
        }
        throw IOException("cannot open " + PathOf(mapFile_));
      }
      reader = std::make_unique<StrictLineReader>(in, ContentEncoding::Ascii);
      std::optional<std::string> header[3];
      for (auto& line : header)
        line = reader->readLine();
      if (!header[0] || *header[0] != magic_ || !header[1] || *header[1] != version_ ||
          !header[2] || !header[2]->empty()) {
        auto show = [](const std::optional<std::string>& line) { return line ? *line : "null"; };
        throw IOException("unexpected Map header: [" + show(header[0]) + ", " + show(header[1]) +
                          ", " + show(header[2]) + "]");
      }
      // A line without a blank, or a read error, ends the loading; what follows it is not
      // read, so the file is rewritten from what was, or later records appended behind
      // the unread rest would be lost at the next opening too.
      bool stoppedEarly = false;
      try {
        while (std::optional<std::string> line = reader->readLine()) {
          const size_t space = line->find(' ');
          if (space == std::string::npos) {
            stoppedEarly = true;
            break;
          }
          map_.put(line->substr(0, space), line->substr(space + 1));
        }
      } catch (const Exception&) {
        stoppedEarly = true;
      }
      if (stoppedEarly || reader->get_end() == -1) {
        rebuildMap();
      } else {
        stream_ = Files().openFileOutputStream(mapFile_, true);
        if (stream_)
          writer_ = std::make_shared<ZvFileOutStreamWriter>(*stream_);
        else
          rewriteNeeded_ = true;  // read but not appendable (another account's): rewritten
      }
      reader->close();
    } catch (const Exception& error) {
      if (reader)
        reader->close();
      else if (in)
        in->close();
      Logger::e(TAG, "read " + baseName_ + " file " + folder_ + " is corrupt: " + error.what() +
                         ", removing");
      rebuildMap();
    }
  } catch (const Exception& error) {
    // The rewrite failed (a full disk): the file stays as it is, since what it holds may
    // be all there is, and the next write tries the rewrite again.
    Logger::d(TAG, baseName_ + " file " + folder_ + " cannot be rewritten: " +
                       DescribeError(error) + ", kept for the next write");
  }
}

void StringIdMapFile::rebuildMap() {
  Holder hold(lock_);
  // Until the rewrite succeeds the file has no writer, and the next write tries again.
  rewriteNeeded_ = true;
  try {
    closeWriter();
  } catch (const Exception&) {
  }
  std::shared_ptr<tessel::foundation::io::file::FileOutputStream> out =
      Files().openFileOutputStream(tmpFile_, false);
  if (!out)
    return;
  {
    ZvFileOutStreamWriter writer(*out);
    std::string text = magic_ + "\n" + version_ + "\n\n";
    for (const auto& [key, value] : map_.toVector())
      text += key + " " + value + "\n";
    try {
      writer.write(text);
      out->flush();
    } catch (...) {
      writer.close();
      throw;
    }
    writer.close();
  }
  // The new content reaches the disk before it replaces the old file.
  tessel::foundation::io::file::syncFile(PathOf(tmpFile_));
  if (Files().exists(mapFile_) && !Files().renameFile(mapFile_, bakFile_))
    throw IOException("cannot rename " + PathOf(mapFile_));
  if (!Files().renameFile(tmpFile_, mapFile_))
    throw IOException("cannot rename " + PathOf(tmpFile_));
  tessel::foundation::io::file::syncDirectory(folder_);
  Files().remove(bakFile_);
  rewriteNeeded_ = false;
  stream_ = Files().openFileOutputStream(mapFile_, true);
  if (stream_)
    writer_ = std::make_shared<ZvFileOutStreamWriter>(*stream_);
}

std::optional<std::string> StringIdMapFile::getValue(const std::optional<std::string>& key) const {
  if (!key)
    return std::nullopt;
  return map_.get(*key);
}

void StringIdMapFile::writeValue(const std::string& key, const std::string& value, bool overwrite) {
  // One record is one line "<key> <value>": a line break in either, or a blank in the key,
  // would be read back as other records.
  if (key.find_first_of(" \r\n") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos) {
    Logger::e(TAG, baseName_ + " refuses a key or value with a line break or a blank in the key");
    return;
  }
  if (!overwrite && map_.containsKey(key))
    return;
  map_.put(key, value);
  Holder hold(lock_);
  try {
    if (!writer_ && !rewriteNeeded_)
      throw IllegalStateException("map file is closed");
    if (rewriteNeeded_ || !Files().exists(mapFile_)) {
      rebuildMap();
      if (!writer_)
        throw IllegalStateException("map file is closed");
    }
    try {
      writer_->write(key + " " + value + "\n");
      stream_->flush();
    } catch (const Exception&) {
      // A failed append (a full disk) may leave part of the line at the end of the file,
      // and the next append would be read back as the rest of it: the next write rewrites
      // the file from memory instead.
      rewriteNeeded_ = true;
      throw;
    }
  } catch (const Exception& error) {
    Logger::e("cleaneffect", baseName_ + " file write failed by " + DescribeError(error));
  }
}

void StringIdMapFile::clear() {
  Holder hold(lock_);
  map_.clear();
  // The writer stays: the next write finds the file gone and rewrites it.
  Files().remove(mapFile_);
  Files().remove(bakFile_);
  Files().remove(tmpFile_);
}

}  // namespace lookhub::cache
