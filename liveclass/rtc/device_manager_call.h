// One call on an engine's audio or video device manager: the manager is fetched for the
// call and released afterwards. Both engine wrappers reach their devices through these.
#pragma once

#include <string>

#include "ceflib/common/util/events.h"
#include "liveclass/rtc/device_list_reader.h"
#include "velartc/vela_engine.h"

// |call| on a fresh manager from |get|; -1 when there is no engine or no manager.
template <typename Manager, typename Get, typename Call>
int WithDeviceManager(velartc::IVelaRtcEngine* engine, Get get, Call call) {
  if (!engine)
    return -1;
  Manager* manager = get(engine);
  if (!manager)
    return -1;
  const int result = call(manager);
  manager->release();
  return result;
}

template <typename Call>
int WithAudioManager(velartc::IVelaRtcEngine* engine, Call call) {
  return WithDeviceManager<velartc::IAudioDeviceManager>(engine, VelaGetAudioDeviceManager, call);
}

template <typename Call>
int WithVideoManager(velartc::IVelaRtcEngine* engine, Call call) {
  return WithDeviceManager<velartc::IVideoDeviceManager>(engine, VelaGetVideoDeviceManager, call);
}

// The device list of one enumeration of |manager| (released here). A null manager logs
// |tag| + "_fail"; the names joined with ";" are logged under |tag|.
template <typename Manager, typename Enumerate>
VelaDeviceList ReadManagerDevices(const std::string& tag, Manager* manager, Enumerate enumerate) {
  VelaDeviceList list;
  if (!manager) {
    util::SCString(tag + "_fail", "");
    return list;
  }
  velartc::IDeviceCollection* collection = enumerate(manager);
  if (!collection) {
    manager->release();
    return list;
  }
  std::string names;
  ReadDeviceCollection(collection, &list, &names);
  collection->release();
  util::SCString(tag, names);
  manager->release();
  return list;
}
