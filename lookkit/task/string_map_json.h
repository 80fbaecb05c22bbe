// Maps of texts as JSON objects. A map of texts is one JSON object of JSON strings
// ({"a":"5"}), the form of the update-tag table in the effect cache: written compactly, read
// with the lenient reader.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lookhub::task {

using TextMap = std::map<std::string, std::string>;

std::string writeTextMap(const TextMap& map);
// A map of text lists as one JSON object of JSON arrays ({"a":["x","y"]}), the form of an
// effect's model names.
std::string writeTextListMap(const std::map<std::string, std::vector<std::string>>& map);
// Throws JsonDecodingException for text that is not such an object; a null member is
// skipped.
std::shared_ptr<TextMap> readTextMap(std::string_view text);

}  // namespace lookhub::task
