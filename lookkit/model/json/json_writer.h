// JsonWriter: the compact writer every record writer uses (no spaces, no line breaks,
// keys and strings always quoted), over RapidJSON's Writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace lookhub::model::json {

class JsonWriter {
 public:
  JsonWriter() : writer_(buffer_) {}

  void beginObject() { writer_.StartObject(); }
  void endObject() { writer_.EndObject(); }
  void beginArray() { writer_.StartArray(); }
  void endArray() { writer_.EndArray(); }
  void key(std::string_view k) {
    writer_.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
  }
  void writeNull() { writer_.Null(); }
  void writeString(std::string_view s) {
    writer_.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  }
  void writeString(const std::string& s) { writeString(std::string_view(s)); }
  void writeString(const std::optional<std::string>& s) {
    if (s)
      writeString(std::string_view(*s));
    else
      writeNull();
  }
  void writeInt32(int32_t v) { writer_.Int(v); }
  void writeInt64(int64_t v) { writer_.Int64(v); }
  void writeBool(bool v) { writer_.Bool(v); }

  // The text written so far.
  std::string text() const { return std::string(buffer_.GetString(), buffer_.GetSize()); }

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

}  // namespace lookhub::model::json
