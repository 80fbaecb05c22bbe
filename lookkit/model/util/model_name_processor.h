// ModelNameProcessor: builds the full name under which a downloaded model is stored
// (name_v<version>_size<type>_md5<md5>.model) from the service's model record, and reads
// the name, version, size class and MD5 back from a full, stored (journal key, "_model") or
// short (name_v<version>.model|_model|.dat) name. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lookhub::model::algorithm {
class ModelInfo;
}

namespace lookhub::util {

class ModelNameProcessor {
 public:
  static const ModelNameProcessor& getInstance();

  std::string getFullNameFromModelInfo(model::algorithm::ModelInfo& info) const;
  // The text between the last "/" and the last version marker ("_v" and a digit), else up
  // to the last extension; the rest of the name when neither applies.
  std::string getNameOfModel(const std::string& name) const;
  // The text after the last "_v" up to the last extension; "1.0" without a "_v" after the
  // first character or without an extension after it.
  std::string getVersionOfModel(const std::string& name) const;
  // The number after the last "size" up to "_md5" (or the extension); 0 without "size",
  // -1 when it does not read.
  int32_t getSizeOfModel(const std::string& name) const;
  // The text after the first "md5" up to the last "_model"; absent without either.
  std::optional<std::string> getMD5OfModel(const std::string& name) const;
  // Equal texts, or equal text before the first "." in both; false when either is empty.
  bool isBigVersionEquals(const std::string& a, const std::string& b) const;

 private:
  ModelNameProcessor() = default;
};

}  // namespace lookhub::util
