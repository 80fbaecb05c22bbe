/*
 * Takes a fetched resource list to unpacked folders on disk. The list listener reports the list
 * first, then starts a download for each acceptable bean, giving it a relay listener with that
 * bean and zip path. The relay unpacks the zip and reports the outcome. Both listeners share
 * ownership of the LookHub, so it outlives the downloads that still need it.
 */
#include "lookkit/hub/resource_download_listeners.h"

#include "base/common/names.h"
#include "lookkit/exec/file_unzipper.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/model/effect_constants.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/model/url_model_with_prefix.h"
#include "lookkit/runtime/error_constants.h"

namespace lookhub::detail {

namespace {

constexpr char kLogTag[] = "look_hub";
constexpr const char* kResourceFolder = common::EffectConstants::RESOURCE_FOLDER;
// Keeps the zip and its unpacked folder apart, as they sit side by side: uri "abc" gives "abc_zip"
// and "abc".
constexpr char kZipSuffix[] = "_zip";

using tessel::foundation::io::file::FileManager;
using tessel::foundation::logger::Logger;

LookHub::ResourceDownloaded downloaded(const ResourceBean& bean, std::string path) {
  return std::make_shared<model::ResourceDownloadedBean>(bean, std::move(path));
}

}  // namespace

void ResourceListListener::onSuccess(LookHub::ResourceList list) {
  // The caller gets the list before any download starts, even when it is null or has no url
  // prefix. Those cases just end below without a download report.
  if (listListener_)
    listListener_->onSuccess(list);
  if (!list || !list->get_url_prefix() || list->get_url_prefix()->empty())
    return;
  const std::string folder = lookHub_->get_effectConfig()->get_effectDir() + "/" + kResourceFolder;
  const FileManager& files = FileManager::getInstance();
  // The zips are written straight into this folder, so it is created before the first download.
  if (!files.exists(folder))
    files.mkdir(folder);
  for (const ResourceBean& bean : *list->get_resource_list())
    download(folder, list->get_url_prefix(), bean);
}

void ResourceListListener::download(const std::string& folder,
                                    const model::StringListRef& urlPrefix,
                                    const ResourceBean& bean) {
  const std::optional<std::string> uri = bean ? bean->get_resource_uri() : std::nullopt;
  // The uri names the zip and the folder: only a plain name stays inside resource_ex. An
  // absent uri goes on to the download, which fails it with 10015.
  if (!bean || (uri && !plat::IsPlainName(*uri))) {
    Logger::e(kLogTag, "resource uri is not a plain name: " + uri.value_or("null"));
    if (downloadListener_) {
      downloadListener_->onFail(
          downloaded(bean, std::string()),
          std::make_shared<model::ExceptionResult>(ErrorConstants::CODE_INVALID_EFFECT_ID));
    }
    // Ends this bean only; the loop in onSuccess goes on with the next.
    return;
  }
  // The text "null" stands in for an absent uri in the path only; the url model below still
  // receives the absent value.
  const std::string name = uri.value_or("null");
  const std::string zipPath = folder + "/" + name + kZipSuffix;
  // The relay must get the same zip path as the download call, since it unpacks and removes that
  // file.
  auto relay = std::make_shared<ResourceDownloadListener>(folder, bean, zipPath, lookHub_,
                                                          downloadListener_);
  lookHub_->get_resourceRepository()->downloadResource(
      std::make_shared<model::UrlModelWithPrefix>(urlPrefix, uri), zipPath, std::move(relay));
}

void ResourceListListener::onFail(LookHub::ResourceList list,
                                  std::shared_ptr<model::ExceptionResult> failure) {
  if (listListener_)
    listListener_->onFail(std::move(list), std::move(failure));
}

void ResourceDownloadListener::onSuccess(float /*progress*/) {
  // Rebuilds the folder name with the same "null" fallback that download used for the zip.
  const std::string destination = folder_ + "/" + bean_->get_resource_uri().value_or("null");
  const FileManager& files = FileManager::getInstance();
  if (!unpack(destination)) {
    // Cleanup comes before the report, so the listener does not find a half-unpacked folder.
    files.remove(zipPath_);
    files.remove(destination);
    if (downloadListener_) {
      downloadListener_->onFail(downloaded(bean_, std::string()),
                                std::make_shared<model::ExceptionResult>(std::make_exception_ptr(
                                    exception::UnzipException(std::string("unzip failed")))));
    }
    return;
  }
  // A zip that cannot be removed is only logged: the resource is already unpacked, so success is
  // still reported.
  if (!files.remove(zipPath_))
    Logger::e(kLogTag, "resourceRepository unzip failed: cannot remove " + zipPath_);
  if (downloadListener_)
    downloadListener_->onSuccess(downloaded(bean_, destination));
}

// Turns the foundation's exceptions into false, so onSuccess has one failure branch to handle.
// Other exception types pass through.
bool ResourceDownloadListener::unpack(const std::string& destination) const {
  try {
    std::shared_ptr<bridge::IFileUnzipper> unzipper =
        lookHub_->get_effectConfig()->get_fileUnZipper()->get();
    // The two unzippers signal success differently: the host's returns 0, the library's returns
    // true.
    const bool unpacked = unzipper ? unzipper->unZip(zipPath_, destination) == 0
                                   : FileManager::getInstance().unzip(zipPath_, destination);
    if (!unpacked)
      Logger::e(kLogTag, "resourceRepository unzip failed: " + zipPath_);
    return unpacked;
  } catch (const tessel::foundation::Exception& error) {
    Logger::e(kLogTag,
              "resourceRepository unzip failed: " + tessel::foundation::DescribeError(error));
    return false;
  }
}

void ResourceDownloadListener::onFail(float /*progress*/,
                                      std::shared_ptr<model::ExceptionResult> failure) {
  // Passes the download's own failure on unchanged, unlike a failed unpacking, which creates a new
  // one.
  if (downloadListener_)
    downloadListener_->onFail(downloaded(bean_, std::string()), std::move(failure));
}

}  // namespace lookhub::detail
