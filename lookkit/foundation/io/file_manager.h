// FileManager: the file layer every file of the effect platform goes through (caches and
// their journals, settings and map files, downloaded archives, model files). Paths are
// joined with "/"; paths handed in may use "\" or "/" as separator. Failures come back as
// result values (false, none, -1), never as errors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/foundation/io/streams.h"
#include "lookkit/foundation/io/zip_extract.h"

namespace tessel::foundation::io::file {

enum class FileType { Regular, Directory, Unknown };

class FilePathComponent {
 public:
  FilePathComponent() = default;
  explicit FilePathComponent(std::optional<std::string> path) : path_(std::move(path)) {}
  const std::optional<std::string>& get_path() const { return path_; }
  // This path joined with name when this path exists; none otherwise.
  std::optional<FilePathComponent> byAppending(const std::string& name) const;

 private:
  std::optional<std::string> path_;
};

struct FileMeta {
  std::string name;
  FilePathComponent absolutePath;
  FilePathComponent canonicalPath;
  std::optional<int64_t> createdAt;
  std::optional<int64_t> modifiedAt;
  std::optional<int64_t> size;
  FileType type = FileType::Unknown;
};

class FileManager {
 public:
  static FileManager& getInstance();

  const std::string& get_separator() const { return separator_; }

  bool exists(const std::optional<std::string>& path) const;
  bool exists(const std::optional<FilePathComponent>& path) const;
  std::optional<FileMeta> file(const std::string& path) const;
  std::optional<FileMeta> file(const std::optional<FilePathComponent>& path) const;
  // The last path element; empty when the path ends with a separator.
  std::optional<std::string> fileName(const std::optional<std::string>& path) const;
  // Creates the folder and every missing parent, owner-only (0700). The flag is not read.
  bool mkdir(const std::string& path, bool recursive = true) const;
  // Renames in one step; a file at `to` is replaced atomically (rename(2)).
  bool moveFile(const std::string& from, const std::string& to) const;
  // Removes whatever is at `to`, then moves from there.
  bool renameFile(const std::optional<FilePathComponent>& from,
                  const std::optional<FilePathComponent>& to) const;
  // Removes a file, or a folder with all its content (symbolic links are removed, never
  // followed). True when nothing is left at the path.
  bool remove(const std::string& path) const;
  bool remove(const std::optional<FilePathComponent>& path) const;
  // Creates an empty file; false when something already exists there.
  bool touch(const std::string& path) const;
  std::shared_ptr<FileInputStream> openFileInputStream(const std::string& path) const;
  std::shared_ptr<FileInputStream> openFileInputStream(
      const std::optional<FilePathComponent>& path) const;
  std::shared_ptr<FileOutputStream> openFileOutputStream(const std::string& path,
                                                         bool append) const;
  std::shared_ptr<FileOutputStream> openFileOutputStream(
      const std::optional<FilePathComponent>& path,
      bool append) const;
  // Reads the stream to its end, closes it and returns its bytes as text.
  std::string inputStreamToString(FileInputStream& stream,
                                  ContentEncoding encoding = ContentEncoding::Utf8) const;
  // Unpacks the whole archive into the folder (see zip_extract.h): false, with everything it
  // wrote removed, for a broken or hostile archive, more than 65,536 entries or an output
  // past `maxBytes` (by default the effect cache's limit, 838,860,800 bytes).
  bool unzip(const std::string& zipPath,
             const std::string& destination,
             int64_t maxBytes = ZipLimits::kDefaultMaxBytes) const;

 private:
  FileManager() = default;
  const std::string separator_ = "/";
};

// The path with a separator at its end.
std::string joinFileSeperator(const std::string& path);

// The path as the system takes it: "\" separators become "/".
std::string toNativePath(const std::string& path);

}  // namespace tessel::foundation::io::file
