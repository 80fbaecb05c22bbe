/*
 * Routes each call to the extension of its id, attaching it on first use, and reports through
 * CallOutcome whether the callback may still be answered. Creators live in a mutex-guarded table
 * apart from the manager, so they can be filled before the manager exists. The map of attached
 * extensions has no lock and relies on calls and teardown not overlapping. It holds raw pointers,
 * and nothing here deletes the extensions.
 */
#include "extension/sdk/extension_manager_impl.h"

#include <exception>
#include <string>

#include "ceflib/common/util/events.h"
#include "extension/sdk/event_manager.h"

namespace sdk_extension {
namespace {

// The built-in ids and their creators. The modules that implement "vela" and "AI" fill
// their creator; until then a call for the id attaches nothing, as for an unknown id.
struct CreatorTable {
  std::mutex mutex;
  std::map<std::string, ExtensionManagerImpl::ExtensionCreator> creators{{"vela", nullptr},
                                                                         {"AI", nullptr}};
};

// Built on first use, so a creator can be registered even during static initialisation, and never
// destroyed.
CreatorTable& Creators() {
  static CreatorTable* table = new CreatorTable();
  return *table;
}

}  // namespace

ExtensionManagerImpl* ExtensionManagerImpl::GetInstance() {
  static ExtensionManagerImpl* instance = new ExtensionManagerImpl();
  return instance;
}

bool ExtensionManagerImpl::SetExtensionCreator(const std::string& extension_id,
                                               ExtensionCreator creator) {
  CreatorTable& table = Creators();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.creators.find(extension_id);
  if (it == table.creators.end())
    return false;
  // An id that is already attached keeps its extension; the new creator counts only at the next
  // Attach.
  it->second = creator;
  return true;
}

sdk::extension::IExtension* ExtensionManagerImpl::Attach(const std::string& extension_id) {
  ExtensionCreator creator = nullptr;
  {
    // The lock covers only the lookup. The creator runs after its release, so a creator that
    // itself calls SetExtensionCreator does not deadlock on this non-recursive mutex.
    CreatorTable& table = Creators();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.creators.find(extension_id);
    if (it != table.creators.end())
      creator = it->second;
  }
  sdk::extension::IExtension* extension = creator ? creator() : nullptr;
  // A failed attach leaves no map entry, so the next call for the id tries again and can succeed
  // once its creator is filled.
  if (!extension)
    return nullptr;
  extensions_[extension_id] = extension;
  std::shared_ptr<ipc::EventNotifyImpl> notify = ::EventManager::CreateEventNotify(extension_id);
  // The extension receives a raw pointer; the EventManager registry keeps the sender alive after
  // the local shared_ptr is gone.
  extension->SetHost(this, notify.get());
  return extension;
}

ExtensionManagerImpl::CallOutcome ExtensionManagerImpl::CallMethod(
    const std::string& extension_id,
    const char* method,
    int method_length,
    const char* args,
    int args_length,
    sdk::extension::IExtensionMethodCallback* callback) {
  if (!callback)
    return CallOutcome::kNotTaken;
  sdk::extension::IExtension* extension = nullptr;
  auto it = extensions_.find(extension_id);
  if (it != extensions_.end())
    extension = it->second;
  else
    extension = Attach(extension_id);
  if (!extension)
    return CallOutcome::kNotTaken;
  try {
    if (extension->CallMethod(method, method_length, args, args_length, callback) ==
        sdk::extension::kCallEnded)
      return CallOutcome::kEnded;
  } catch (const std::exception& e) {
    util::SCString("ExtensionManagerImpl::CallMethod", std::string(method) + " threw: " + e.what());
    // If the extension had already answered before throwing, ExtensionMethodCallback ignores this
    // second answer.
    callback->OnMethodError(kMethodFailedError, "", 0);
  } catch (...) {
    util::SCString("ExtensionManagerImpl::CallMethod", std::string(method) + " threw");
    callback->OnMethodError(kMethodFailedError, "", 0);
  }
  // Also reached after a throw: the error answer does its own release of the callback, so the
  // caller is not told to withdraw it.
  return CallOutcome::kOpen;
}

sdk::extension::IExtensionMediaStreamDelegate* ExtensionManagerImpl::GetMediaStreamDelegate() {
  // The real-time extension asks for every frame; the first call creates it.
  std::call_once(delegate_once_, [this] {
    media_stream_delegate_ = std::make_unique<ExtensionMediaStreamDelegateImpl>();
  });
  // The pointer stays valid until the process ends, because the manager that owns the delegate is
  // never deleted.
  return media_stream_delegate_.get();
}

// Extensions are shut down in id order, "AI" before "vela". Clearing the map afterwards means a
// later call would go through Attach again.
void ExtensionManagerImpl::UnInitExtension() {
  util::SC("ExtensionManagerImpl::UnInitExtension", "begin");
  for (auto& [id, extension] : extensions_) {
    util::SCString("uninit begin ", id);
    extension->Uninitialize();
    util::SC("uninit end ", "");
  }
  extensions_.clear();
  util::SC("ExtensionManagerImpl::UnInitExtension", "end");
}

}  // namespace sdk_extension
