// Installing a downloaded package: the ZIP is unpacked into the launcher's back version
// folder, and the launcher's state file is flipped so that the next start runs the new
// version (and removes the old one). The running version is never written to.
#pragma once

#include <functional>
#include <string>

struct InstallOutcome {
  bool ok = false;
  std::string msg;
};

// The install folder (the launcher's folder) for the product program at exe_path, which
// runs from <install>/<mid>/<version>/<program>.
std::string InstallFolderFor(const std::string& exe_path);

// Unpacks `package` into <install><midpath><backpath>; progress gets 0..100.
InstallOutcome InstallPackage(const std::string& package,
                              const std::string& exe_path,
                              const std::function<void(int step)>& progress);

// Unpacks every entry of the ZIP below `folder`. Entries with absolute names, ".."
// components or link types are refused (and nothing is kept). False with a message.
bool UnpackZip(const std::string& package,
               const std::string& folder,
               const std::function<void(int step)>& progress,
               std::string* message);

// Removes the staging folder a killed install left in the install folder of `exe_path`.
void RemoveInstallLeftovers(const std::string& exe_path);
