// The extension program's host of its built-in extensions, one per process. An extension
// is attached the first time a call names its id; only the ids of the creator table can
// attach, and each id's creator is filled by the module that implements that extension.
// CallMethod, attaching and the extensions' calls run on the channel's dispatch thread;
// UnInitExtension runs on the main thread after the channel has ended.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "extension/sdk/extension_interfaces.h"
#include "extension/sdk/extension_media_stream_delegate_impl.h"

namespace sdk_extension {

class ExtensionManagerImpl : public sdk::extension::IExtensionManager {
 public:
  // The error code a call is answered with when the extension's method throws: the code
  // for a call its arguments could not be served with. The process goes on serving.
  static constexpr int kMethodFailedError = 2;

  // The process-wide extension of an id, created on first use and kept until the process
  // ends.
  using ExtensionCreator = sdk::extension::IExtension* (*)();

  static ExtensionManagerImpl* GetInstance();

  // Fills the creator of a built-in id ("vela" or "AI"); false for any other id.
  static bool SetExtensionCreator(const std::string& extension_id, ExtensionCreator creator);

  // What became of a call.
  enum class CallOutcome {
    kNotTaken,  // no callback, or an id that attaches nothing: never answered
    kOpen,      // the extension may answer later
    kEnded,     // answered during the call, or never will be
  };

  // Routes one call.
  CallOutcome CallMethod(const std::string& extension_id,
                         const char* method,
                         int method_length,
                         const char* args,
                         int args_length,
                         sdk::extension::IExtensionMethodCallback* callback);

  sdk::extension::IExtensionMediaStreamDelegate* GetMediaStreamDelegate() override;

  void UnInitExtension();

 private:
  ExtensionManagerImpl() = default;
  sdk::extension::IExtension* Attach(const std::string& extension_id);

  std::once_flag delegate_once_;
  std::unique_ptr<ExtensionMediaStreamDelegateImpl> media_stream_delegate_;
  std::map<std::string, sdk::extension::IExtension*> extensions_;
};

}  // namespace sdk_extension
