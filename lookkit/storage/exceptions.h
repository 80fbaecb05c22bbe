// The two error kinds of the caches: a writer already holds the entry, and written bytes
// whose MD5 differs from the expected one. Callers tell them apart by kind.
#pragma once

#include <string>

#include "lookkit/foundation/errors.h"

namespace lookhub::exception {

class CurrentEditingException : public tessel::foundation::Exception {
 public:
  using tessel::foundation::Exception::Exception;
};

class MD5Exception : public tessel::foundation::Exception {
 public:
  using tessel::foundation::Exception::Exception;
};

}  // namespace lookhub::exception
