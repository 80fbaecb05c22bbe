/*
 * Looks up an extension id's event sender in a mutex-guarded map and fills the slot on the first
 * request, so repeated requests for one id share one object.
 */
#include "extension/sdk/event_manager.h"

#include <map>
#include <mutex>

#include "ceflib/common/util/events.h"

std::shared_ptr<ipc::EventNotifyImpl> EventManager::CreateEventNotify(
    const std::string& extension_id) {
  // Neither object is ever destroyed, so senders handed out earlier stay valid during exit.
  static std::mutex* mutex = new std::mutex();
  static auto* registry = new std::map<std::string, std::shared_ptr<ipc::EventNotifyImpl>>();
  util::SCString("EventManager::CreateEventNotify", extension_id);
  std::lock_guard<std::mutex> lock(*mutex);
  std::shared_ptr<ipc::EventNotifyImpl>& notify = (*registry)[extension_id];
  if (!notify)
    notify = std::make_shared<ipc::EventNotifyImpl>(extension_id);
  return notify;
}
