/*
 * Creates the single decryptor holder on first use and decrypts string lists through whichever
 * decryptor the caller passes in, so decryptList itself does not consult the holder.
 */
#include "lookkit/runtime/look_hub_encryptor.h"

#include <algorithm>
#include <cctype>

namespace lookhub {

LookHubEncryptor& LookHubEncryptor::instance() {
  static LookHubEncryptor* holder = new LookHubEncryptor();  // lives until the process ends
  return *holder;
}

bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

std::shared_ptr<std::vector<std::string>> decryptList(
    ILookHubEncryptor& encryptor,
    const std::shared_ptr<std::vector<std::string>>& list) {
  if (!list)
    return nullptr;
  auto result = std::make_shared<std::vector<std::string>>();
  for (const std::string& item : *list) {
    // An item that fails to decrypt is dropped like a blank one, so positions in the result need
    // not match positions in the input.
    std::string plain = encryptor.decrypt(item).value_or(std::string());
    if (!isBlank(plain))
      result->push_back(std::move(plain));
  }
  return result;
}

}  // namespace lookhub
