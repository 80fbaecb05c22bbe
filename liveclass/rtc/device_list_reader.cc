/*
 * Copies the name and id of each device through two fixed buffers into the caller's list, adding
 * to what the list and names already hold.
 */
#include "liveclass/rtc/device_list_reader.h"

#include <cstring>

namespace {

constexpr size_t kDeviceTextBytes = 512;

}  // namespace

void ReadDeviceCollection(velartc::IDeviceCollection* collection,
                          VelaDeviceList* list,
                          std::string* names) {
  if (!collection)
    return;
  char name[kDeviceTextBytes];
  char id[kDeviceTextBytes];
  for (int index = 0; index < collection->getCount(); ++index) {
    // Without clearing, a device the engine leaves unfilled would show the previous one's text.
    std::memset(name, 0, sizeof(name));
    std::memset(id, 0, sizeof(id));
    collection->getDevice(index, name, id);
    name[kDeviceTextBytes - 1] = '\0';
    id[kDeviceTextBytes - 1] = '\0';
    names->append(name);
    names->append(";");
    list->push_back(VelaDevice{name, id});
  }
}
