/*
 * Starts, checks and ends other programs, and runs the shortcut rename that follows an update.
 * Both start functions go through one helper that splits the parameter text into arguments, and
 * the returned shared handle is what the other functions work on. The rename uses the same start
 * path, but on a separate event loop so the caller is not held up while the tool runs.
 */
#include "ceflib/common/util/process.h"

#include <memory>
#include <mutex>

#include "base/common/names.h"
#include "base/common/utf8.h"
#include "base/girder/event_loop.h"
#include "base/os/known_folder.h"
#include "base/os/named_lock.h"
#include "base/os/process.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/events.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"

const char kOldShortcutName[] = "Tutorly学习端";

namespace util {
namespace {

ProcessHandle Spawn(const std::string& path, const std::string& parameters, int* error) {
  return plat::Process::Spawn(path, plat::SplitCommandLine(parameters), error);
}

}  // namespace

ProcessHandle StartProcess(const std::string& path, const std::string& parameters) {
  if (path.empty())
    return nullptr;
  // Filled by a failed start and used only for the report below.
  int error = 0;
  ProcessHandle handle = Spawn(path, parameters, &error);
  if (!handle)
    SCString("StartProcess", "errorCode:" + std::to_string(error), true);
  return handle;
}

// Converts both texts to UTF-8 for the shared helper. The error number is dropped, so the caller
// sees a failure only as an empty handle.
ProcessHandle RunElevated(const std::wstring& path, const std::wstring& parameters) {
  if (path.empty())
    return nullptr;
  int error = 0;
  return Spawn(plat::WideToUtf8(path), plat::WideToUtf8(parameters), &error);
}

bool IsProcessExists(const ProcessHandle& handle) {
  if (!handle)
    return false;
  return handle->IsRunning();
}

void EndProcess(ProcessHandle& handle) {
  if (!handle)
    return;
  if (!handle->Kill())
    SC("EndProcess", "fail", true);
  // The handle is released even when the kill failed, so the caller cannot try again through it.
  // Other copies of the shared handle keep the process object alive.
  handle.reset();
}

bool IsMutexExists(const std::string& name) {
  return plat::NamedLockHeld(name);
}

}  // namespace util

namespace {

constexpr int kLinkfixWaitMs = 3000;

// The mutex guards the creation of the loop, so competing first calls make only one.
struct ShortcutLoop {
  std::mutex mutex;
  std::unique_ptr<girder::EventLoop> loop;  // joined at unload
};

ShortcutLoop& Shortcuts() {
  static ShortcutLoop state;
  return state;
}

}  // namespace

// Runs its checks before starting anything, and reports an event at every exit so the log shows
// where it stopped. It can block for up to the wait limit, so it belongs on the worker loop.
void DeleteOldShortcutNow() {
  util::SC("DeleteOldShortcut", "begin", true);
  const std::string desktop = plat::knownFolder(plat::KnownFolder::kDesktop);
  const std::string old_name = kOldShortcutName;
  const std::string new_name = util::GetTitleRaw();
  const std::wstring tool = util::GetExeDir() + L"/linkfix";
  if (desktop.empty() ||
      !util::HasFileNameContaining(plat::Utf8ToWide(desktop + "/*.*"),
                                   plat::Utf8ToWide(old_name)) ||
      !util::PathExists(tool)) {
    util::SC("DeleteOldShortcut", "old shortcut not exist", true);
    return;
  }
  // A name that is not a plain name would make linkfix rename something outside the
  // shortcut folders.
  if (!plat::IsPlainName(new_name)) {
    util::SC("DeleteOldShortcut", "invalid shortcut name", true);
    return;
  }
  const std::string parameters = "--old_shortcut=" + old_name + "--new_shortcut=" + new_name;
  util::SCString("DeleteOldShortcut", parameters, true);
  // An empty handle means the tool did not start, and there is nothing to wait for.
  util::ProcessHandle handle = util::RunElevated(tool, plat::Utf8ToWide(parameters));
  if (!handle) {
    util::SC("DeleteOldShortcut", "update tool not start up", true);
    return;
  }
  // The result of the wait is not used, so "end" is reported whether or not the tool finished in
  // time.
  handle->Wait(kLinkfixWaitMs);  // a slow linkfix is left running
  util::SC("DeleteOldShortcut", "end", true);
}

// The loop is created on the first call and reused later. The lock covers creating and posting
// only, not the rename itself.
void DeleteOldShortcut() {
  ShortcutLoop& s = Shortcuts();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.loop)
    s.loop = std::make_unique<girder::EventLoop>("shortcut_loop", 1);
  s.loop->Post(&DeleteOldShortcutNow, girder::EventLoop::kStrand);
}
