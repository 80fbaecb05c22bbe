// The engine's value model: CefValue (any one value), CefBinaryValue, CefDictionaryValue
// (keys in ascending order) and CefListValue. Process messages, JSON and the renderer link
// carry these.
//
// Rules callers rely on: GetInt answers 0 for anything but an int (a bool or 1.5 included);
// GetDouble accepts ints; GetBool only bools, GetString only strings. A non-finite double is
// stored as 0. A dictionary or list handed to a Set* call is copied in; one read back with
// GetDictionary/GetList is a live view of the container's child (changes show in the
// container). GetValue answers a CefValue of its own whose dictionaries and lists are such
// views (setting a new scalar on it does not change the container). Values received from
// another process are read-only: their Set* calls fail.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "include/cef_base.h"

class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

namespace cefshim {
struct ValueNode;
struct DictStore;
struct ListStore;
}  // namespace cefshim

class CefValue : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefValue> Create();

  bool IsValid() const { return true; }
  bool IsOwned() const { return false; }
  bool IsReadOnly() const { return read_only_; }
  // True when both wrap the same dictionary, list or binary storage (or are one object).
  bool IsSame(CefRefPtr<CefValue> that);
  bool IsEqual(CefRefPtr<CefValue> that);
  CefRefPtr<CefValue> Copy();

  CefValueType GetType();
  bool GetBool();
  int GetInt();
  double GetDouble();
  CefString GetString();
  CefRefPtr<CefBinaryValue> GetBinary();
  CefRefPtr<CefDictionaryValue> GetDictionary();
  CefRefPtr<CefListValue> GetList();

  bool SetNull();
  bool SetBool(bool value);
  bool SetInt(int value);
  bool SetDouble(double value);
  bool SetString(const CefString& value);
  bool SetBinary(CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value);
  bool SetList(CefRefPtr<CefListValue> value);

  // Layer-internal access (JSON, wire codec).
  const cefshim::ValueNode& node() const { return *node_; }
  cefshim::ValueNode& mutable_node() { return *node_; }
  explicit CefValue(std::unique_ptr<cefshim::ValueNode> node, bool read_only = false);
  ~CefValue() override;

 private:
  std::unique_ptr<cefshim::ValueNode> node_;
  bool read_only_ = false;
  IMPLEMENT_REFCOUNTING(CefValue);
};

// Immutable bytes.
class CefBinaryValue : public CefBaseRefCounted {
 public:
  // Copies |data_size| bytes; answers null when |data| is null and the size is not 0.
  static CefRefPtr<CefBinaryValue> Create(const void* data, size_t data_size);

  bool IsValid() const { return true; }
  bool IsOwned() const { return false; }
  bool IsSame(CefRefPtr<CefBinaryValue> that);
  bool IsEqual(CefRefPtr<CefBinaryValue> that);
  CefRefPtr<CefBinaryValue> Copy();
  size_t GetSize();
  // Copies up to |buffer_size| bytes from |data_offset|; answers how many were copied.
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset);
  const void* GetRawData();

  explicit CefBinaryValue(std::shared_ptr<const std::vector<uint8_t>> bytes);
  const std::shared_ptr<const std::vector<uint8_t>>& bytes() const { return bytes_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  IMPLEMENT_REFCOUNTING(CefBinaryValue);
};

typedef std::vector<CefString> CefDictionaryKeyList;

class CefDictionaryValue : public CefBaseRefCounted {
 public:
  typedef std::vector<CefString> KeyList;

  static CefRefPtr<CefDictionaryValue> Create();

  bool IsValid() const { return true; }
  bool IsOwned() const { return owned_; }
  bool IsReadOnly() const { return read_only_; }
  bool IsSame(CefRefPtr<CefDictionaryValue> that);
  bool IsEqual(CefRefPtr<CefDictionaryValue> that);
  // A deep copy; with |exclude_empty_children| empty dictionaries and lists are left out.
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children);

  size_t GetSize();
  bool Clear();
  bool HasKey(const CefString& key);
  // Keys in ascending order.
  bool GetKeys(KeyList& keys);
  bool Remove(const CefString& key);
  CefValueType GetType(const CefString& key);
  CefRefPtr<CefValue> GetValue(const CefString& key);
  bool GetBool(const CefString& key);
  int GetInt(const CefString& key);
  double GetDouble(const CefString& key);
  CefString GetString(const CefString& key);
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key);
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key);
  CefRefPtr<CefListValue> GetList(const CefString& key);

  bool SetValue(const CefString& key, CefRefPtr<CefValue> value);
  bool SetNull(const CefString& key);
  bool SetBool(const CefString& key, bool value);
  bool SetInt(const CefString& key, int value);
  bool SetDouble(const CefString& key, double value);
  bool SetString(const CefString& key, const CefString& value);
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value);

  // Layer-internal access.
  CefDictionaryValue(std::shared_ptr<cefshim::DictStore> store, bool owned, bool read_only);
  const std::shared_ptr<cefshim::DictStore>& store() const { return store_; }

 private:
  bool Set(const CefString& key, cefshim::ValueNode&& node);
  const cefshim::ValueNode* Find(const CefString& key) const;

  std::shared_ptr<cefshim::DictStore> store_;
  bool owned_;
  bool read_only_;
  IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

class CefListValue : public CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  bool IsValid() const { return true; }
  bool IsOwned() const { return owned_; }
  bool IsReadOnly() const { return read_only_; }
  bool IsSame(CefRefPtr<CefListValue> that);
  bool IsEqual(CefRefPtr<CefListValue> that);
  CefRefPtr<CefListValue> Copy();

  // Grows with nulls or shrinks to |size|.
  bool SetSize(size_t size);
  size_t GetSize();
  bool Clear();
  bool Remove(size_t index);
  // VTYPE_INVALID past the end.
  CefValueType GetType(size_t index);
  CefRefPtr<CefValue> GetValue(size_t index);
  bool GetBool(size_t index);
  int GetInt(size_t index);
  double GetDouble(size_t index);
  CefString GetString(size_t index);
  CefRefPtr<CefBinaryValue> GetBinary(size_t index);
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index);
  CefRefPtr<CefListValue> GetList(size_t index);

  // Setting past the end pads the list with nulls.
  bool SetValue(size_t index, CefRefPtr<CefValue> value);
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  bool SetString(size_t index, const CefString& value);
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
  bool SetList(size_t index, CefRefPtr<CefListValue> value);

  // Layer-internal access.
  CefListValue(std::shared_ptr<cefshim::ListStore> store, bool owned, bool read_only);
  const std::shared_ptr<cefshim::ListStore>& store() const { return store_; }

 private:
  bool Set(size_t index, cefshim::ValueNode&& node);
  const cefshim::ValueNode* At(size_t index) const;

  std::shared_ptr<cefshim::ListStore> store_;
  bool owned_;
  bool read_only_;
  IMPLEMENT_REFCOUNTING(CefListValue);
};
