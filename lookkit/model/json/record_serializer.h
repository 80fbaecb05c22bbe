// The shape every generated record serializer shares: its descriptor (the record's serial
// name and its keys in order, each required or optional), its element serializers, and
// reading from a LenientReader and writing into a JsonWriter. One instance per record
// type, created on first use and immutable afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lookkit/model/json/json_writer.h"
#include "lookkit/model/json/lenient_reader.h"

namespace lookhub::model::json {

struct SerialDescriptor;

// kRecordMap: a JSON object of names to record lists.
enum class ElementKind {
  kString,
  kInt32,
  kInt64,
  kBoolean,
  kRecord,
  kStringList,
  kRecordList,
  kRecordMap
};

// How one element is read and written; |record| gives the nested record's descriptor for
// kRecord and kRecordList.
struct ElementSerializer {
  ElementKind kind;
  bool nullable;
  const SerialDescriptor& (*record)();
};

struct ElementDescriptor {
  std::string key;
  bool optional;  // the key may be absent; its field then takes its default
};

struct SerialDescriptor {
  std::string serialName;
  std::vector<ElementDescriptor> elements;
};

template <typename Record>
class RecordSerializer {
 public:
  virtual ~RecordSerializer() = default;
  virtual const SerialDescriptor& get_descriptor() const = 0;
  virtual const std::vector<ElementSerializer>& childSerializers() const = 0;
  virtual std::shared_ptr<Record> deserialize(LenientReader& reader) const = 0;
  virtual void serialize(JsonWriter& writer, const Record& record) const = 0;
};

// Reads one whole text as a Record; throws JsonDecodingException.
template <typename Record>
std::shared_ptr<Record> decodeFromString(std::string_view text) {
  LenientReader reader(text);
  std::shared_ptr<Record> record = Record::serializer().deserialize(reader);
  reader.finish();
  return record;
}

// Writes |record| as compact JSON, every key in descriptor order.
template <typename Record>
std::string encodeToString(const Record& record) {
  JsonWriter writer;
  Record::serializer().serialize(writer, record);
  return writer.text();
}

}  // namespace lookhub::model::json
