#include "app/single_instance.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/local_log.h"
#include "app/qos_report.h"
#include "app/util.h"
#include "app/x11_windows.h"
#include "base/common/names.h"
#include "base/common/utf8.h"
#include "base/os/named_lock.h"
#include "base/os/process_list.h"
#include "base/os/program_dir.h"
#include "ceflib/common/browser/page_core_api.h"

const char kSingleInstanceLockName[] = "da_rududed_client_{331C81C2-1F9E-41E6-9105-F281DA4CCA07}";

namespace {

constexpr char kInstanceTitle[] = "TUTORLY";
constexpr char kChildProgram[] = "pagehost";
constexpr int kClearCacheWaitMs = 1000;
// How long a killed process is given to end. It ends once each of its threads has run its
// exit, which on a loaded machine can take seconds, and its instance lock and windows go
// only then: the start that follows the clearing must not find them and end itself.
constexpr int kKilledProcessEndMs = 10000;
// How long the holder of the instance lock is given to show its window or to end, and how
// often it is looked at meanwhile.
constexpr std::chrono::seconds kHolderSettleTime(10);
constexpr int kHolderLookMs = 50;

// The kept lock: never released, the kernel drops it when the process ends.
std::unique_ptr<plat::NamedLock>& InstanceLock() {
  static auto* lock = new std::unique_ptr<plat::NamedLock>();
  return *lock;
}

// Ends the process at once with |code|, after the log has what was reported so far.
[[noreturn]] void ExitNow(int code = 0) {
  CLocalLog::instance()->flush();
  _exit(code);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// A process held by pidfd, so that the pid cannot be taken for another process later.
class HeldProcess {
 public:
  explicit HeldProcess(pid_t pid)
      : pid_(pid), fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~HeldProcess() {
    if (fd_ >= 0)
      close(fd_);
  }
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;

  bool valid() const { return fd_ >= 0; }
  pid_t pid() const { return pid_; }
  // 0 ended, 1 timed out, -1 the wait failed (errno).
  int Wait(int timeout_ms) {
    pollfd entry = {fd_, POLLIN, 0};
    const int ready = poll(&entry, 1, timeout_ms);
    return ready > 0 ? 0 : ready == 0 ? 1 : -1;
  }
  bool Kill() { return syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) == 0; }

 private:
  pid_t pid_;
  int fd_;
};

}  // namespace

std::string exeFileName() {
  const std::string path = plat::ProgramPath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<SameUserProcess> findSameUserProcesses(const std::vector<std::string>& programs) {
  struct Program {
    std::string name;
    struct stat file;
  };
  std::vector<Program> wanted;
  for (const std::string& path : programs) {
    Program program;
    const size_t slash = path.rfind('/');
    program.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (stat(path.c_str(), &program.file) == 0)
      wanted.push_back(program);
  }
  std::vector<SameUserProcess> found;
  const pid_t self = getpid();
  const long uid = static_cast<long>(getuid());
  for (const plat::ProcessEntry& entry : plat::ListProcesses()) {
    if (entry.pid == self)
      continue;
    bool named = false;
    for (const Program& program : wanted)
      named = named || SameNameIgnoringCase(entry.name, program.name);
    if (!named || plat::ProcessUid(entry.pid) != uid)
      continue;
    // The running file itself, not just its name: a copy of the program in another folder
    // (another installation, a test build) is not ours to end.
    struct stat running;
    const std::string exe = "/proc/" + std::to_string(entry.pid) + "/exe";
    if (stat(exe.c_str(), &running) != 0)
      continue;
    for (const Program& program : wanted) {
      if (SameNameIgnoringCase(entry.name, program.name) && running.st_dev == program.file.st_dev &&
          running.st_ino == program.file.st_ino) {
        found.push_back({entry.pid, entry.name});
        break;
      }
    }
  }
  return found;
}

std::string childProgramPath() {
  return plat::ProgramDir() + "/" + kChildProgram;
}

void killSameNameProcesses() {
  for (const SameUserProcess& process : findSameUserProcesses({plat::ProgramPath()})) {
    HeldProcess held(process.pid);
    if (held.valid())
      held.Kill();
  }
}

void bringWindowToFront(unsigned long window) {
  x11windows::ActivateWindow(window);
}

void checkSingleInstance() {
  std::unique_ptr<plat::NamedLock>& lock = InstanceLock();
  if (lock)
    return;
  // The holder may be an instance still starting (its window not shown yet: a double click)
  // or one still ending (its windows gone, its writers finishing): it is given the time to
  // show its window or to end before it is taken for a hung one.
  const auto deadline = std::chrono::steady_clock::now() + kHolderSettleTime;
  const pid_t self = getpid();
  bool reported = false;
  for (;;) {
    lock = plat::NamedLock::Acquire(kSingleInstanceLockName);
    if (lock)
      return;
    if (!plat::NamedLockHeld(kSingleInstanceLockName)) {
      // Let go between the two looks (the holder has just ended), or no lock can be made
      // here at all.
      lock = plat::NamedLock::Acquire(kSingleInstanceLockName);
      if (lock)
        return;
      // No lock can be made here at all: the runtime folder cannot be had. Without
      // XDG_RUNTIME_DIR it is /tmp/Tutorly_Vararor-<uid>, which another user may have made
      // first. This start has failed; it is no second start of a running instance.
      CLocalLog::instance()->write(QStringLiteral(
          "cannot start: no instance lock can be made, the runtime folder is missing or is not "
          "a folder of this user"));
      ExitNow(1);
    }
    for (unsigned long window : x11windows::FindWindowsByTitle(kInstanceTitle)) {
      const pid_t owner = x11windows::WindowPid(window);
      if (owner == 0)
        continue;  // not a client window: the frame or a helper window of the instance
      bringWindowToFront(window);
      if (owner != self)
        ExitNow();
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      break;
    if (!reported) {
      reportQosEvent(QStringLiteral("app_instance_wait"), QString());
      CLocalLog::instance()->flush();
      reported = true;
    }
    poll(nullptr, 0, kHolderLookMs);
  }
  killSameNameProcesses();
  ExitNow();
}

std::string clearCacheFolder(const std::string& cachePath, const std::string& dataHome) {
  if (dataHome.empty() || dataHome == "/" || cachePath.size() <= dataHome.size() + 1 ||
      cachePath.compare(0, dataHome.size(), dataHome) != 0 || cachePath[dataHome.size()] != '/') {
    return std::string();
  }
  const std::string name = cachePath.substr(dataHome.size() + 1);
  return plat::IsPlainName(name) ? cachePath : std::string();
}

void runClearCacheMode() {
  std::vector<std::unique_ptr<HeldProcess>> held;
  std::vector<std::string> names;
  for (const SameUserProcess& process :
       findSameUserProcesses({plat::ProgramPath(), childProgramPath()})) {
    auto entry = std::make_unique<HeldProcess>(process.pid);
    if (!entry->valid())
      continue;
    held.push_back(std::move(entry));
    names.push_back(process.name);
  }
  bool allEnded = true;
  for (size_t i = 0; i < held.size(); ++i) {
    const int waited = held[i]->Wait(kClearCacheWaitMs);
    if (waited == 0)
      continue;
    QString message = QString::fromStdString(names[i]);
    if (waited == 1) {
      reportQosEvent(QStringLiteral("app_clear_cache_wait_timeout"), message);
    } else {
      message += QStringLiteral(" errno=%1").arg(errno);
      reportQosEvent(QStringLiteral("app_clear_cache_wait_failed"), message);
    }
    if (!held[i]->Kill()) {
      message += QStringLiteral(" errno=%1").arg(errno);
      reportQosEvent(QStringLiteral("app_clear_cache_TerminateProcess_failed"), message);
      allEnded = false;
    } else {
      held[i]->Wait(kKilledProcessEndMs);
    }
  }
  if (!allEnded)
    return;
  char buffer[4096] = {};
  if (!PageCore_GetCachePath(buffer, sizeof(buffer) - 1))
    return;
  const QString folder =
      QString::fromStdString(clearCacheFolder(buffer, plat::WideToUtf8(Util::appDataPath())));
  if (folder.isEmpty())
    return;
  reportQosEvent(QStringLiteral("app_clear_cache_del_appdata"), folder);
  Util::DelDir(folder);
}
