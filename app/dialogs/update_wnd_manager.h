// CUpdateWndManager: the main program's side of the update. The main window creates it on
// the first pass of the loop after construction and asks PageCore for an automatic version
// check; at a quit close it releases the update driver (starting a silent update first).
// Once registered as PageCore's update callback (PageCore_UpdateInit), it moves every
// update event onto the GUI thread and drives the update dialogs: DialogUpdate offers the
// version, DialogUpdating shows download and install, a watchdog cancels a download that
// made no progress for 30 seconds, and the worker's exit request after an install closes
// every window. The program itself does not register it: the page's own update flow owns
// PageCore's one update callback. The callback operations run on PageCore's update thread
// and only report and queue; everything else runs on the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "ceflib/common/browser/update_callback.h"

class DialogUpdating;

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
  bool isInstallStarted() const { return installStarted; }
  // The open progress dialog, null when none is.
  static DialogUpdating* progressDialog();

  // The watchdog's clock (monotonic seconds) and its period (5000 ms); for tests.
  void setClock(std::function<int64_t()> clock);
  void setWatchdogIntervalMs(int ms) { watchdogIntervalMs = ms; }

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
  void slot_new_version(QString version, QString msg, QString strategy);
  void slot_version_latest(bool manual, QString version, QString msg);
  void slot_update_error(QString msg);
  void slot_msg_error(QString msg);
  void slot_download_process(qint64 totalSize, qint64 transSize, qint64 speed);
  void slot_download_result(QString rst, QString error);
  void slot_install_process(qint64 step);
  void slot_install_result(QString rst, QString error);
  void slot_worker_inited();
  // After an install the worker asks the program to end: the quitting flag is set and
  // every window closes (the main window's quit close).
  void slot_exit_app(bool restart, bool reload);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  // The offer was accepted: the download starts under a progress dialog.
  void startDownload();
  QWidget* dialogParent() const;
  void stopWatchdog();

  std::function<int64_t()> clock;
  int watchdogIntervalMs = 5000;
  bool force = false;
  bool downloading = false;
  bool installStarted = false;
  bool silent = false;
  int64_t lastProgressTime = 0;
  int timerId = 0;
};
