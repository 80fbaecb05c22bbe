// NativeCollectionUtil: the list and map operations a host needs through the plain function
// table: build a string list or string map to pass as an argument, and read the size and
// items of a list a result carries. Stateless; any thread (a list is used by one thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/runtime/host_objects.h"

namespace lookhub {

class NativeCollectionUtil {
 public:
  static NativeCollectionUtil& getInstance();

  std::shared_ptr<core::StringListObject> constructArrayList() const;
  // Appends; a null list is left alone.
  void addToArrayList(const std::string& value,
                      const std::shared_ptr<core::StringListObject>& list) const;
  std::shared_ptr<core::StringMapObject> constructStringMap() const;
  // Puts the pair, replacing an earlier value under the key; a null map is left alone.
  void addVauleToMap(const std::string& key,
                     const std::string& value,
                     const std::shared_ptr<core::StringMapObject>& map) const;
  // 0 for a null list.
  int32_t getListSize(const std::shared_ptr<core::ListObject>& list) const;
  int32_t getArrayListSize(const std::shared_ptr<core::ListObject>& list) const;
  // Null for a null list or an index outside [0, size).
  core::ObjectRef getListItem(int32_t index, const std::shared_ptr<core::ListObject>& list) const;
  core::ObjectRef getArrayListItem(int32_t index,
                                   const std::shared_ptr<core::ListObject>& list) const;
  std::optional<std::string> getStringListItem(
      int32_t index,
      const std::shared_ptr<core::StringListObject>& list) const;
  std::optional<std::string> getStringArrayItem(
      int32_t index,
      const std::shared_ptr<core::StringListObject>& list) const;

 private:
  NativeCollectionUtil() = default;
};

}  // namespace lookhub
