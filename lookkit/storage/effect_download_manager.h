// EffectDownloadManager: the process-wide book of effect downloads in progress, by the
// archive's expected MD5, and of the listeners of later requests for the same archive that
// wait for it. The effect download task enters and removes entries under its class-wide
// lock, so "is it downloading" and "join it" are one step; single calls are atomic on any
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/exec/listeners.h"
#include "lookkit/foundation/collections/shared_mutable_list.h"
#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/model/records.h"

namespace lookhub::repository {

class EffectDownloadManager {
 public:
  using Listener = std::shared_ptr<listener::IFetchEffectListener>;
  using Waiters = tessel::foundation::collections::SharedMutableList<Listener>;

  static EffectDownloadManager& getInstance();

  // False for none.
  bool isDownloading(const std::optional<std::string>& md5) const;
  // False for none and while its archive is downloading; otherwise whether its unzipPath
  // exists.
  bool isDownloaded(const std::shared_ptr<model::Effect>& effect) const;
  // As above, at the folder the download lays the effect out in (effectDir + "/" + id);
  // false for an id that is not a plain name.
  bool isDownloaded(const std::shared_ptr<model::Effect>& effect,
                    const std::string& effectDir) const;

  // Enters a download; the caller holds the download task's lock.
  void startDownload(const std::string& md5, std::shared_ptr<model::Effect> effect);
  // Adds a waiting listener to a download in progress; the caller holds the lock.
  void addWaiting(const std::string& md5, Listener listener);
  // The listeners waiting for md5 now.
  std::vector<Listener> waitingFor(const std::string& md5) const;
  // The waiting listeners of md5, then md5 leaves both tables; the caller holds the lock.
  std::vector<Listener> finishDownload(const std::string& md5);
  // Ends a failed download: its waiting listeners get onFail on the main looper, md5 leaves
  // both tables. Nothing for an effect without an expected MD5; the caller holds the lock.
  void failedDownloadEffect(const std::shared_ptr<model::Effect>& effect,
                            std::shared_ptr<model::ExceptionResult> failure);
  // The effects whose download is in progress.
  std::vector<std::shared_ptr<model::Effect>> downloadingEffects() const;
  // Drops every waiting listener (the facade's destroy).
  void clearWaitingListeners() { waitingListeners_.clear(); }

 private:
  EffectDownloadManager() = default;

  tessel::foundation::collections::SharedMutableMap<std::string, std::shared_ptr<model::Effect>>
      downloadingEffects_;
  tessel::foundation::collections::SharedMutableMap<std::string, std::shared_ptr<Waiters>>
      waitingListeners_;
};

}  // namespace lookhub::repository
