// A map of texts as one JSON object of JSON strings ({"a":"5"}), the form of the update-tag
// table in the effect cache: written compactly, read with the lenient reader.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace lookhub::task {

using TextMap = std::map<std::string, std::string>;

std::string writeTextMap(const TextMap& map);
// Throws JsonDecodingException for text that is not such an object; a null member is
// skipped.
std::shared_ptr<TextMap> readTextMap(std::string_view text);

}  // namespace lookhub::task
