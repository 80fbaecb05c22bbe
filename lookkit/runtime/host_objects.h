// The list and map objects handed across the host boundary: a host builds string lists and
// string maps as arguments (effect ids, extra parameters) and walks the lists that results
// carry (effects, request headers). Each is one object a host holds by pinned reference;
// not synchronised: a list is filled by one thread and then only read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "lookkit/runtime/object.h"

namespace lookhub::core {

// A string as an object, for the items of string lists read as lists of any.
class StringObject : public Object {
 public:
  explicit StringObject(std::string value) : value_(std::move(value)) {}
  const std::string& get() const { return value_; }

 private:
  std::string value_;
};

// A list whose items a host reads without knowing their type.
class ListObject : public Object {
 public:
  virtual int32_t size() const = 0;
  // The item at |index| (a valid position) as an object; strings come as StringObject.
  virtual ObjectRef objectAt(int32_t index) const = 0;
};

// Its items may be shared with a record field, so that a host's handle, the record and every
// other handle of that field reach the same items.
template <typename T>
class ArrayListObject : public ListObject {
 public:
  ArrayListObject() = default;
  explicit ArrayListObject(std::vector<T> items)
      : items_(std::make_shared<std::vector<T>>(std::move(items))) {}
  // Shares |items| (not null).
  explicit ArrayListObject(std::shared_ptr<std::vector<T>> items) : items_(std::move(items)) {}

  std::vector<T>& items() { return *items_; }
  const std::vector<T>& items() const { return *items_; }
  const std::shared_ptr<std::vector<T>>& shared() const { return items_; }
  int32_t size() const override { return static_cast<int32_t>(items_->size()); }
  ObjectRef objectAt(int32_t index) const override {
    if constexpr (std::is_same_v<T, std::string>)
      return std::make_shared<StringObject>((*items_)[index]);
    else
      return (*items_)[index];
  }

 private:
  std::shared_ptr<std::vector<T>> items_ = std::make_shared<std::vector<T>>();
};

using StringListObject = ArrayListObject<std::string>;

class StringMapObject : public Object {
 public:
  std::map<std::string, std::string>& entries() { return entries_; }
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
};

}  // namespace lookhub::core
