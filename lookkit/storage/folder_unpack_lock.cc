/*
 * Keeps one process-wide set of busy folder names under a mutex. The constructor sleeps until its
 * normalised name is absent and then inserts it; the destructor erases the name and wakes the
 * waiters.
 */
#include "lookkit/storage/folder_unpack_lock.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "lookkit/storage/util/folder_paths.h"

namespace lookhub::cache {

namespace {

struct BusyFolders {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> folders;
};

BusyFolders& Busy() {
  // Not deleted at exit, so a lock released during static destruction still finds the set.
  static BusyFolders* busy = new BusyFolders();
  return *busy;
}

}  // namespace

FolderUnpackLock::FolderUnpackLock(const std::string& folder)
    : folder_(util::FolderPaths::normalise(folder)) {
  BusyFolders& busy = Busy();
  std::unique_lock<std::mutex> hold(busy.mutex);
  busy.released.wait(hold, [&] { return busy.folders.count(folder_) == 0; });
  busy.folders.insert(folder_);
}

FolderUnpackLock::~FolderUnpackLock() {
  BusyFolders& busy = Busy();
  {
    std::lock_guard<std::mutex> hold(busy.mutex);
    busy.folders.erase(folder_);
  }
  // Waiters for different folders share this one condition, so waking a single thread could pick
  // one whose folder is still busy.
  busy.released.notify_all();
}

}  // namespace lookhub::cache
