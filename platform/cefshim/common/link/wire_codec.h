// The byte form of values and process messages on the link between the browser process and
// its pagehosts. Types survive the trip (an int stays an int, 2.0 stays a double).
//
// All numbers little-endian. A value is a type byte and its payload:
//   1 null      (nothing)
//   2 bool      u8 0 or 1
//   3 int       i32
//   4 double    f64 (IEEE 754)
//   5 string    u32 byte length, UTF-8 bytes
//   6 binary    u32 byte length, bytes
//   7 dictionary u32 count, then count times (u32 key length, UTF-8 key, value)
//   8 list      u32 count, then count values
// A process message is u32 name length, UTF-8 name, then its argument list as a list
// payload (u32 count, values). Decoding refuses unknown types, lengths past the end, bool
// bytes other than 0 and 1, and nesting deeper than kMaxWireDepth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace cefshim {

constexpr int kMaxWireDepth = 200;

class WireWriter {
 public:
  explicit WireWriter(std::string* out) : out_(out) {}
  void PutU8(uint8_t v);
  void PutU32(uint32_t v);
  void PutI32(int32_t v);
  void PutU64(uint64_t v);
  void PutI64(int64_t v);
  void PutDouble(double v);
  // u32 length and the bytes.
  void PutString(const std::string& v);
  void PutBytes(const void* data, size_t size);
  void PutValue(CefRefPtr<CefValue> value);
  // Payloads without the type byte (u32 count, ...).
  void PutList(CefRefPtr<CefListValue> list);
  void PutDictionary(CefRefPtr<CefDictionaryValue> dict);

 private:
  std::string* out_;
};

class WireReader {
 public:
  WireReader(const void* data, size_t size)
      : p_(static_cast<const uint8_t*>(data)), end_(p_ + size) {}
  // Each answers false (and the reader stays failed) when the data is short or malformed.
  bool GetU8(uint8_t* v);
  bool GetU32(uint32_t* v);
  bool GetI32(int32_t* v);
  bool GetU64(uint64_t* v);
  bool GetI64(int64_t* v);
  bool GetDouble(double* v);
  bool GetString(std::string* v);
  bool GetBytes(std::string* v);
  // Null on malformed data. |read_only| marks the result as received values are.
  CefRefPtr<CefValue> GetValue(bool read_only = false);
  CefRefPtr<CefListValue> GetList(bool read_only = false);
  CefRefPtr<CefDictionaryValue> GetDictionary(bool read_only = false);

  bool ok() const { return ok_; }
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  bool AtEnd() const { return ok_ && p_ == end_; }

 private:
  bool Take(void* out, size_t n);
  bool Fail() {
    ok_ = false;
    return false;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

std::string EncodeValue(CefRefPtr<CefValue> value);
// Null unless |data| holds exactly one well-formed value.
CefRefPtr<CefValue> DecodeValue(const void* data, size_t size);

std::string EncodeProcessMessage(CefRefPtr<CefProcessMessage> message);
// A read-only message; null unless |data| holds exactly one well-formed message.
CefRefPtr<CefProcessMessage> DecodeProcessMessage(const void* data, size_t size);

}  // namespace cefshim
