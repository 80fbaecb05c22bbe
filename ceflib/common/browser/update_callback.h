// PQ::UpdateCallBack: the update events PageCore reports to the one callback registered with
// PageCore_UpdateInit. Called on the update driver's worker thread or on the update agent's
// event thread, never on the host's UI thread, so an implementation must accept calls from
// both. Texts are UTF-8 and valid only during the call; sizes, speed and step are 64-bit.
// The operations' order is part of the host interface. The constructor is defined in
// PageCore, so PageCore holds the type's vtable and type information in every build.
#pragma once

#include <cstdint>
#include <string>

#include "ceflib/common/browser/pagecore_export.h"

namespace PQ {

class PAGECORE_EXPORT UpdateCallBack {
 public:
  // strategy: "force", "promot", "silent" or "silent_icon".
  virtual void onNewVersion(const std::string& version,
                            const std::string& msg,
                            const std::string& strategy) = 0;
  virtual void onVersionLatest(bool manual, const std::string& version, const std::string& msg) = 0;
  virtual void onMsgError(const std::string& msg) = 0;
  virtual void onUpdateError(const std::string& msg) = 0;
  virtual void onDownloadProgress(int64_t totalSize, int64_t transSize, int64_t speed) = 0;
  // rst: "SUCCESS", "CANCEL", "FAILED" or "IGNORE".
  virtual void onDownloadResult(const std::string& rst, const std::string& error) = 0;
  virtual void onInstallProgress(int64_t step) = 0;
  // rst: "SUCCESS" or "FAILED".
  virtual void onInstallResult(const std::string& rst, const std::string& error) = 0;
  virtual void onWorkerInited() = 0;
  virtual void onExitApp(bool restart, bool reload) = 0;

 protected:
  UpdateCallBack();
  ~UpdateCallBack() = default;
};

}  // namespace PQ
