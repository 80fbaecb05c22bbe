/*
 * Builds a locale with localedef and switches the whole process to it for one scope. The
 * constructor saves the current locale, builds or reuses the named one, points LOCPATH at the
 * shared folder and only then calls setlocale, which searches there. A failure at either step is
 * kept as text in error_.
 */
#include "tests/support/user_locale.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <mutex>

namespace testsupport {
namespace {

// The folder the built locales live in, for the rest of the process.
const TempDir& LocaleFolder() {
  static const TempDir folder;
  return folder;
}

// Builds |name| into the folder unless an earlier scope did; empty on success.
std::string Build(const std::string& name) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const std::string target = LocaleFolder().Path(name);
  struct stat info {};
  if (stat(target.c_str(), &info) == 0)
    return std::string();
  // "de_DE.UTF-8" has its dot at 5, giving -i de_DE and -f UTF-8. A name with nothing before or
  // after the dot is refused.
  const size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    return "\"" + name + "\" is not language_TERRITORY.charset";
  const std::string command = "localedef -i " + ShellWord(name.substr(0, dot)) + " -f " +
                              ShellWord(name.substr(dot + 1)) + " " + ShellWord(target) +
                              " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  if (status != 0) {
    return "localedef could not build " + name + " (status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
           "); its sources come with the Debian package \"locales\"";
  }
  return std::string();
}

}  // namespace

ScopedUserLocale::ScopedUserLocale(const std::string& name) {
  const char* current = std::setlocale(LC_ALL, nullptr);
  // Copied, since later setlocale calls may overwrite the returned string.
  previous_ = current ? current : "C";
  error_ = Build(name);
  if (!error_.empty())
    return;
  env_.Set("LOCPATH", LocaleFolder().path());
  if (!std::setlocale(LC_ALL, name.c_str()))
    error_ = "the C library did not take the built locale " + name;
}

ScopedUserLocale::~ScopedUserLocale() {
  // Runs before env_ is destroyed, as members go after the destructor's body.
  std::setlocale(LC_ALL, previous_.c_str());
}

}  // namespace testsupport
