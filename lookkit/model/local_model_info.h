// LocalModelInfo: one model file on disk. Its name, version, MD5 and size class are read
// from the file name (ModelNameProcessor) on first use and cached, unless its creator sets
// them; nothing is read from the file's content. Not synchronised: two threads deriving a
// value at once store equal results.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/runtime/object.h"

namespace lookhub::model {

class LocalModelInfo : public core::Object {
 public:
  // Touches no file.
  static std::shared_ptr<LocalModelInfo> fromFile(const std::string& path);

  std::optional<std::string> getName();
  // The text after the last "_v" up to "_size" (or "_model"), "_" read as "."; "1.0" when
  // there is no "_v" after the first character or no end marker after it (not cached).
  std::optional<std::string> getVersion();
  std::optional<std::string> getMD5();
  // The size class in the file name; 0 when the file does not exist at the first call.
  int32_t getSize();

  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  void setVersion(std::optional<std::string> version) { version_ = std::move(version); }
  void setMD5(std::optional<std::string> md5) { md5_ = std::move(md5); }
  void setSize(int32_t size) { size_ = size; }
  const std::string& get_filePath() const { return filePath_; }
  bool get_builtIn() const { return builtIn_; }
  void set_builtIn(bool builtIn) { builtIn_ = builtIn; }

  // "LocalModelInfo{name=..,version=..,size=..}", deriving all three.
  std::string toString();

  explicit LocalModelInfo(std::string filePath) : filePath_(std::move(filePath)) {}

 private:
  std::string fileName() const;

  std::string filePath_;
  std::optional<std::string> name_;
  std::optional<std::string> version_;
  std::optional<std::string> md5_;
  int32_t size_ = -1;
  bool builtIn_ = false;
};

}  // namespace lookhub::model
