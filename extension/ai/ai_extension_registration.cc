/*
 * Registers a creator that returns the same AIWrapperExtension on each call, so whoever receives
 * the pointer must not delete it.
 */
#include "extension/ai/ai_extension_registration.h"

#include "extension/ai/ai_wrapper_extension.h"
#include "extension/sdk/extension_manager_impl.h"

namespace extension {
namespace {

sdk::extension::IExtension* CreateAIExtension() {
  return AIWrapperExtension::GetInstance();
}

}  // namespace

void RegisterAIExtension() {
  sdk_extension::ExtensionManagerImpl::SetExtensionCreator("AI", &CreateAIExtension);
}

}  // namespace extension
