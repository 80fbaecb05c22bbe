// The process-wide decryptor hook. The effect record decrypts its enciphered requirement,
// type and model-name fields through whatever decryptor is installed here; with none
// installed, those fields stay undecrypted and the plain fields are used instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/foundation/concurrent/shared_reference.h"
#include "lookkit/runtime/object.h"

namespace lookhub {

// Turns one enciphered text into plain text, or absent when it cannot.
class ILookHubEncryptor : public core::Object {
 public:
  virtual std::optional<std::string> decrypt(const std::optional<std::string>& text) = 0;
};

// Holds the installed decryptor (none at start). Any thread may read or replace it.
class LookHubEncryptor : public core::Object {
 public:
  static LookHubEncryptor& instance();

  std::shared_ptr<ILookHubEncryptor> get_encryptor() const { return encryptor_.get(); }
  void set_encryptor(std::shared_ptr<ILookHubEncryptor> encryptor) {
    encryptor_.set(std::move(encryptor));
  }

 private:
  LookHubEncryptor() = default;
  tessel::foundation::concurrent::SharedReference<std::shared_ptr<ILookHubEncryptor>> encryptor_;
};

// Each element decrypted in order (an absent result counts as the empty text), blank results
// dropped; absent for an absent list.
std::shared_ptr<std::vector<std::string>> decryptList(
    ILookHubEncryptor& encryptor,
    const std::shared_ptr<std::vector<std::string>>& list);

// True for the empty text and for text made only of white space.
bool isBlank(const std::string& text);

}  // namespace lookhub
