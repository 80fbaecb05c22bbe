// LookHub's provider-sticker and resource-list requests.
#include "lookkit/hub/look_hub.h"
#include "lookkit/hub/resource_download_listeners.h"
#include "lookkit/task/download_provider_effect_task.h"
#include "lookkit/task/fetch_provider_effect_task.h"
#include "lookkit/task/search_provider_effect_task.h"

namespace lookhub {

void LookHub::downloadProviderEffect(std::shared_ptr<model::ProviderEffect> providerEffect,
                                     ProviderListener listener) {
  // The builder captures by reference and moves providerEffect out, so it may run only once and
  // only while this call is on the stack. The id it is handed goes into the task.
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::DownloadProviderEffectTask>(effectConfig_,
                                                              std::move(providerEffect), id);
  });
}

void LookHub::fetchProviderEffect(const std::optional<std::string>& library,
                                  bool /*flag*/,
                                  int32_t cursor,
                                  int32_t count,
                                  std::shared_ptr<StringMap> extra,
                                  Listener<ProviderPage> listener) {
  // The unnamed bool has no effect on the request. As extra is moved into the task, this builder
  // too can run only once.
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::FetchProviderEffectTask>(effectConfig_, library, cursor, count,
                                                           std::move(extra), id);
  });
}

void LookHub::searchProviderEffect(const std::optional<std::string>& word,
                                   const std::optional<std::string>& library,
                                   int32_t cursor,
                                   int32_t count,
                                   Listener<ProviderPage> listener) {
  // Nothing is moved here, but word and library are still references to the caller's strings, so
  // the builder must not be kept past this call.
  commitWith(listener, [&](const std::string& id) {
    return std::make_shared<task::SearchProviderEffectTask>(effectConfig_, word, library, cursor,
                                                            count, id);
  });
}

void LookHub::fetchResourceList(std::shared_ptr<StringMap> extra, Listener<ResourceList> listener) {
  // Unlike the provider requests above, this one builds no task here and hands the listener
  // straight to the resource repository.
  get_resourceRepository()->fetchResourceList(std::move(extra), std::move(listener));
}

void LookHub::fetchResourceListWithDownload(std::shared_ptr<StringMap> extra,
                                            Listener<ResourceList> listListener,
                                            Listener<ResourceDownloaded> downloadListener) {
  // The wrapping listener gets a strong reference to the hub for the downloads that follow the
  // list. shared_from_this needs the hub to be owned by a std::shared_ptr already; on a hub
  // created otherwise it throws std::bad_weak_ptr.
  fetchResourceList(std::move(extra),
                    std::make_shared<detail::ResourceListListener>(
                        shared_from_this(), std::move(listListener), std::move(downloadListener)));
}

}  // namespace lookhub
