/*
 * Turns JSON text from a page into V8 values, and V8 values into JSON for the page. What plain
 * JSON cannot carry travels as an object whose "$" member is a tag, with its data in members such
 * as "v" or "id". Incoming text is checked and parsed by PageDocument, then Decode recurses over
 * the tree and gives up on the whole text at the first bad value. Outgoing values pass through one
 * Encoder per text. Functions and objects made on this side cross as ids, which the V8ContextImpl
 * remembers on writing and looks up on reading.
 */
#include "renderer/page_value_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/os/json_depth.h"
#include "include/cef_parser.h"
#include "renderer/page_json.h"

namespace cefshim {

namespace {

// Deepest level handled in either direction. A value at depth 101 makes decoding fail, while
// encoding writes undefined in its place.
constexpr int kMaxDepth = 100;
typedef rapidjson::Writer<rapidjson::StringBuffer> JsonWriter;

// Declared ahead because Decode, DecodeTagged and DecodeMembers call one another.
CefRefPtr<CefV8Value> Decode(const rapidjson::Value& json, V8ContextImpl* context, int depth);

// Fills target with the decoded members. On failure target may be half filled, so the caller must
// drop it, as DecodeTagged does.
bool DecodeMembers(const rapidjson::Value& members,
                   V8ContextImpl* context,
                   int depth,
                   CefRefPtr<V8ValueImpl> target) {
  if (!members.IsObject())
    return false;
  for (auto it = members.MemberBegin(); it != members.MemberEnd(); ++it) {
    CefRefPtr<CefV8Value> value = Decode(it->value, context, depth + 1);
    if (!value)
      return false;
    // The explicit length keeps a name that contains a zero character whole.
    target->SetValue(CefString(std::string(it->name.GetString(), it->name.GetStringLength())),
                     value, V8_PROPERTY_ATTRIBUTE_NONE);
  }
  return true;
}

// Decodes an object by its "$" tag. A null pointer means failure and travels up through the
// callers, so an untagged object or an unknown tag rejects the whole text; a JSON null is a real
// value and not a failure.
CefRefPtr<CefV8Value> DecodeTagged(const rapidjson::Value& json,
                                   V8ContextImpl* context,
                                   int depth) {
  auto tag_it = json.FindMember("$");
  if (tag_it == json.MemberEnd() || !tag_it->value.IsString())
    return nullptr;
  std::string tag = tag_it->value.GetString();
  auto v = json.FindMember("v");
  auto id = json.FindMember("id");
  // Ids are positive integers: 3 passes, while 0, -1 and 3.0 (parsed as a double) do not.
  bool has_id = id != json.MemberEnd() && id->value.IsInt64() && id->value.GetInt64() > 0;
  if (tag == "u")
    return CefV8Value::CreateUndefined();
  // Numbers JSON cannot express, or whose sign would be lost: a bare -0 is read as the integer 0
  // by ExactNumbers. WriteDouble produces the same four spellings in the other direction.
  if (tag == "n") {
    if (v == json.MemberEnd() || !v->value.IsString())
      return nullptr;
    std::string text = v->value.GetString();
    if (text == "NaN")
      return V8ValueImpl::FromNumber(std::numeric_limits<double>::quiet_NaN()).get();
    if (text == "Infinity")
      return V8ValueImpl::FromNumber(std::numeric_limits<double>::infinity()).get();
    if (text == "-Infinity")
      return V8ValueImpl::FromNumber(-std::numeric_limits<double>::infinity()).get();
    if (text == "-0")
      return V8ValueImpl::FromNumber(-0.0).get();
    return nullptr;
  }
  if (tag == "d") {
    if (v == json.MemberEnd() || !v->value.IsNumber())
      return nullptr;
    CefTime time;
    // The page counts milliseconds and CefTime takes seconds, so 1500 becomes 1.5.
    time.SetDoubleT(v->value.GetDouble() / 1000.0);
    return CefV8Value::CreateDate(time);
  }
  if (tag == "o") {
    CefRefPtr<V8ValueImpl> object = V8ValueImpl::CreatePageObject();
    if (v == json.MemberEnd() || !DecodeMembers(v->value, context, depth, object))
      return nullptr;
    return object.get();
  }
  // A page function is known by its context and its id within it, so both are required; the name
  // is optional and stays empty when absent.
  if (tag == "f") {
    if (!has_id || !context)
      return nullptr;
    auto name = json.FindMember("name");
    CefString function_name;
    if (name != json.MemberEnd() && name->value.IsString())
      function_name = CefString(std::string(name->value.GetString()));
    return V8ValueImpl::CreatePageFunction(context->id(), id->value.GetInt64(), function_name)
        .get();
  }
  if (tag == "nf" || tag == "no" || tag == "r") {
    // The page hands back something pagehost made: the value itself, so identity holds.
    if (!has_id || !context)
      return nullptr;
    CefRefPtr<V8ValueImpl> native = context->FindNative(id->value.GetInt64());
    // An id the context cannot find fails the decode instead of turning into undefined.
    return native ? native.get() : nullptr;
  }
  if (tag == "b") {
    if (v == json.MemberEnd() || !v->value.IsString())
      return nullptr;
    CefRefPtr<CefBinaryValue> bytes =
        CefBase64Decode(CefString(std::string(v->value.GetString(), v->value.GetStringLength())));
    std::string data;
    // With no bytes the buffer stays empty, and data[0] is only addressed once there is room
    // behind it.
    if (bytes && bytes->GetSize()) {
      data.resize(bytes->GetSize());
      bytes->GetData(&data[0], data.size(), 0);
    }
    CefRefPtr<V8ValueImpl> buffer = V8ValueImpl::CreateBuffer(std::move(data));
    return buffer.get();
  }
  return nullptr;
}

// Maps plain JSON to its V8 counterpart and hands objects to DecodeTagged. For example,
// [1,{"$":"u"}] becomes an array holding 1 and undefined, with both elements decoded one level
// deeper than the array.
CefRefPtr<CefV8Value> Decode(const rapidjson::Value& json, V8ContextImpl* context, int depth) {
  if (depth > kMaxDepth)
    return nullptr;
  switch (json.GetType()) {
    case rapidjson::kNullType:
      return CefV8Value::CreateNull();
    case rapidjson::kFalseType:
      return CefV8Value::CreateBool(false);
    case rapidjson::kTrueType:
      return CefV8Value::CreateBool(true);
    case rapidjson::kStringType:
      return CefV8Value::CreateString(
          CefString(std::string(json.GetString(), json.GetStringLength())));
    case rapidjson::kNumberType:
      // Integers kept as 64-bit by ExactNumbers widen to double here, so those beyond 2^53 may
      // round: 9007199254740993 becomes 9007199254740992.
      return V8ValueImpl::FromNumber(json.GetDouble()).get();
    case rapidjson::kArrayType: {
      CefRefPtr<V8ValueImpl> array = V8ValueImpl::CreatePageArray();
      int index = 0;
      for (const auto& element : json.GetArray()) {
        CefRefPtr<CefV8Value> value = Decode(element, context, depth + 1);
        if (!value)
          return nullptr;
        array->SetValue(index++, value);
      }
      return array.get();
    }
    case rapidjson::kObjectType:
      return DecodeTagged(json, context, depth);
  }
  return nullptr;
}

// The reader's events for |Document|, but numbers come as their text
// (kParseNumbersAsStringsFlag) and are converted here, exactly and within a double's range:
// RapidJSON 1.1's own full-precision conversion reads past its table of powers of ten for
// a number such as 0.000005555551185551e-331 and answers garbage for 0e300. Integers that
// fit 64 bits stay integers, as RapidJSON keeps them; a number no double holds (one that
// would overflow or underflow to zero) stops the parse.
template <typename Document>
class ExactNumbers {
 public:
  explicit ExactNumbers(Document& doc) : doc_(doc) {}

  // Receives the text of a number. Returning false stops the reader, which then reports a parse
  // error.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const char* end = text + length;
    // Only text without a fraction or exponent can be an integer, so 1.0 and 1e3 go straight to
    // the double conversion.
    if (std::none_of(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
      int64_t negative = 0;
      uint64_t positive = 0;
      // Negative text is tried as int64 and the rest as uint64. 18446744073709551615 still fits;
      // 18446744073709551616 does not, and falls through to the double conversion.
      if (*text == '-' && std::from_chars(text, end, negative).ec == std::errc())
        return doc_.Int64(negative);
      if (*text != '-' && std::from_chars(text, end, positive).ec == std::errc())
        return doc_.Uint64(positive);
    }
    double value = 0;
    const std::from_chars_result read = std::from_chars(text, end, value);
    // The conversion must use up the whole text. 1e999 comes back as out of range, so it is
    // refused rather than turned into infinity.
    return read.ec == std::errc() && read.ptr == end && doc_.Double(value);
  }

  // The rest is passed on unchanged. The reader's template needs the numeric handlers to compile,
  // though with the numbers-as-strings flag numbers arrive through RawNumber.
  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned u) { return doc_.Uint(u); }
  bool Int64(int64_t i) { return doc_.Int64(i); }
  bool Uint64(uint64_t u) { return doc_.Uint64(u); }
  bool Double(double d) { return doc_.Double(d); }
  // The copy flag must be passed on: the reader sets it when the text is not parsed in place, and
  // the document then keeps its own copy of the string. Without that, strings would point into
  // memory gone after parsing.
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return doc_.String(text, length, copy);
  }
  bool StartObject() { return doc_.StartObject(); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return doc_.Key(text, length, copy);
  }
  bool EndObject(rapidjson::SizeType members) { return doc_.EndObject(members); }
  bool StartArray() { return doc_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) { return doc_.EndArray(elements); }

 private:
  Document& doc_;
};

// A page value parsed into buffers of its own, on the caller's stack: a call's arguments
// parse without a heap allocation; what does not fit goes on in heap chunks.
class PageDocument {
 public:
  // The document's stack starts with half of stack_buffer_, 512 of 1024 bytes, which leaves room
  // in the same pool for the reader that Parse creates.
  PageDocument()
      : values_(value_buffer_, sizeof(value_buffer_)),
        stack_(stack_buffer_, sizeof(stack_buffer_)),
        doc_(&values_, sizeof(stack_buffer_) / 2, &stack_) {}
  // The pools point into this object's own buffers, so a copy would refer to the memory of the
  // original.
  PageDocument(const PageDocument&) = delete;
  PageDocument& operator=(const PageDocument&) = delete;

  // False when |json| is not well-formed, nests deeper than the bound the recursive
  // parser can take on the renderer thread's stack or holds a number no double holds.
  // A lone surrogate in a string reads as U+FFFD.
  bool Parse(const std::string& text) {
    // Must come before the reader runs, since the reader recurses once per nesting level.
    if (!plat::JsonNestingWithin(text))
      return false;
    // Declared outside the choice below because json may refer to it until parsing ends.
    std::string mended;
    const std::string& json = ReplaceLoneSurrogateEscapes(text, &mended) ? mended : text;
    // What Document::Parse does, with ExactNumbers between the reader and the document.
    bool parsed = false;
    // Kept in a named variable because Populate takes its generator by non-const reference.
    auto read = [&](Document& doc) {
      rapidjson::MemoryStream bytes(json.data(), json.size());
      rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
      rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, Pool> reader(&stack_);
      ExactNumbers<Document> events(doc);
      parsed = !reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(in, events).IsError();
      return parsed;
    };
    // Populate takes the finished root off the document's stack only when the generator returns
    // true; after a failed parse there is no root to take, hence the result returned by the
    // lambda.
    doc_.Populate(read);
    return parsed;
  }
  // Valid only while this PageDocument lives, as the tree sits in its buffers and pools.
  const rapidjson::Value& root() const { return doc_; }

 private:
  typedef rapidjson::MemoryPoolAllocator<> Pool;
  typedef rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, Pool> Document;
  // The declaration order matters: buffers, then the pools over them, then the document that
  // allocates from the pools. Destruction runs the other way, so the document goes while its
  // memory is still there.
  alignas(16) char value_buffer_[2048];
  alignas(16) char stack_buffer_[1024];
  Pool values_;
  Pool stack_;
  Document doc_;
};

// Writes the text as UTF-8 with its length, so an embedded zero character does not cut it short.
void WriteString(JsonWriter& writer, const CefString& text) {
  std::string utf8 = text.ToString();
  writer.String(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// Writes only the tag member; the caller opens the object before and closes it after.
void WriteTag(JsonWriter& writer, const char* tag) {
  writer.Key("$");
  writer.String(tag);
}

void WriteTaggedId(JsonWriter& writer, const char* tag, int64_t id) {
  WriteTag(writer, tag);
  writer.Key("id");
  writer.Int64(id);
}

// Writes values for one text. The set of described objects lasts as long as the Encoder, so values
// written by the same one can refer back to each other's objects.
class Encoder {
 public:
  Encoder(V8ContextImpl* context, std::vector<std::shared_ptr<const std::string>>* binaries)
      : context_(context), binaries_(binaries) {}

  void Write(JsonWriter& writer, CefRefPtr<CefV8Value> value, int depth) {
    // A missing value and one nested too deep both become undefined. The depth limit also ends the
    // recursion for arrays and page snapshots, which are not tracked by id as native objects are.
    if (!value || depth > kMaxDepth) {
      writer.StartObject();
      WriteTag(writer, "u");
      writer.EndObject();
      return;
    }
    // The cast is unchecked, so values given to the Encoder must be V8ValueImpl objects.
    V8ValueImpl* impl = static_cast<V8ValueImpl*>(value.get());
    switch (impl->type()) {
      case V8ValueImpl::Type::kUndefined:
        writer.StartObject();
        WriteTag(writer, "u");
        writer.EndObject();
        return;
      // Null has a JSON form of its own, which keeps it distinct from the tagged undefined above.
      case V8ValueImpl::Type::kNull:
        writer.Null();
        return;
      case V8ValueImpl::Type::kBool:
        writer.Bool(impl->GetBoolValue());
        return;
      case V8ValueImpl::Type::kInt:
        writer.Int(impl->GetIntValue());
        return;
      case V8ValueImpl::Type::kUInt:
        writer.Uint(impl->GetUIntValue());
        return;
      case V8ValueImpl::Type::kDouble:
        WriteDouble(writer, impl->GetDoubleValue());
        return;
      case V8ValueImpl::Type::kDate:
        writer.StartObject();
        WriteTag(writer, "d");
        writer.Key("v");
        // Seconds back to milliseconds, the reverse of DecodeTagged: 1.5 becomes 1500.
        writer.Double(impl->GetDateValue().GetDoubleT() * 1000.0);
        writer.EndObject();
        return;
      case V8ValueImpl::Type::kString:
        WriteString(writer, impl->GetStringValue());
        return;
      case V8ValueImpl::Type::kArrayBuffer:
        WriteBuffer(writer, impl);
        return;
      case V8ValueImpl::Type::kArray:
        writer.StartArray();
        for (const auto& element : impl->elements())
          Write(writer, element, depth + 1);
        writer.EndArray();
        return;
      case V8ValueImpl::Type::kFunction:
        WriteFunction(writer, impl);
        return;
      case V8ValueImpl::Type::kObject:
        WriteObject(writer, impl, depth);
        return;
    }
  }

 private:
  void WriteDouble(JsonWriter& writer, double v) {
    // Negative zero compares equal to 0, so only its sign bit tells it from the plain zero that
    // JSON can carry.
    if (std::isfinite(v) && !(v == 0 && std::signbit(v))) {
      writer.Double(v);
      return;
    }
    writer.StartObject();
    WriteTag(writer, "n");
    writer.Key("v");
    // NaN is tested first because comparisons with it are false. A zero that gets this far can
    // only be -0, since +0 was written above.
    writer.String(std::isnan(v) ? "NaN" : v == 0 ? "-0" : v > 0 ? "Infinity" : "-Infinity");
    writer.EndObject();
  }

  // Writes the bytes inline as base64 under "b", or, when the caller collects binaries, only a
  // reference under "B".
  void WriteBuffer(JsonWriter& writer, V8ValueImpl* impl) {
    writer.StartObject();
    if (binaries_) {
      WriteTag(writer, "B");
      writer.Key("i");
      // The index is the size before the push, so it names the entry added next: the first buffer
      // in an empty list gets 0, the second 1. Swapping the two steps would shift the indexes by
      // one.
      writer.Uint64(binaries_->size());
      binaries_->push_back(impl->shared_buffer());
    } else {
      WriteTag(writer, "b");
      writer.Key("v");
      WriteString(writer, CefBase64Encode(impl->buffer().data(), impl->buffer().size()));
    }
    writer.EndObject();
  }

  // A native value by its id, kept by the context so that the answer can name it.
  void WriteNative(JsonWriter& writer, V8ValueImpl* impl, const char* tag) {
    if (context_)
      context_->RememberNative(impl);
    WriteTaggedId(writer, tag, impl->native_id());
  }

  // A page's own function goes back under the id the page gave it. A native one is remembered by
  // the context first, so that a later DecodePageCall can find it by id.
  void WriteFunction(JsonWriter& writer, V8ValueImpl* impl) {
    writer.StartObject();
    if (impl->is_page_function()) {
      WriteTaggedId(writer, "f", impl->page_function_id());
    } else {
      WriteNative(writer, impl, "nf");
      writer.Key("name");
      WriteString(writer, impl->GetFunctionName());
    }
    writer.EndObject();
  }

  void WriteObject(JsonWriter& writer, V8ValueImpl* impl, int depth) {
    writer.StartObject();
    // Chooses between three forms: a plain copy under "o", a back reference under "r" for an
    // object this Encoder has already described, and a full description under "no" the first time.
    if (!impl->IsUserCreated() || !impl->native_id()) {
      // A page snapshot (or the global object) goes back as a plain object.
      WriteTag(writer, "o");
    } else if (!described_.insert(impl->native_id()).second) {
      // The id was recorded before the members were written, so an object 7 that holds itself ends
      // here as {"$":"r","id":7} instead of recursing.
      WriteTaggedId(writer, "r", impl->native_id());
      writer.EndObject();
      return;
    } else {
      WriteNative(writer, impl, "no");
    }
    writer.Key("v");
    writer.StartObject();
    for (const auto& property : impl->properties()) {
      WriteString(writer, property.key);
      // Members are encoded one level deeper, so the depth limit covers nested objects as well as
      // arrays.
      Write(writer, property.value, depth + 1);
    }
    writer.EndObject();
    if (impl->IsUserCreated() && !impl->slow_methods().empty()) {
      // The injected script sends calls of these through the slow path.
      writer.Key("s");
      writer.StartArray();
      for (const std::string& name : impl->slow_methods())
        WriteString(writer, CefString(name));
      writer.EndArray();
    }
    writer.EndObject();
  }

  V8ContextImpl* context_;
  std::vector<std::shared_ptr<const std::string>>* binaries_;
  // Native ids already written in full by this Encoder.
  std::set<int64_t> described_;
};

// Decodes each element of the JSON array |array| as a call argument into |arguments|, which
// is left as it was when one of them cannot be decoded.
bool DecodeArgumentList(const rapidjson::Value& array,
                        V8ContextImpl* context,
                        CefV8ValueList* arguments) {
  // Built apart and swapped in at the end, so that a bad third argument does not leave the first
  // two in the caller's list.
  CefV8ValueList result;
  result.reserve(array.Size());
  for (const auto& element : array.GetArray()) {
    // Starts at depth 1, as the enclosing array counts as level 0.
    CefRefPtr<CefV8Value> value = Decode(element, context, 1);
    if (!value)
      return false;
    result.push_back(value);
  }
  arguments->swap(result);
  return true;
}

}  // namespace

// Reads a JSON array as an argument list. The context may be null as long as the text names no
// functions or native objects, whose tags need one.
bool DecodePageArguments(const std::string& json,
                         V8ContextImpl* context,
                         CefV8ValueList* arguments) {
  PageDocument parsed;
  if (!parsed.Parse(json) || !parsed.root().IsArray())
    return false;
  return DecodeArgumentList(parsed.root(), context, arguments);
}

// Reads a call such as {"f":12,"t":...,"a":[1],"r":5}: the native function's id, an optional
// receiver, the arguments, and an optional number for page_ran, which is 0 when absent. On false,
// function, receiver and arguments are unchanged, but page_ran may have been set.
bool DecodePageCall(const std::string& json,
                    V8ContextImpl* context,
                    CefRefPtr<CefV8Value>* function,
                    CefRefPtr<CefV8Value>* receiver,
                    CefV8ValueList* arguments,
                    int64_t* page_ran) {
  PageDocument parsed;
  if (!context || !parsed.Parse(json) || !parsed.root().IsObject())
    return false;
  const rapidjson::Value& doc = parsed.root();
  auto f = doc.FindMember("f");
  auto t = doc.FindMember("t");
  auto a = doc.FindMember("a");
  if (f == doc.MemberEnd() || !f->value.IsInt64() || a == doc.MemberEnd() || !a->value.IsArray())
    return false;
  auto r = doc.FindMember("r");
  *page_ran = r != doc.MemberEnd() && r->value.IsInt64() ? r->value.GetInt64() : 0;
  CefRefPtr<V8ValueImpl> native = context->FindNative(f->value.GetInt64());
  // The id may belong to a native object that is not a function, which cannot be called.
  if (!native || !native->IsFunction())
    return false;
  // Stays a null pointer when the call has no "t", which differs from a receiver sent as a tagged
  // undefined.
  CefRefPtr<CefV8Value> self;
  if (t != doc.MemberEnd()) {
    self = Decode(t->value, context, 1);
    if (!self)
      return false;
  }
  // The last step that can fail, so the outputs below are set only together with the arguments.
  if (!DecodeArgumentList(a->value, context, arguments))
    return false;
  *function = native.get();
  *receiver = self;
  return true;
}

// Reads a single value of any kind. A null pointer means the text was malformed or could not be
// decoded; the text null gives a V8 null instead.
CefRefPtr<CefV8Value> DecodePageValue(const std::string& json, V8ContextImpl* context) {
  PageDocument parsed;
  if (!parsed.Parse(json))
    return nullptr;
  return Decode(parsed.root(), context, 0);
}

// Writes one value. When binaries is given, buffers are appended to it and the text holds only
// their positions, so the two belong together; a list that already has two entries gives the next
// buffer index 2.
std::string EncodeForPage(CefRefPtr<CefV8Value> value,
                          V8ContextImpl* context,
                          std::vector<std::shared_ptr<const std::string>>* binaries) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  // A fresh Encoder per call keeps the text self-contained: it has no back references to objects
  // described in an earlier text.
  Encoder(context, binaries).Write(writer, value, 0);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string EncodeListForPage(const CefV8ValueList& values,
                              V8ContextImpl* context,
                              std::vector<std::shared_ptr<const std::string>>* binaries) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  // One Encoder serves the whole list, so an object passed twice is described in the first place
  // and is a back reference in the second.
  Encoder encoder(context, binaries);
  writer.StartArray();
  for (const auto& value : values)
    encoder.Write(writer, value, 1);
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace cefshim
