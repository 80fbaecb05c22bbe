#include "base/os/queue_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/common/names.h"
#include "base/os/known_folder.h"
#include "base/os/private_files.h"
#include "base/os/sys_path.h"

namespace plat {
namespace {

std::string RecordFolder() {
  std::string runtime = knownFolder(KnownFolder::kRuntime, true);
  if (runtime.empty())
    return std::string();
  std::string folder = runtime + "/queues";
  return MakeFolders(folder, 0700) ? folder : std::string();
}

// Field 22 of /proc/<pid>/stat (after the parenthesised name); empty when not running.
std::string StartTimeOf(long pid) {
  std::string stat;
  if (!ReadSysFile("/proc/" + std::to_string(pid) + "/stat", &stat))
    return std::string();
  size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return std::string();
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) {
    if (!(rest >> field))
      return std::string();
  }
  return field;
}

// Whether a record's line ("<pid> <start time>") names a process: which one, and whether
// it still runs.
bool NamesCreator(const std::string& line, long* pid, bool* runs) {
  std::istringstream fields(line);
  std::string start;
  if (!(fields >> *pid >> start) || *pid <= 0)
    return false;
  *runs = StartTimeOf(*pid) == start;
  return true;
}

// The first line of a record.
std::string RecordLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A temporary record stays while its writer may still rename it. Its line names the writer
// (a record always names the process that writes it): once the whole line is there, the
// record is abandoned when that process no longer runs. A writer killed before its line was
// written left nothing to tell it by, so such a file goes only when older than this.
constexpr time_t kUnnamedTemporaryRecordAgeSeconds = 60 * 60;

bool TemporaryRecordIsAbandoned(const std::string& path) {
  std::string content;
  {
    std::ifstream in(path);
    if (!in.is_open())
      return false;
    std::getline(in, content);
    if (in.eof())
      content.clear();  // no newline yet: the line may still be being written
  }
  long pid = 0;
  bool runs = false;
  if (NamesCreator(content, &pid, &runs))
    return !runs;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  return std::time(nullptr) - st.st_mtime > kUnnamedTemporaryRecordAgeSeconds;
}

}  // namespace

bool IsRecordableQueueName(const std::string& name) {
  if (name.size() > 200 || !IsPlainName(name))
    return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok)
      return false;
  }
  return true;
}

bool RecordQueueCreator(const std::string& name) {
  if (!IsRecordableQueueName(name))
    return false;
  std::string folder = RecordFolder();
  std::string start = StartTimeOf(getpid());
  if (folder.empty() || start.empty())
    return false;
  // The temporary file's name holds ".tmp-": the clean-up tells it from a record by that.
  const std::string line = std::to_string(getpid()) + " " + start + "\n";
  return WriteFileReplacing(folder + "/" + name, line, 0600, nullptr);
}

bool QueueCreatorIsOtherLiveProcess(const std::string& name) {
  if (!IsRecordableQueueName(name))
    return false;
  std::string folder = RecordFolder();
  if (folder.empty())
    return false;
  long pid = 0;
  bool runs = false;
  return NamesCreator(RecordLine(folder + "/" + name), &pid, &runs) && runs && pid != getpid();
}

bool SharedMemoryIsOwn(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos)
    return false;
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0)
    return false;
  struct stat st;
  const bool own = fstat(fd, &st) == 0 && st.st_uid == geteuid();
  close(fd);
  return own;
}

unsigned long long SharedMemoryFreeBytes() {
  struct statvfs fs;
  if (statvfs("/dev/shm", &fs) != 0)
    return 0;
  return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
}

bool SharedMemoryHasRoomFor(size_t bytes) {
  return SharedMemoryFreeBytes() >= bytes;
}

bool SharedMemoryCanHoldQueue(size_t count, size_t size) {
  // A bound on the queue library's layout: per message its size rounded to 16 bytes, a
  // header and an index entry (64 bytes cover both), plus the queue's own header.
  const size_t per_message = (size + 15) / 16 * 16 + 64;
  return SharedMemoryHasRoomFor(count * per_message + 4096);
}

void RemoveRecordedQueue(const std::string& name) {
  if (!IsRecordableQueueName(name))
    return;
  shm_unlink(("/" + name).c_str());
  std::string folder = RecordFolder();
  if (!folder.empty())
    unlink((folder + "/" + name).c_str());
}

int RemoveQueuesOfDeadCreators() {
  std::string folder = RecordFolder();
  if (folder.empty())
    return 0;
  int removed = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (!IsRecordableQueueName(name))
      continue;
    if (IsReplacingTemporaryName(name)) {
      // A writer killed between writing and renaming leaves its temporary file for good.
      if (TemporaryRecordIsAbandoned(folder + "/" + name))
        unlink((folder + "/" + name).c_str());
      continue;
    }
    if (name.find(".tmp") != std::string::npos)
      continue;
    long pid = 0;
    bool runs = false;
    if (NamesCreator(RecordLine(folder + "/" + name), &pid, &runs) && runs)
      continue;  // the creator still runs
    shm_unlink(("/" + name).c_str());
    unlink((folder + "/" + name).c_str());
    removed++;
  }
  closedir(dir);
  return removed;
}

}  // namespace plat
