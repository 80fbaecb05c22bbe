/*
 * Serialises values and process messages into a flat little-endian byte string and rebuilds them.
 * Writing walks a tree of ValueNode through the mutually recursive PutNode, PutListStore and
 * PutDictStore; reading mirrors it with NodeReader, which advances the cursor of the WireReader it
 * was given. A reader that has failed stays failed, so a caller can chain reads and stop at the
 * first false. Writer and reader must change together, because nothing in the bytes names a format
 * version.
 */
#include "common/link/wire_codec.h"

#include <cstring>

#include "common/value_node.h"

namespace cefshim {
namespace {

static_assert(sizeof(double) == 8, "doubles travel as 8 bytes");

// These numbers are the wire format itself, so both ends must share them. Zero is left out, which
// makes a zero byte in type position a decoding error.
enum WireType : uint8_t {
  kWireNull = 1,
  kWireBool = 2,
  kWireInt = 3,
  kWireDouble = 4,
  kWireString = 5,
  kWireBinary = 6,
  kWireDictionary = 7,
  kWireList = 8,
};

// Emits the lowest byte first by shifting, so the host's byte order does not matter: 0x01020304 in
// 4 bytes becomes 04 03 02 01.
void PutLE(std::string* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Declared ahead because containers write their children through it and it writes containers.
void PutNode(WireWriter& w, const ValueNode& n);

// Writes no type byte; PutNode adds one for a nested list, while PutList uses this bare form at
// the top level.
void PutListStore(WireWriter& w, const ListStore& list) {
  w.PutU32(static_cast<uint32_t>(list.items.size()));
  for (const ValueNode& item : list.items)
    PutNode(w, item);
}

void PutDictStore(WireWriter& w, const DictStore& dict) {
  w.PutU32(static_cast<uint32_t>(dict.items.size()));
  for (const auto& kv : dict.items) {
    // Keys carry no type byte since they are always strings.
    w.PutString(kv.first);
    PutNode(w, kv.second);
  }
}

void PutNode(WireWriter& w, const ValueNode& n) {
  switch (n.type) {
    // An invalid value travels as null and therefore comes back as null, not as invalid.
    case VTYPE_INVALID:
    case VTYPE_NULL:
      w.PutU8(kWireNull);
      return;
    case VTYPE_BOOL:
      w.PutU8(kWireBool);
      // Normalised to 0 or 1, as the reader refuses other bytes.
      w.PutU8(n.b ? 1 : 0);
      return;
    case VTYPE_INT:
      w.PutU8(kWireInt);
      w.PutI32(n.i);
      return;
    case VTYPE_DOUBLE:
      w.PutU8(kWireDouble);
      w.PutDouble(n.d);
      return;
    case VTYPE_STRING:
      w.PutU8(kWireString);
      w.PutString(n.s);
      return;
    case VTYPE_BINARY:
      w.PutU8(kWireBinary);
      // PutBytes adds no length of its own, so the length has to be written here for GetBytes to
      // find.
      w.PutU32(static_cast<uint32_t>(n.bin->size()));
      w.PutBytes(n.bin->data(), n.bin->size());
      return;
    case VTYPE_DICTIONARY:
      w.PutU8(kWireDictionary);
      PutDictStore(w, *n.dict);
      return;
    case VTYPE_LIST:
      w.PutU8(kWireList);
      PutListStore(w, *n.list);
      return;
  }
}

// Reads values into nodes; depth-limited, never allocates more elements than bytes remain.
class NodeReader {
 public:
  // The reader is borrowed and shared: what is consumed here moves the caller's position too.
  explicit NodeReader(WireReader* r) : r_(r) {}

  // Assigns |out| only once a value is complete. A false answer does not always mark the
  // WireReader as failed (an unknown type byte, for one), so the public getters call Fail()
  // themselves.
  bool ReadNode(ValueNode* out, int depth) {
    // Bounds the recursion and so the stack. The outermost value has depth 0 and its children
    // depth 1; a value at depth 200 is still read, one at 201 is refused.
    if (depth > kMaxWireDepth)
      return false;
    uint8_t type = 0;
    if (!r_->GetU8(&type))
      return false;
    switch (type) {
      case kWireNull:
        *out = ValueNode::Null();
        return true;
      case kWireBool: {
        uint8_t b = 0;
        if (!r_->GetU8(&b) || b > 1)
          return false;
        *out = ValueNode::Bool(b == 1);
        return true;
      }
      case kWireInt: {
        int32_t i = 0;
        if (!r_->GetI32(&i))
          return false;
        *out = ValueNode::Int(i);
        return true;
      }
      case kWireDouble: {
        double d = 0;
        if (!r_->GetDouble(&d))
          return false;
        *out = ValueNode::Double(d);
        return true;
      }
      case kWireString: {
        std::string s;
        if (!r_->GetString(&s))
          return false;
        *out = ValueNode::String(std::move(s));
        return true;
      }
      case kWireBinary: {
        std::string s;
        if (!r_->GetBytes(&s))
          return false;
        *out = ValueNode::Binary(std::make_shared<const std::vector<uint8_t>>(s.begin(), s.end()));
        return true;
      }
      case kWireDictionary: {
        auto store = std::make_shared<DictStore>();
        // Passes its own depth on unchanged; the step to the next level happens where the children
        // are read.
        if (!ReadDict(store.get(), depth))
          return false;
        *out = ValueNode::Dict(std::move(store));
        return true;
      }
      case kWireList: {
        auto store = std::make_shared<ListStore>();
        if (!ReadList(store.get(), depth))
          return false;
        *out = ValueNode::List(std::move(store));
        return true;
      }
      default:
        return false;
    }
  }

  bool ReadList(ListStore* list, int depth) {
    uint32_t count = 0;
    // A value takes at least one byte, so a count above the bytes left cannot be honest. The test
    // must precede reserve(): a count of 4294967295 with 10 bytes left would otherwise ask for a
    // huge allocation.
    if (!r_->GetU32(&count) || count > r_->remaining())
      return false;
    list->items.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
      ValueNode item;
      if (!ReadNode(&item, depth + 1))
        return false;
      list->items.push_back(std::move(item));
    }
    return true;
  }

  bool ReadDict(DictStore* dict, int depth) {
    uint32_t count = 0;
    // The same bound is loose here, as an entry needs at least 5 bytes (4 for the key length, 1
    // for the type); short data still fails in the loop.
    if (!r_->GetU32(&count) || count > r_->remaining())
      return false;
    for (uint32_t k = 0; k < count; ++k) {
      std::string key;
      ValueNode item;
      if (!r_->GetString(&key) || !ReadNode(&item, depth + 1))
        return false;
      // When a key occurs twice, the later value replaces the earlier one.
      dict->items[key] = std::move(item);
    }
    return true;
  }

 private:
  WireReader* r_;
};

}  // namespace

void WireWriter::PutU8(uint8_t v) {
  out_->push_back(static_cast<char>(v));
}

void WireWriter::PutU32(uint32_t v) {
  PutLE(out_, v, 4);
}

void WireWriter::PutI32(int32_t v) {
  // Negative numbers travel in two's complement: -2 becomes FE FF FF FF.
  PutLE(out_, static_cast<uint32_t>(v), 4);
}

void WireWriter::PutU64(uint64_t v) {
  PutLE(out_, v, 8);
}

void WireWriter::PutI64(int64_t v) {
  PutLE(out_, static_cast<uint64_t>(v), 8);
}

void WireWriter::PutDouble(double v) {
  uint64_t bits;
  // Copies the bit pattern rather than converting, so -0.0, infinities and NaNs survive.
  std::memcpy(&bits, &v, sizeof(bits));
  PutLE(out_, bits, 8);
}

void WireWriter::PutString(const std::string& v) {
  PutU32(static_cast<uint32_t>(v.size()));
  out_->append(v);
}

void WireWriter::PutBytes(const void* data, size_t size) {
  out_->append(static_cast<const char*>(data), size);
}

void WireWriter::PutValue(CefRefPtr<CefValue> value) {
  // A missing value is written as a null value, which keeps the stream decodable.
  if (!value) {
    PutU8(kWireNull);
    return;
  }
  PutNode(*this, value->node());
}

void WireWriter::PutList(CefRefPtr<CefListValue> list) {
  // A missing list is written as an empty one, so the reader gets an empty list back and cannot
  // tell the two apart. PutDictionary does the same.
  if (!list) {
    PutU32(0);
    return;
  }
  PutListStore(*this, *list->store());
}

void WireWriter::PutDictionary(CefRefPtr<CefDictionaryValue> dict) {
  if (!dict) {
    PutU32(0);
    return;
  }
  PutDictStore(*this, *dict->store());
}

// The fixed-size reads pass through here. It checks before copying, so a short read moves nothing
// and then blocks the reads that follow.
bool WireReader::Take(void* out, size_t n) {
  if (!ok_ || remaining() < n)
    return Fail();
  std::memcpy(out, p_, n);
  p_ += n;
  return true;
}

bool WireReader::GetU8(uint8_t* v) {
  return Take(v, 1);
}

bool WireReader::GetU32(uint32_t* v) {
  // Assembled from single bytes, which frees the data from any alignment or byte order of the
  // host.
  uint8_t b[4];
  if (!Take(b, 4))
    return false;
  *v = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

bool WireReader::GetI32(int32_t* v) {
  uint32_t u;
  if (!GetU32(&u))
    return false;
  *v = static_cast<int32_t>(u);
  return true;
}

bool WireReader::GetU64(uint64_t* v) {
  // The low half comes first, matching the byte order PutLE produces for 8 bytes.
  uint32_t lo, hi;
  if (!GetU32(&lo) || !GetU32(&hi))
    return false;
  *v = uint64_t{lo} | uint64_t{hi} << 32;
  return true;
}

bool WireReader::GetI64(int64_t* v) {
  uint64_t u;
  if (!GetU64(&u))
    return false;
  *v = static_cast<int64_t>(u);
  return true;
}

bool WireReader::GetDouble(double* v) {
  uint64_t bits;
  if (!GetU64(&bits))
    return false;
  std::memcpy(v, &bits, sizeof(bits));
  return true;
}

bool WireReader::GetString(std::string* v) {
  uint32_t n;
  if (!GetU32(&n))
    return false;
  // The length is compared with what is left before the pointer moves, and |v| stays untouched on
  // failure.
  if (remaining() < n)
    return Fail();
  v->assign(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return true;
}

bool WireReader::GetBytes(std::string* v) {
  // Strings and binaries share one layout, and neither is checked for UTF-8 here.
  return GetString(v);
}

CefRefPtr<CefValue> WireReader::GetValue(bool read_only) {
  NodeReader reader(this);
  ValueNode node;
  if (!ok_ || !reader.ReadNode(&node, 0)) {
    // Latches the failure, so that ok() and AtEnd() also report malformed content that was long
    // enough to read.
    Fail();
    return nullptr;
  }
  return ValueFromNode(node, read_only);
}

CefRefPtr<CefListValue> WireReader::GetList(bool read_only) {
  NodeReader reader(this);
  auto store = std::make_shared<ListStore>();
  if (!ok_ || !reader.ReadList(store.get(), 0)) {
    Fail();
    return nullptr;
  }
  return new CefListValue(std::move(store), false, read_only);
}

CefRefPtr<CefDictionaryValue> WireReader::GetDictionary(bool read_only) {
  NodeReader reader(this);
  auto store = std::make_shared<DictStore>();
  if (!ok_ || !reader.ReadDict(store.get(), 0)) {
    Fail();
    return nullptr;
  }
  return new CefDictionaryValue(std::move(store), false, read_only);
}

std::string EncodeValue(CefRefPtr<CefValue> value) {
  std::string out;
  WireWriter(&out).PutValue(value);
  return out;
}

CefRefPtr<CefValue> DecodeValue(const void* data, size_t size) {
  WireReader reader(data, size);
  CefRefPtr<CefValue> value = reader.GetValue();
  // Bytes left over after the value make the whole input invalid.
  return value && reader.AtEnd() ? value : nullptr;
}

std::string EncodeProcessMessage(CefRefPtr<CefProcessMessage> message) {
  std::string out;
  // A missing message gives an empty string, which DecodeProcessMessage refuses because the name
  // length is absent.
  if (!message)
    return out;
  WireWriter w(&out);
  // A message named "hi" without arguments takes 10 bytes: 02 00 00 00, 68 69, then the list count
  // 00 00 00 00.
  w.PutString(message->GetName().ToString());
  w.PutList(message->GetArgumentList());
  return out;
}

CefRefPtr<CefProcessMessage> DecodeProcessMessage(const void* data, size_t size) {
  WireReader reader(data, size);
  std::string name;
  if (!reader.GetString(&name))
    return nullptr;
  // The arguments are marked read-only, like the message built around them.
  CefRefPtr<CefListValue> args = reader.GetList(true);
  if (!args || !reader.AtEnd())
    return nullptr;
  return new CefProcessMessage(name, args, true);
}

}  // namespace cefshim
