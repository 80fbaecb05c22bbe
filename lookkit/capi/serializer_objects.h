// The objects behind a record's serializer slots: the shared serializer object of each JSON
// record (its descriptor, its element serializers, reading and writing), the descriptor and
// element-serializer objects it hands out, and the decoder and encoder objects its reading
// and writing take. No slot of the table makes a decoder or an encoder: a host has none to
// pass, so the table's deserialize and serialize slots meet a null handle and call nothing;
// lookkit code that holds one reads and writes through the same members. Any thread; a
// decoder or an encoder is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "lookkit/model/json/record_serializer.h"
#include "lookkit/runtime/host_objects.h"
#include "lookkit/runtime/object.h"

namespace lookhub::capi {

// A part of a record's serializer that lives as long as the program: its descriptor (the
// serial name and the keys in order) or one key's element serializer.
template <typename T>
class PartObject : public core::Object {
 public:
  explicit PartObject(const T& part) : part_(part) {}
  const T& get() const { return part_; }

 private:
  const T& part_;
};
using DescriptorObject = PartObject<model::json::SerialDescriptor>;
using ElementSerializerObject = PartObject<model::json::ElementSerializer>;

// A JSON text to read one record from.
class DecoderObject : public core::Object {
 public:
  explicit DecoderObject(std::string text) : text_(std::move(text)), reader_(text_) {}
  model::json::LenientReader& reader() { return reader_; }

 private:
  std::string text_;
  model::json::LenientReader reader_;
};

// Where one record is written as JSON.
class EncoderObject : public core::Object {
 public:
  model::json::JsonWriter& writer() { return writer_; }

 private:
  model::json::JsonWriter writer_;
};

// The one serializer object of record |R|, over the record's own serializer.
template <typename R>
class SerializerObject : public core::Object {
 public:
  std::shared_ptr<DescriptorObject> get_descriptor() const {
    return std::make_shared<DescriptorObject>(R::serializer().get_descriptor());
  }
  // A new array with one element serializer per key, in key order.
  std::shared_ptr<core::ArrayListObject<core::ObjectRef>> childSerializers() const {
    auto array = std::make_shared<core::ArrayListObject<core::ObjectRef>>();
    for (const model::json::ElementSerializer& element : R::serializer().childSerializers())
      array->items().push_back(std::make_shared<ElementSerializerObject>(element));
    return array;
  }
  std::shared_ptr<R> deserialize(const std::shared_ptr<DecoderObject>& decoder) const {
    return R::serializer().deserialize(decoder->reader());
  }
  void serialize(const std::shared_ptr<EncoderObject>& encoder,
                 const std::shared_ptr<R>& record) const {
    R::serializer().serialize(encoder->writer(), *record);
  }
};

template <typename R>
std::shared_ptr<SerializerObject<R>> serializerObject() {
  static const auto kSerializer = std::make_shared<SerializerObject<R>>();
  return kSerializer;
}

}  // namespace lookhub::capi
