// A user's C-library locale for the length of a test. A Qt program takes the user's locale
// when its application object is made, so code it runs must read and write numbers and
// protocol words alike under a decimal comma (de_DE) or Turkish case rules (tr_TR). A fresh
// machine has only C and C.UTF-8: the locale is built once per process with localedef (its
// sources come with the Debian package "locales") into a folder of this process, which
// $LOCPATH names while the locale is in effect.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

class ScopedUserLocale {
 public:
  // |name| is language_TERRITORY.charset, such as "de_DE.UTF-8". Every category of the
  // process's locale takes it; the previous locale comes back at the end of the scope.
  explicit ScopedUserLocale(const std::string& name);
  ~ScopedUserLocale();
  ScopedUserLocale(const ScopedUserLocale&) = delete;
  ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;

  // Empty when the locale is in effect; otherwise why it is not.
  const std::string& error() const { return error_; }

 private:
  ScopedEnv env_;
  std::string previous_;
  std::string error_;
};

}  // namespace testsupport
