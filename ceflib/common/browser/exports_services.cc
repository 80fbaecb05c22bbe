// The small service exports: URL query, class switches, ZIP archives, the clean-up of
// interprocess queues left by earlier runs, the crash-handler removal, and the host
// callback registration with the host interface's exported members.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/common/zip_writer.h"
#include "base/os/queue_registry.h"
#include "ceflib/common/browser/cef_render.h"
#include "ceflib/common/browser/page_core_api.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "include/cef_parser.h"

namespace {

std::atomic<PageCore::IInterfaceCallback*> g_host_callback{nullptr};

// The entry name of a file in the archive: the part after the last "\" or "/".
std::string EntryName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

__tagCloudConfig_SliceCheck::__tagCloudConfig_SliceCheck()
    : flag(false), value1(10000), value2(8000) {}

__tagCloudConfig_SliceCheck& __tagCloudConfig_SliceCheck::operator=(
    const __tagCloudConfig_SliceCheck& other) {
  flag = other.flag;
  value1 = other.value1;
  value2 = other.value2;
  return *this;
}

__tagCloudConfig_SliceCheck& __tagCloudConfig_SliceCheck::operator=(
    __tagCloudConfig_SliceCheck&& other) {
  return *this = static_cast<const __tagCloudConfig_SliceCheck&>(other);
}

namespace PageCore {

IInterfaceCallback::IInterfaceCallback() = default;
IInterfaceCallback::IInterfaceCallback(const IInterfaceCallback&) = default;
IInterfaceCallback& IInterfaceCallback::operator=(const IInterfaceCallback&) = default;
IInterfaceCallback& IInterfaceCallback::operator=(IInterfaceCallback&&) = default;

void IInterfaceCallback::OnEnterWebClass(const char*,
                                         const char*,
                                         const char*,
                                         const char*,
                                         const char*,
                                         const char*,
                                         const char*) {}

void SetCallback(IInterfaceCallback* callback) {
  g_host_callback = callback;
}

IInterfaceCallback* GetCallback() {
  return g_host_callback;
}

}  // namespace PageCore

bool PageCore_GetUrlQuery(const char* url, char* buffer, int length) {
  CefURLParts parts;
  if (!url || !buffer || !CefParseURL(CefString(url), parts))
    return false;
  const std::string query = parts.query.ToString();
  if (length < 1 || static_cast<size_t>(length) < query.size() + 1)
    return false;
  query.copy(buffer, query.size());
  buffer[query.size()] = '\0';
  return true;
}

bool PageCore_SwitchClassToFlash(const char* class_id) {
  const std::string url =
      util::GetClassHost() + "/learning/classroom/" + (class_id ? class_id : "");
  if (PageCore::IInterfaceCallback* callback = PageCore::GetCallback())
    callback->OnNewTab(url.c_str(), "");
  return true;
}

bool PageCore_SwitchClassToNewLine(const char*,
                                   const char*,
                                   const char*,
                                   const char*,
                                   const char*,
                                   int) {
  return false;
}

bool PageCore_ZipFile(const char* archive_path, const char** file_paths, int count, bool append) {
  if (!archive_path || !file_paths || count < 1)
    return false;
  const std::wstring archive = util::AnsiToWide(archive_path);
  if (!append && util::PathExists(archive))
    util::DeleteFile(archive);
  plat::ZipHandle zip = plat::ZipCreate(archive);
  if (!zip)
    return false;
  for (int i = 0; i < count; ++i) {
    const std::string path = file_paths[i] ? file_paths[i] : "";
    if (plat::ZipAdd(zip, util::AnsiToWide(path), EntryName(path)) != 0) {
      plat::ZipClose(zip);
      util::DeleteFile(archive);
      return false;
    }
  }
  return plat::ZipClose(zip) == 0;
}

void PageCore_ClearBoostIpcFile() {
  // The host's first call, made before it builds its application object.
  pagecore::EarlySetUp();
  // Queues of earlier runs stay in shared memory; only those whose creator has died go,
  // never a running instance's.
  std::thread sweep([] { plat::RemoveQueuesOfDeadCreators(); });
  sweep.join();
}

void PageCore_UnInstallCrashPad() {
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    signal(sig, SIG_DFL);
}

int PageCore_EnableMVP() {
  return -1;
}
