/*
 * Puts a digest-checked copy of the worker program in place, spawns it and tracks the resulting
 * process. CopyWorker has to succeed before Start can, because it stores the digest that Start
 * compares with the file on disk; Release clears that digest again. mutex_ guards the digest, the
 * process handle and the started flag, while the file work in CopyWorker runs outside it. A
 * worker's end is noticed by polling, through RunningPid or TakeEnded, not by a callback.
 */
#include "pc-update/worker_launcher.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "base/os/known_folder.h"
#include "base/os/private_files.h"
#include "base/os/process.h"
#include "platform/upkeep_wire/worker_message.h"

namespace {

const char kWorkerProgramName[] = "patchrunner";

std::string JoinPath(const std::string& folder, const std::string& name) {
  // Either kind of slash at the end is kept as the separator, so "/opt/app/" gives
  // "/opt/app/patchrunner" without a doubled slash.
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
    return folder + name;
  return folder + "/" + name;
}

std::string ErrorText(int code) {
  return std::to_string(code) + " " + std::strerror(code);
}

const char* Flag(bool value) {
  return value ? "true" : "false";
}

}  // namespace

WorkerLauncher::WorkerLauncher(LogHandler log) : log_(std::move(log)) {}

WorkerLauncher::~WorkerLauncher() = default;

std::string WorkerLauncher::Program(const UpdateInitConfig& config) {
  return JoinPath(config.worker_path, kWorkerProgramName);
}

int WorkerLauncher::CopyWorker(const UpdateInitConfig& config) {
  namespace fs = std::filesystem;
  try {
    const std::string folder = config.worker_path;
    const std::string source = JoinPath(config.app_path, kWorkerProgramName);
    const std::string target = Program(config);

    // status() throws for every failure but a missing path.
    if (!fs::exists(fs::status(folder))) {
      // Cleared so that a failure which sets no errno is reported as ENOTDIR below and not as some
      // stale earlier error.
      errno = 0;
      if (!plat::MakeFolders(folder, 0700)) {
        log_("create_directories failed " + ErrorText(errno ? errno : ENOTDIR));
        return -1;
      }
    }
    // A file where the folder should be leaves no place to copy the program to.
    struct stat folder_st;
    // lstat does not follow links, so a link to a file is not caught here and goes on to the
    // directory check, which answers -5 instead of -3.
    if (lstat(folder.c_str(), &folder_st) == 0 && S_ISREG(folder_st.st_mode)) {
      log_("helper::HelperCopyFile failed 1");
      return -3;
    }
    // The program is started from here after its digest was checked, so nobody but the
    // user may be able to swap it in between.
    if (!plat::IsPrivateDirectory(folder)) {
      log_("worker folder is not a folder only this user can write: " + folder);
      return -5;
    }

    struct stat st;
    if (stat(source.c_str(), &st) != 0) {
      log_("app worker not exist: " + ErrorText(errno));
      return -2;
    }
    // Hashed before the copy, so a copy taken from a source that changed after this point fails
    // the comparison.
    const std::string source_digest = FileMd5Hex(source);
    int error = 0;
    // lstat also succeeds on a dangling link, so such a target counts as present and a failed
    // replacement answers -4, not -3.
    if (lstat(target.c_str(), &st) != 0) {
      if (!plat::CopyFileReplacing(source, target, 0700, &error) ||
          FileMd5Hex(target) != source_digest) {
        log_("helper::HelperCopyFile failed 1");
        return -3;
      }
    } else {
      log_(target);
      if (FileMd5Hex(target) != source_digest) {
        if (!plat::CopyFileReplacing(source, target, 0700, &error) ||
            FileMd5Hex(target) != source_digest) {
          log_("helper::HelperCopyFile failed 1");
          return -4;
        }
      }
    }
    // Locked only for the store, so the other methods never wait for hashing or copying. The
    // failure returns above leave an earlier digest in place.
    std::lock_guard<std::mutex> lock(mutex_);
    digest_ = source_digest;
    return 0;
  } catch (const fs::filesystem_error& e) {
    log_(e.what());
    return -5;
  } catch (...) {
    log_("exception copy worker");
    return -6;
  }
}

std::vector<std::string> WorkerLauncher::Arguments(const UpdateInitConfig& c) {
  // The list is built before the child exists, so getpid() gives the agent's own pid.
  return {
      "--pid=" + std::to_string(getpid()),
      "--identity=" + c.identity,
      "--instance_name=" + c.instance_name,
      "--app_name=" + c.app_name,
      "--app_version=" + c.app_version,
      "--target_version=" + c.target_version,
      "--download_url=" + c.download_url,
      "--download_md5=" + c.download_md5,
      "--strategy=" + c.strategy,
      "--dump=" + c.dump_server,
      "--mid=" + c.mid,
      "--vesper_bid=" + c.vesper_bid,
      "--vesper_host=" + c.vesper_host,
      "--exe_path=" + c.exe_path,
      std::string("--isInstall=") + Flag(c.isInstall),
      std::string("--debug=") + Flag(c.debug),
      std::string("--enable_online_log=") + Flag(c.enable_online_log),
  };
}

bool WorkerLauncher::Start(const UpdateInitConfig& config) {
  // Held from the running check through the spawn, so two concurrent calls cannot both start a
  // worker.
  std::lock_guard<std::mutex> lock(mutex_);
  if (RunningPidLocked() != 0)
    return true;
  const std::string program = Program(config);
  // Only the copy that was checked when it was put in place is ever started.
  if (digest_.empty() || !plat::IsPrivateDirectory(config.worker_path) ||
      FileMd5Hex(program) != digest_) {
    return false;
  }
  int error = 0;
  std::shared_ptr<plat::Process> started = plat::Process::Spawn(program, Arguments(config), &error);
  if (!started)
    return false;
  // This replaces the handle of an ended worker that TakeEnded has not collected yet; its exit
  // status can then no longer be asked for here.
  worker_ = started;
  ever_started_ = true;
  return true;
}

// The caller must hold mutex_, which is not recursive; that is why Start calls this and not
// RunningPid.
pid_t WorkerLauncher::RunningPidLocked() {
  if (worker_ && worker_->IsRunning())
    return worker_->pid();
  return 0;
}

pid_t WorkerLauncher::RunningPid() {
  std::lock_guard<std::mutex> lock(mutex_);
  return RunningPidLocked();
}

bool WorkerLauncher::IsOwnWorker(uint32_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return worker_ && static_cast<uint32_t>(worker_->pid()) == pid;
}

void WorkerLauncher::ForgetIf(uint32_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Comparing the pid keeps a late farewell from an old worker from dropping its successor. Once
  // forgotten, a worker's end is not reported by TakeEnded.
  if (worker_ && static_cast<uint32_t>(worker_->pid()) == pid)
    worker_.reset();
}

bool WorkerLauncher::TakeEnded(bool* orderly) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!worker_ || worker_->IsRunning())
    return false;
  // This is a wait status, not an exit code: exit(0) counts as orderly, exit(1) or death by a
  // signal does not.
  const int status = worker_->status();
  if (orderly)
    *orderly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  worker_.reset();
  return true;
}

bool WorkerLauncher::EverStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ever_started_;
}

void WorkerLauncher::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  worker_.reset();
  // Without a digest Start refuses, so CopyWorker has to run again before the next launch.
  digest_.clear();
  ever_started_ = false;
}
