// Copying the update worker out of the program folder, which it is about to replace,
// into a folder of its own that only the user can write, and starting it from there.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "pc-update/update_agent.h"
#include "platform/os/known_folder.h"
#include "platform/os/private_files.h"
#include "platform/os/process.h"

namespace {

const char kWorkerProgramName[] = "patchrunner";

std::string JoinPath(const std::string& folder, const std::string& name) {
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

std::string UpdateAgent::WorkerProgram() const {
  return JoinPath(config_.worker_path, kWorkerProgramName);
}

int UpdateAgent::CopyWorker() {
  namespace fs = std::filesystem;
  try {
    const std::string folder = config_.worker_path;
    const std::string source = JoinPath(config_.app_path, kWorkerProgramName);
    const std::string target = WorkerProgram();

    // status() throws for every failure but a missing path.
    if (!fs::exists(fs::status(folder))) {
      errno = 0;
      if (!plat::MakeFolders(folder, 0700)) {
        Report(EVENT_SDK_LOG, "create_directories failed " + ErrorText(errno ? errno : ENOTDIR));
        return -1;
      }
    }
    // The program is started from here after its digest was checked, so nobody but the
    // user may be able to swap it in between.
    if (!plat::IsPrivateDirectory(folder)) {
      Report(EVENT_SDK_LOG, "worker folder is writable by others: " + folder);
      return -5;
    }

    struct stat st;
    if (stat(source.c_str(), &st) != 0) {
      Report(EVENT_SDK_LOG, "app worker not exist: " + ErrorText(errno));
      return -2;
    }
    const std::string source_digest = FileMd5Hex(source);
    int error = 0;
    if (lstat(target.c_str(), &st) != 0) {
      if (!plat::CopyFileReplacing(source, target, 0700, &error) ||
          FileMd5Hex(target) != source_digest) {
        Report(EVENT_SDK_LOG, "helper::HelperCopyFile failed 1");
        return -3;
      }
    } else {
      Report(EVENT_SDK_LOG, target);
      if (FileMd5Hex(target) != source_digest) {
        if (!plat::CopyFileReplacing(source, target, 0700, &error) ||
            FileMd5Hex(target) != source_digest) {
          Report(EVENT_SDK_LOG, "helper::HelperCopyFile failed 1");
          return -4;
        }
      }
    }
    worker_digest_ = source_digest;
    return 0;
  } catch (const fs::filesystem_error& e) {
    Report(EVENT_SDK_LOG, e.what());
    return -5;
  } catch (...) {
    Report(EVENT_SDK_LOG, "exception copy worker");
    return -6;
  }
}

std::vector<std::string> UpdateAgent::WorkerArguments() const {
  const UpdateInitConfig& c = config_;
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

bool UpdateAgent::StartWorkerLocked() {
  if (RunningWorkerPidLocked() != 0)
    return true;
  std::replace(config_.exe_path.begin(), config_.exe_path.end(), '\\', '/');
  const std::string program = WorkerProgram();
  // Only the copy that was checked when it was put in place is ever started.
  if (worker_digest_.empty() || !plat::IsPrivateDirectory(config_.worker_path) ||
      FileMd5Hex(program) != worker_digest_) {
    return false;
  }
  int error = 0;
  std::shared_ptr<plat::Process> started = plat::Process::Spawn(program, WorkerArguments(), &error);
  if (!started)
    return false;
  worker_ = started;
  return true;
}
