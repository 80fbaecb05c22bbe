// CUpdateWndManager: the main program's side of the update. The main window creates it on
// the first pass of the loop after construction and asks PageCore for an automatic version
// check; at a quit close it releases the update driver (starting a silent update first).
// The update windows themselves are driven by the page's own update flow in this program:
// the manager is never handed to PageCore as the update callback (PageCore keeps one per
// process), so its update events do not arrive here. GUI thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "ceflib/common/browser/update_callback.h"

class CUpdateWndManager : public QObject, public PQ::UpdateCallBack {
  Q_OBJECT

 public:
  explicit CUpdateWndManager(QObject* parent);
  ~CUpdateWndManager() override;

  // Deliberately empty: the page's update flow owns PageCore's one update callback.
  void init();
  // Reports "qt_checkUpdate" and asks PageCore for a version check; always 0.
  int checkUpdate(bool manual);
  // Starts a silent update at exit, cancels a running download's report, releases the
  // update driver.
  void release();

  bool isForce() const { return force; }
  bool isDownloading() const { return downloading; }
  bool isSilent() const { return silent; }

  // PQ::UpdateCallBack: each event is reported and moved onto the GUI thread.
  void onNewVersion(const std::string& version,
                    const std::string& msg,
                    const std::string& strategy) override;
  void onVersionLatest(bool manual, const std::string& version, const std::string& msg) override;
  void onMsgError(const std::string& msg) override;
  void onUpdateError(const std::string& msg) override;
  void onDownloadProgress(int64_t totalSize, int64_t transSize, int64_t speed) override;
  void onDownloadResult(const std::string& rst, const std::string& error) override;
  void onInstallProgress(int64_t step) override;
  void onInstallResult(const std::string& rst, const std::string& error) override;
  void onWorkerInited() override;
  void onExitApp(bool restart, bool reload) override;

 public slots:
  // After an install the worker asks the program to end: the quitting flag is set and
  // every window closes (the main window's quit close).
  void slot_exit_app(bool restart, bool reload);

 private:
  bool force = false;
  bool downloading = false;
  bool installStarted = false;
  bool silent = false;
  int64_t lastProgressTime = 0;
  int timerId = 0;
};
