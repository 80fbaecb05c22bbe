/*
 * Two tables share the archive's MD5 as key: one holds the effect being downloaded, the other the
 * listeners waiting for it. An entry begins with startDownload, gathers listeners through
 * addWaiting and ends in finishDownload, which failedDownloadEffect also goes through. The tables
 * have no common lock here, so steps that span both rely on the lock the caller holds.
 */
#include "lookkit/storage/effect_download_manager.h"

#include "base/common/names.h"
#include "lookkit/exec/base_task.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/model/effect.h"

namespace lookhub::repository {

using tessel::foundation::io::file::FileManager;

EffectDownloadManager& EffectDownloadManager::getInstance() {
  static EffectDownloadManager* instance = new EffectDownloadManager();
  return *instance;
}

bool EffectDownloadManager::isDownloading(const std::optional<std::string>& md5) const {
  return md5 && downloadingEffects_.containsKey(*md5);
}

// The download check comes first because a folder from an earlier unpacking may exist while a new
// archive is being fetched. An effect without an expected MD5 is judged by its folder alone.
bool EffectDownloadManager::isDownloaded(const std::shared_ptr<model::Effect>& effect) const {
  if (!effect || isDownloading(model::expectedMd5(*effect)))
    return false;
  return FileManager::getInstance().exists(effect->get_unzipPath());
}

bool EffectDownloadManager::isDownloaded(const std::shared_ptr<model::Effect>& effect,
                                         const std::string& effectDir) const {
  // The id becomes part of a path, so it is checked before the path is built: /data/fx and id 123
  // give /data/fx/123.
  if (!effect || !plat::IsPlainName(effect->get_id()) || isDownloading(model::expectedMd5(*effect)))
    return false;
  return FileManager::getInstance().exists(effectDir + "/" + effect->get_id());
}

void EffectDownloadManager::startDownload(const std::string& md5,
                                          std::shared_ptr<model::Effect> effect) {
  downloadingEffects_.put(md5, std::move(effect));
}

// The first listener for an MD5 creates its list and later ones join it. Nothing here checks that
// a download is running, so a listener added without one waits until finishDownload or
// clearWaitingListeners.
void EffectDownloadManager::addWaiting(const std::string& md5, Listener listener) {
  waitingListeners_.getOrPut(md5, [] { return std::make_shared<Waiters>(); })
      ->add(std::move(listener));
}

std::vector<EffectDownloadManager::Listener> EffectDownloadManager::waitingFor(
    const std::string& md5) const {
  std::optional<std::shared_ptr<Waiters>> waiters = waitingListeners_.get(md5);
  return waiters && *waiters ? (*waiters)->toVector() : std::vector<Listener>();
}

std::vector<EffectDownloadManager::Listener> EffectDownloadManager::finishDownload(
    const std::string& md5) {
  // Removing the list also hands it over, so a second call for the same MD5 returns no listeners
  // and none is told twice.
  std::optional<std::shared_ptr<Waiters>> waiters = waitingListeners_.remove(md5);
  downloadingEffects_.remove(md5);
  return waiters && *waiters ? (*waiters)->toVector() : std::vector<Listener>();
}

void EffectDownloadManager::failedDownloadEffect(const std::shared_ptr<model::Effect>& effect,
                                                 std::shared_ptr<model::ExceptionResult> failure) {
  if (!effect)
    return;
  const std::optional<std::string> md5 = model::expectedMd5(*effect);
  if (!md5)
    return;
  std::vector<Listener> waiters = finishDownload(*md5);
  if (waiters.empty())
    return;
  // The lambda holds its own copies of the list and the shared pointers, so they outlive this call
  // and the table entries already removed.
  task::BaseTask::runOnMainThread([waiters, effect, failure] {
    for (const Listener& waiter : waiters)
      waiter->onFail(effect, failure);
  });
}

std::vector<std::shared_ptr<model::Effect>> EffectDownloadManager::downloadingEffects() const {
  std::vector<std::shared_ptr<model::Effect>> effects;
  for (const auto& entry : downloadingEffects_.toVector())
    effects.push_back(entry.second);
  return effects;
}

}  // namespace lookhub::repository
