// NativeLookHub::fetchResourceList and its two adapters: the list's outcome, and each
// downloaded resource's.
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/hub/native_look_hub.h"
#include "lookkit/hub/native_result_adapters.h"
#include "lookkit/runtime/pinned_reference.h"

namespace lookhub {

namespace {

using detail::Failure;
using tessel::foundation::logger::Logger;

// The list's failure callback takes no argument object, unlike the one in ResultCallbacks. The
// failure slots of delivery_ are therefore null, and the callback is kept here with its own
// context words.
class ResourceListAdapter : public listener::ILookHubBaseListener<LookHub::ResourceList> {
 public:
  ResourceListAdapter(lookkit_success_callback success,
                      void* successCtx1,
                      void* successCtx2,
                      lookkit_resource_failure_callback failure,
                      void* failureCtx1,
                      void* failureCtx2)
      : delivery_(ResultCallbacks{success, successCtx1, successCtx2, nullptr, nullptr, nullptr}),
        failure_(failure),
        failureCtx1_(failureCtx1),
        failureCtx2_(failureCtx2) {}
  void onSuccess(LookHub::ResourceList list) override {
    Logger::d(NativeLookHub::TAG, "fetchResourceList onSuccess");
    // HostDelivery pins the list and skips a null success callback, so no check is needed here.
    delivery_.success(list);
  }
  // The list argument is dropped; the host receives just the pinned failure and its two context
  // words.
  void onFail(LookHub::ResourceList, Failure failure) override {
    Logger::d(NativeLookHub::TAG,
              "fetchResourceList onFail, exception: " + detail::failureText(failure));
    if (failure_)
      failure_(core::pin(failure), failureCtx1_, failureCtx2_);
  }

 private:
  detail::HostDelivery delivery_;
  lookkit_resource_failure_callback failure_;
  void *failureCtx1_, *failureCtx2_;
};

// Success and failure alike hand the host the resource's bean and its path (empty after a
// failure); a failure without a bean calls nothing.
class ResourceDownloadAdapter : public listener::ILookHubBaseListener<LookHub::ResourceDownloaded> {
 public:
  ResourceDownloadAdapter(lookkit_resource_download_callback downloaded, void* ctx1, void* ctx2)
      : downloaded_(downloaded), ctx1_(ctx1), ctx2_(ctx2) {}
  void onSuccess(LookHub::ResourceDownloaded bean) override {
    Logger::d(NativeLookHub::TAG, "fetchResourceList download resource onSuccess");
    deliver(bean);
  }
  void onFail(LookHub::ResourceDownloaded bean, Failure failure) override {
    Logger::d(NativeLookHub::TAG, "fetchResourceList download resource onFail, exception: " +
                                      detail::failureText(failure));
    // Takes the same route as success: the callback has no failure parameter, so the host can tell
    // the two apart by the path alone. The failure itself appears only in the debug line above.
    deliver(bean);
  }

 private:
  // The bean is tested before it is dereferenced for its path and resource bean.
  void deliver(const LookHub::ResourceDownloaded& bean) const {
    if (!bean || !downloaded_)
      return;
    // The local string keeps the characters alive during the call. It is destroyed when deliver
    // returns, so a host that needs the path later must copy it inside the callback.
    const std::string path = bean->get_localFilePath();
    downloaded_(core::pin(bean->get_resourceBean()), path.c_str(), ctx1_, ctx2_);
  }

  lookkit_resource_download_callback downloaded_;
  void *ctx1_, *ctx2_;
};

}  // namespace

// Wraps the C callbacks in listeners and picks one of two LookHub calls. Null callbacks are
// accepted, since the adapters test them on delivery.
void NativeLookHub::fetchResourceList(std::shared_ptr<LookHub::StringMap> extra,
                                      bool withDownload,
                                      lookkit_success_callback success,
                                      void* successCtx1,
                                      void* successCtx2,
                                      lookkit_resource_failure_callback failure,
                                      void* failureCtx1,
                                      void* failureCtx2,
                                      lookkit_resource_download_callback downloaded,
                                      void* downloadedCtx1,
                                      void* downloadedCtx2) {
  auto list = std::make_shared<ResourceListAdapter>(success, successCtx1, successCtx2, failure,
                                                    failureCtx1, failureCtx2);
  // Without downloads, the downloaded callback and its context words are ignored, and the host
  // hears about the list alone.
  if (!withDownload) {
    lookHub_->fetchResourceList(std::move(extra), list);
    return;
  }
  // The same list adapter serves here, so the list's outcome is reported as in the plain fetch,
  // with a second adapter for the individual resources.
  lookHub_->fetchResourceListWithDownload(
      std::move(extra), list,
      std::make_shared<ResourceDownloadAdapter>(downloaded, downloadedCtx1, downloadedCtx2));
}

}  // namespace lookhub
