/*
 * Maps a Windows-style pipe name to a socket path under the runtime folder, with an empty string
 * for every failure it detects.
 */
#include "platform/crashkit/crash_channel.h"

#include "base/common/utf8.h"
#include "base/os/known_folder.h"

namespace crashkit {

std::string SocketPathForPipe(const std::wstring& pipe_name) {
  std::wstring name = pipe_name;
  const std::wstring prefix = L"\\\\.\\pipe\\";
  if (name.compare(0, prefix.size(), prefix) == 0)
    name.erase(0, prefix.size());
  // With no separator left the name is a single path component, so the socket sits directly in the
  // crash folder.
  for (wchar_t& c : name) {
    if (c == L'\\' || c == L'/')
      c = L'_';
  }
  if (name.empty() || name == L"." || name == L"..")
    return std::string();
  const std::string runtime = plat::knownFolder(plat::KnownFolder::kRuntime, true);
  if (runtime.empty())
    return std::string();
  const std::string folder = runtime + "/crash";
  if (!plat::MakeFolders(folder, 0700))
    return std::string();
  return folder + "/" + plat::WideToUtf8(name) + ".sock";
}

}  // namespace crashkit
