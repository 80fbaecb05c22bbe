// The JSON layer's decoding error: a read either yields a complete record or throws this.
#pragma once

#include <string>

#include "lookkit/foundation/errors.h"

namespace lookhub::model::json {

class JsonDecodingException : public tessel::foundation::IllegalArgumentException {
 public:
  using IllegalArgumentException::IllegalArgumentException;
};

// A required key was absent; the message names the key.
class MissingFieldException : public JsonDecodingException {
 public:
  using JsonDecodingException::JsonDecodingException;
};

}  // namespace lookhub::model::json
