// The private listeners of LookHub::fetchResourceListWithDownload. ResourceListListener
// passes the list on and then downloads each resource into effectDir/resource_ex as
// "<resource_uri>_zip"; a resource_uri that is not a plain name is refused without a
// request. ResourceDownloadListener unpacks a downloaded zip into
// effectDir/resource_ex/<resource_uri> (the host's unzipper when one is installed, else the
// library's), removes the zip and reports the folder; a failed download or unpacking reports
// the bean with an empty path, and a failed unpacking leaves neither zip nor folder behind.
// Both hold the caller's listeners, which may be none; they run on the main looper.
#pragma once

#include <memory>
#include <string>

#include "lookkit/hub/look_hub.h"

namespace lookhub::detail {

using ResourceBean = std::shared_ptr<model::ResourceListModel::ResourceListBean>;

class ResourceListListener : public listener::ILookHubBaseListener<LookHub::ResourceList> {
 public:
  ResourceListListener(std::shared_ptr<LookHub> lookHub,
                       LookHub::Listener<LookHub::ResourceList> listListener,
                       LookHub::Listener<LookHub::ResourceDownloaded> downloadListener)
      : lookHub_(std::move(lookHub)),
        listListener_(std::move(listListener)),
        downloadListener_(std::move(downloadListener)) {}
  void onSuccess(LookHub::ResourceList list) override;
  void onFail(LookHub::ResourceList model,
              std::shared_ptr<model::ExceptionResult> failure) override;

 private:
  void download(const std::string& folder,
                const model::StringListRef& urlPrefix,
                const ResourceBean& bean);

  std::shared_ptr<LookHub> lookHub_;
  LookHub::Listener<LookHub::ResourceList> listListener_;
  LookHub::Listener<LookHub::ResourceDownloaded> downloadListener_;
};

class ResourceDownloadListener : public listener::ILookHubBaseListener<float> {
 public:
  ResourceDownloadListener(std::string folder,
                           ResourceBean bean,
                           std::string zipPath,
                           std::shared_ptr<LookHub> lookHub,
                           LookHub::Listener<LookHub::ResourceDownloaded> downloadListener)
      : folder_(std::move(folder)),
        bean_(std::move(bean)),
        zipPath_(std::move(zipPath)),
        lookHub_(std::move(lookHub)),
        downloadListener_(std::move(downloadListener)) {}
  void onSuccess(float progress) override;
  void onFail(float progress, std::shared_ptr<model::ExceptionResult> failure) override;

 private:
  // Unpacks the zip into the folder; false (logged) on failure.
  bool unpack(const std::string& destination) const;

  std::string folder_;
  ResourceBean bean_;
  std::string zipPath_;
  std::shared_ptr<LookHub> lookHub_;
  LookHub::Listener<LookHub::ResourceDownloaded> downloadListener_;
};

}  // namespace lookhub::detail
