/*
 * Gives the extension manager a creator function rather than an object; every call of it returns
 * the same shared instance, never a fresh one.
 */
#include "extension/rtc/vela_extension_registration.h"

#include "extension/rtc/vela_wrapper_extension.h"
#include "extension/sdk/extension_manager_impl.h"

namespace extension {
namespace {

sdk::extension::IExtension* CreateVelaExtension() {
  return VelaWrapperExtension::GetInstance();
}

}  // namespace

void RegisterVelaExtension() {
  sdk_extension::ExtensionManagerImpl::SetExtensionCreator("vela", &CreateVelaExtension);
}

}  // namespace extension
