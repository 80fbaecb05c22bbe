/*
 * Decides whether a frame may have the native objects, given its origin, its document URL and a
 * policy. The setters change process-wide settings under g_mutex, and CurrentBridgePolicy copies
 * them out together with the program folder, so BridgeAllowed needs no lock. A frame that matches
 * none of its rules is refused.
 */
#include "browser/bridge_policy.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <mutex>

#include "base/common/text.h"
#include "base/os/program_dir.h"
#include "include/cefshim/browser_options.h"

namespace cefshim {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_hosts;
bool g_allow_loopback = false;

// |host| is |base| or a subdomain of it.
bool HostMatches(const std::string& host, const std::string& base) {
  if (base.empty())
    return false;
  if (host == base)
    return true;
  // The character before the suffix must be a dot: for base "example.com", "a.example.com"
  // matches, but "badexample.com" has a 'd' there and does not.
  return host.size() > base.size() + 1 &&
         host.compare(host.size() - base.size(), base.size(), base) == 0 &&
         host[host.size() - base.size() - 1] == '.';
}

// |path| (resolved) lies inside |dir| (resolved).
bool UnderFolder(const QString& path, const std::string& dir) {
  if (dir.empty() || path.isEmpty())
    return false;
  // Resolving links and ".." first keeps a path from merely looking inside the folder. A path that
  // does not exist resolves to empty and is refused.
  const QString folder = QFileInfo(QString::fromStdString(dir)).canonicalFilePath();
  const QString file = QFileInfo(path).canonicalFilePath();
  if (folder.isEmpty() || file.isEmpty())
    return false;
  // The closing slash keeps "/opt/app2/x.html" from matching the folder "/opt/app".
  const QString prefix = folder.endsWith('/') ? folder : folder + '/';
  return file.startsWith(prefix);
}

}  // namespace

void SetBridgeHosts(const std::vector<std::string>& hosts) {
  std::vector<std::string> lower;
  for (const std::string& host : hosts) {
    if (!host.empty())
      lower.push_back(plat::Lower(host));
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hosts = std::move(lower);
}

void SetBridgeLoopbackAllowed(bool allowed) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_allow_loopback = allowed;
}

BridgePolicy CurrentBridgePolicy() {
  BridgePolicy policy;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    policy.hosts = g_hosts;
    policy.allow_loopback = g_allow_loopback;
  }
  policy.program_dir = plat::ProgramDir();
  return policy;
}

bool BridgeAllowed(const BridgePolicy& policy, const QUrl& origin, const QUrl& page_url) {
  const std::string scheme = plat::Lower(origin.scheme().toStdString());
  const std::string host = plat::Lower(origin.host().toStdString());
  if (scheme == "coursehttp" || scheme == "coursehttps")
    return true;
  if (scheme == "file") {
    return page_url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 &&
           page_url.host().isEmpty() && UnderFolder(page_url.toLocalFile(), policy.program_dir);
  }
  if (policy.allow_loopback && (scheme == "http" || scheme == "https") &&
      (host == "127.0.0.1" || host == "localhost")) {
    return true;
  }
  // Plain http is refused here even for a listed host.
  if (scheme != "https" || host.empty())
    return false;
  return std::any_of(policy.hosts.begin(), policy.hosts.end(),
                     [&host](const std::string& base) { return HostMatches(host, base); });
}

}  // namespace cefshim
