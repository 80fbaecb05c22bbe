// StringIdMapFile: a small persistent map from string keys to string values, held in
// memory and mirrored in one text file. The settings store keeps one per settings name
// (the effect-id map, the version records).
//
// File "<baseName>map" in the map's folder: UTF-8 lines, each ended by LF:
//   id.to.<baseName>
//   1
//   (empty line)
//   <key> <value>       one per line; the line splits at its first space, so a key holds
//                       no space and a value no line break (writeValue refuses others,
//                       logged). Later lines override earlier ones; nothing marks a
//                       deletion. A line without a blank ends the loading.
// The file is appended to. It is rewritten from memory (compacted) when it is missing, its
// header is damaged, its last line is torn, the loading ended early, or (at the next write) an
// append failed: the new content goes to "<name>.tmp", which is synced, the old file is renamed
// to "<name>.bak", the new one into place, the folder synced and the backup removed. At opening a
// backup with no file beside it is moved back; beside a file it is deleted. A leftover "<name>.tmp"
// is overwritten by the next rewrite. A rewrite that fails (a full disk) leaves the file as it
// was, and the next write tries it again before appending. A file of another account is left
// alone when it cannot be read (the map then lives in memory only) and rewritten at the next
// write when it can be read but not appended to.
//
// Threads: any. The in-memory map is a shared map; appends and rewrites take one lock, so
// an append never meets a rewrite.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/foundation/concurrent/lock.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/io/streams.h"

namespace lookhub::cache {

class StringIdMapFile {
 public:
  static constexpr const char* TAG = "StringIdMapFile";

  // Creates the folder when missing and loads the file; no failure escapes.
  StringIdMapFile(const std::string& folder, const std::string& baseName = "settings");
  ~StringIdMapFile();
  StringIdMapFile(const StringIdMapFile&) = delete;
  StringIdMapFile& operator=(const StringIdMapFile&) = delete;

  std::optional<std::string> getValue(const std::optional<std::string>& key) const;
  // Stores the pair (only when the key is new, unless `overwrite`) and appends it. A key
  // with a blank or a line break, or a value with a line break, is refused and logged.
  void writeValue(const std::string& key, const std::string& value, bool overwrite);
  // Empties the map and removes the file with its temporary and backup files; the next
  // write rewrites the file.
  void clear();

  const std::optional<tessel::foundation::io::file::FilePathComponent>& get_mapFile() const {
    return mapFile_;
  }

 private:
  void load();
  void rebuildMap();
  void closeWriter();

  const std::string folder_;
  const std::string baseName_;
  const std::string magic_;
  const std::string version_ = "1";
  const std::string fileName_;
  std::optional<tessel::foundation::io::file::FilePathComponent> mapFile_;
  std::optional<tessel::foundation::io::file::FilePathComponent> tmpFile_;
  std::optional<tessel::foundation::io::file::FilePathComponent> bakFile_;
  // The append stream and its writer; absent while the map file counts as closed.
  std::shared_ptr<tessel::foundation::io::file::FileOutputStream> stream_;
  std::shared_ptr<tessel::foundation::io::file::ZvFileWriter> writer_;
  // Set when an append failed (it may have left a torn line behind) and while a rewrite
  // has not succeeded: the next write rewrites the file from memory before appending.
  bool rewriteNeeded_ = false;
  tessel::foundation::collections::SharedMutableMap<std::string, std::string> map_;
  tessel::foundation::concurrent::lock::Lock lock_;
};

}  // namespace lookhub::cache
