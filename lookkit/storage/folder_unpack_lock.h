// FolderUnpackLock: holds a process-wide lock on one target folder for the life of the
// object, so that two unpackings of the same effect (the effect store's and the downloads'
// old-cache path) never interleave their removal, extraction and move. Folders are compared
// normalised; different folders never wait for each other. Any thread; not re-entrant.
#pragma once

#include <string>

namespace lookhub::cache {

class FolderUnpackLock {
 public:
  explicit FolderUnpackLock(const std::string& folder);
  ~FolderUnpackLock();
  FolderUnpackLock(const FolderUnpackLock&) = delete;
  FolderUnpackLock& operator=(const FolderUnpackLock&) = delete;

 private:
  const std::string folder_;
};

}  // namespace lookhub::cache
