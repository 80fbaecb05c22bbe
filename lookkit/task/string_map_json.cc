/*
 * Converts string maps to JSON text and back, with a fresh writer or reader for each call.
 */
#include "lookkit/task/string_map_json.h"

#include "lookkit/model/json/json_writer.h"
#include "lookkit/model/json/lenient_reader.h"

namespace lookhub::task {

std::string writeTextMap(const TextMap& map) {
  model::json::JsonWriter writer;
  writer.beginObject();
  // std::map iterates in key order, so equal maps are written with their members in the same
  // order.
  for (const auto& [key, value] : map) {
    writer.key(key);
    writer.writeString(value);
  }
  writer.endObject();
  return writer.text();
}

std::string writeTextListMap(const std::map<std::string, std::vector<std::string>>& map) {
  model::json::JsonWriter writer;
  writer.beginObject();
  for (const auto& [key, values] : map) {
    writer.key(key);
    writer.beginArray();
    // An empty list still keeps its key, with an empty array as its value.
    for (const std::string& value : values)
      writer.writeString(value);
    writer.endArray();
  }
  writer.endObject();
  return writer.text();
}

std::shared_ptr<TextMap> readTextMap(std::string_view text) {
  model::json::LenientReader reader(text);
  auto map = std::make_shared<TextMap>();
  reader.beginObject();
  std::string_view key;
  while (reader.nextKey(key)) {
    // key is only a view, so its text is copied before the reader moves on to the value.
    std::string name(key);
    // {"a":null,"b":"5"} yields a map with "b" alone. When a key repeats, the later text replaces
    // the earlier one.
    if (reader.tryNull())
      continue;
    (*map)[name] = reader.readString();
  }
  reader.finish();
  return map;
}

}  // namespace lookhub::task
