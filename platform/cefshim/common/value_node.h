// The storage behind the engine's value classes. A ValueNode holds one value; dictionaries
// and lists hold their children by value, shared through shared_ptr so that a view read from
// a container (CefDictionaryValue::GetDictionary) edits the container's own child.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_values.h"

namespace cefshim {

struct ValueNode {
  cef_value_type_t type = VTYPE_NULL;
  bool b = false;
  int i = 0;
  double d = 0.0;
  std::string s;  // UTF-8
  std::shared_ptr<const std::vector<uint8_t>> bin;
  std::shared_ptr<DictStore> dict;
  std::shared_ptr<ListStore> list;

  static ValueNode Null() { return ValueNode(); }
  static ValueNode Bool(bool v);
  static ValueNode Int(int v);
  // Non-finite values are stored as 0.
  static ValueNode Double(double v);
  static ValueNode String(std::string v);
  static ValueNode Binary(std::shared_ptr<const std::vector<uint8_t>> v);
  static ValueNode Dict(std::shared_ptr<DictStore> v);
  static ValueNode List(std::shared_ptr<ListStore> v);

  // A copy whose dictionaries and lists are new storage (binary bytes stay shared: they
  // never change).
  ValueNode DeepCopy(bool exclude_empty_children = false) const;
  bool Equals(const ValueNode& other) const;
};

struct DictStore {
  std::map<std::string, ValueNode> items;
};

struct ListStore {
  std::vector<ValueNode> items;
};

// Copy of the node a CefValue/CefDictionaryValue/CefListValue/CefBinaryValue holds, for
// storing it in a container.
ValueNode NodeFromValue(CefRefPtr<CefValue> value);
// A CefValue for a stored node; containers inside stay shared with |node|.
CefRefPtr<CefValue> ValueFromNode(const ValueNode& node, bool read_only);

}  // namespace cefshim
