/*
 * Builds string lists and maps for a host and reads lists back by index. Every operation that
 * takes a collection accepts a null one, and a read outside the list gives an empty result instead
 * of an error. The ArrayList and StringArray readers forward to the plain list readers, so the
 * null and range rules live in one place.
 */
#include "lookkit/hub/native_collection_util.h"

namespace lookhub {
namespace {

// With size 3 the indexes 0 to 2 pass, while -1 and 3 fail. With size 0 even index 0 fails.
bool inRange(int32_t index, int32_t size) {
  return index >= 0 && index < size;
}

}  // namespace

// The instance is created on first use, which the language makes thread-safe, and is never
// deleted, so it stays usable while other statics are destroyed at exit.
NativeCollectionUtil& NativeCollectionUtil::getInstance() {
  static NativeCollectionUtil* instance = new NativeCollectionUtil();
  return *instance;
}

std::shared_ptr<core::StringListObject> NativeCollectionUtil::constructArrayList() const {
  auto list = std::make_shared<core::StringListObject>();
  // Sets aside capacity only; the list still has size 0.
  list->items().reserve(10);
  return list;
}

void NativeCollectionUtil::addToArrayList(
    const std::string& value,
    const std::shared_ptr<core::StringListObject>& list) const {
  if (list)
    list->items().push_back(value);
}

std::shared_ptr<core::StringMapObject> NativeCollectionUtil::constructStringMap() const {
  return std::make_shared<core::StringMapObject>();
}

void NativeCollectionUtil::addVauleToMap(const std::string& key,
                                         const std::string& value,
                                         const std::shared_ptr<core::StringMapObject>& map) const {
  if (map)
    map->entries()[key] = value;
}

int32_t NativeCollectionUtil::getListSize(const std::shared_ptr<core::ListObject>& list) const {
  return list ? list->size() : 0;
}

int32_t NativeCollectionUtil::getArrayListSize(
    const std::shared_ptr<core::ListObject>& list) const {
  return getListSize(list);
}

core::ObjectRef NativeCollectionUtil::getListItem(
    int32_t index,
    const std::shared_ptr<core::ListObject>& list) const {
  if (!list || !inRange(index, list->size()))
    return nullptr;
  return list->objectAt(index);
}

core::ObjectRef NativeCollectionUtil::getArrayListItem(
    int32_t index,
    const std::shared_ptr<core::ListObject>& list) const {
  return getListItem(index, list);
}

std::optional<std::string> NativeCollectionUtil::getStringListItem(
    int32_t index,
    const std::shared_ptr<core::StringListObject>& list) const {
  // The check has to come before the indexing below. The nullopt result lets a caller tell a
  // missing item from a stored empty string.
  if (!list || !inRange(index, list->size()))
    return std::nullopt;
  return list->items()[index];
}

std::optional<std::string> NativeCollectionUtil::getStringArrayItem(
    int32_t index,
    const std::shared_ptr<core::StringListObject>& list) const {
  return getStringListItem(index, list);
}

}  // namespace lookhub
