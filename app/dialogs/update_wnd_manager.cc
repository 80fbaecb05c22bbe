/*
 * Turns update events into reports, dialogs and PageCore calls. Each callback queues the slot that
 * does the work, so dialogs and flags are not touched on the calling thread. An accepted offer
 * leads from slot_new_version to startDownload, and the result slots then carry the progress
 * dialog to its end. The flags link the steps: force and silent come from the latest offer, while
 * downloading and installStarted decide whether slot_exit_app may close the program.
 */
#include "app/dialogs/update_wnd_manager.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimerEvent>
#include <QWidget>

#include <chrono>

#include "app/app_state.h"
#include "app/dialogs/dialog_update.h"
#include "app/dialogs/dialog_updating.h"
#include "app/qos_report.h"
#include "app/util.h"
#include "ceflib/common/browser/page_core_api.h"

namespace {

// A download with no progress for longer than this is cancelled.
constexpr int64_t kStallSeconds = 30;

// One pointer shared by the whole process. It turns null by itself once the dialog is deleted, so
// a null test covers both a dialog never opened and one already gone.
QPointer<DialogUpdating>& ProgressDialog() {
  static QPointer<DialogUpdating> dialog;
  return dialog;
}

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

void Report(const char* id, const QString& message) {
  reportQosEvent(QString::fromLatin1(id), message);
}

// The steady clock ignores changes to the system time, which could otherwise fake or hide a stall.
int64_t MonotonicSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CUpdateWndManager::CUpdateWndManager(QObject* parent) : QObject(parent), clock(&MonotonicSeconds) {}

CUpdateWndManager::~CUpdateWndManager() = default;

DialogUpdating* CUpdateWndManager::progressDialog() {
  return ProgressDialog().data();
}

// The function must not be empty, since startDownload, the progress slots and the watchdog call it
// without a test.
void CUpdateWndManager::setClock(std::function<int64_t()> newClock) {
  clock = std::move(newClock);
}

void CUpdateWndManager::init() {}

int CUpdateWndManager::checkUpdate(bool manual) {
  reportQosEvent(QStringLiteral("qt_checkUpdate"), QString::number(manual ? 1 : 0));
  PageCore_UpdateCheckNewVersion(manual);
  return 0;
}

void CUpdateWndManager::release() {
  // A silent update has to be started before the driver is released below.
  if (silent)
    PageCore_UpdateStart();
  if (downloading) {
    reportQosEvent(QStringLiteral("ui_upgrade_download_cancel"), QString());
    // Cleared so that a second call does not report the cancel again.
    downloading = false;
  }
  PageCore_UpdateRelease();
}

// Gives null when the parent is not a widget; the dialogs are then created without a parent.
QWidget* CUpdateWndManager::dialogParent() const {
  return qobject_cast<QWidget*>(parent());
}

void CUpdateWndManager::slot_new_version(QString version, QString msg, QString strategy) {
  Report("slot_new_version", strategy);
  // Both flags are reset first, so an offer cannot inherit them from the one before.
  force = false;
  silent = false;
  if (strategy == QLatin1String("force")) {
    force = true;
  } else if (strategy == QLatin1String("silent")) {
    // No window: the update starts when the program closes (release).
    Report("ui_upgrade_download_begin", QStringLiteral("silent"));
    silent = true;
    return;
  } else if (strategy != QLatin1String("promot")) {
    // Reached for a strategy other than "force", "silent" or "promot", compared exactly as spelled
    // here. No dialog opens and both flags stay false.
    Report("slot_new_version", QStringLiteral("unknown error"));
    return;
  }
  auto* dialog = new DialogUpdate(dialogParent());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (force)
    dialog->fillForced(version, msg);
  else
    dialog->fillOffer(version, msg);
  dialog->showDialog();
  dialog->centerOnScreen();
  // The answers are connected only after showDialog, so this relies on showDialog returning before
  // the user decides. With this object as context, Qt drops the connections when the manager is
  // destroyed.
  connect(dialog, &QDialog::accepted, this, &CUpdateWndManager::startDownload);
  connect(dialog, &QDialog::rejected, this, [this] {
    PageCore_UpdateExit();
    installStarted = false;
    downloading = false;
  });
}

void CUpdateWndManager::startDownload() {
  Report("ui_upgrade_download_begin", QStringLiteral("start download"));
  PageCore_UpdateStart();
  auto* dialog = new DialogUpdating(dialogParent());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  ProgressDialog() = dialog;
  dialog->setForce(force);
  dialog->resetProgress();
  downloading = true;
  // An earlier timer must be killed before its id is overwritten, or it would go on firing with
  // nothing left to stop it by.
  stopWatchdog();
  timerId = startTimer(watchdogIntervalMs, Qt::CoarseTimer);
  // Counting starts now; an old time from an earlier download could make the first tick cancel
  // this one.
  lastProgressTime = clock();
  dialog->showDialog();
  dialog->centerOnScreen();
  connect(dialog, &DialogUpdating::tryAgain, this, [] {
    Report("ui_upgrade_downloaderror", QStringLiteral("download error,try again"));
    PageCore_UpdateDownloadStart();
  });
  // Also runs when the watchdog or a failed install calls reject on the dialog.
  connect(dialog, &QDialog::rejected, this, [this] {
    PageCore_UpdateExit();
    installStarted = false;
    stopWatchdog();
  });
}

// An id of 0 means no timer is running, so repeated calls do no harm.
void CUpdateWndManager::stopWatchdog() {
  if (timerId != 0)
    killTimer(timerId);
  timerId = 0;
}

void CUpdateWndManager::timerEvent(QTimerEvent* event) {
  if (timerId == 0 || event->timerId() != timerId) {
    QObject::timerEvent(event);
    return;
  }
  // Exactly 30 seconds is still allowed. With the last progress at 100, a tick at 130 returns and
  // one at 135 cancels.
  if (clock() - lastProgressTime <= kStallSeconds)
    return;
  if (downloading && progressDialog()) {
    Report("ui_upgrade_cancel", QString());
    // The rejected handler from startDownload runs inside this call and already stops the
    // watchdog; the call below then does nothing.
    progressDialog()->reject();
  }
  // Needed for the case without a dialog or with downloading already false, where a stall just
  // ends the timer.
  stopWatchdog();
}

void CUpdateWndManager::slot_version_latest(bool manual, QString version, QString msg) {
  // Both texts go into one arg call, so a "%3" inside version is not taken for a placeholder.
  Report("slot_version_latest", QStringLiteral("%1 %2 %3").arg(manual ? 1 : 0).arg(version, msg));
  PageCore_UpdateExit();
}

// Ends the update in PageCore, whereas slot_msg_error only reports.
void CUpdateWndManager::slot_update_error(QString msg) {
  Report("ui_upgrade_update_error", msg);
  PageCore_UpdateExit();
}

void CUpdateWndManager::slot_msg_error(QString msg) {
  Report("ui_upgrade_msg_error", msg);
}

void CUpdateWndManager::slot_download_process(qint64 totalSize, qint64 transSize, qint64 speed) {
  // Any event counts as progress for the watchdog, even one whose transSize has not grown.
  lastProgressTime = clock();
  if (progressDialog() && !silent)
    progressDialog()->showDownloadProgress(totalSize, transSize, speed);
}

void CUpdateWndManager::slot_install_process(qint64 step) {
  // The watchdog keeps running after the download, so install steps must refresh the time too.
  lastProgressTime = clock();
  if (progressDialog() && !silent)
    progressDialog()->showInstallProgress(step);
}

void CUpdateWndManager::slot_download_result(QString rst, QString error) {
  if (rst == QLatin1String("SUCCESS")) {
    Report("ui_upgrade_download_success", rst);
    Report("ui_upgrade_start_install", QStringLiteral("start install"));
    PageCore_UpdateInstall();
    // The downloading flag is left set during the install; slot_install_result clears it.
    installStarted = true;
  } else if (rst == QLatin1String("CANCEL")) {
    Report("slot_upgrade_download_cancel", error);
  } else if (rst == QLatin1String("FAILED")) {
    Report("ui_upgrade_download_failed", error);
    // The dialog is not closed here, so its tryAgain signal can still restart the download.
    if (progressDialog())
      progressDialog()->showFailure();
  } else if (rst == QLatin1String("IGNORE")) {
    Report("ui_upgrade_download_ignore", error);
  }
}

void CUpdateWndManager::slot_install_result(QString rst, QString error) {
  if (rst == QLatin1String("SUCCESS")) {
    Report("ui_upgrade_install_success", QString());
    if (silent || !progressDialog())
      return;
    progressDialog()->accept();
  } else if (rst == QLatin1String("FAILED")) {
    Report("ui_upgrade_install_failed", error);
    if (!progressDialog())
      return;
    // The rejected handler clears installStarted, so slot_exit_app ignores an exit request that
    // follows a failed install.
    progressDialog()->reject();
  } else {
    Report("ui_upgrade_install_unkonwn", error);
  }
  downloading = false;
}

// The download is requested only once the worker has reported that it is ready.
void CUpdateWndManager::slot_worker_inited() {
  Report("ui_upgrade_worker_inited", QStringLiteral("start download"));
  PageCore_UpdateDownloadStart();
}

void CUpdateWndManager::slot_exit_app(bool restart, bool reload) {
  Q_UNUSED(restart);
  Q_UNUSED(reload);
  // An exit request counts only when an install was started and downloading has been cleared.
  if (downloading || !installStarted)
    return;
  reportQosEvent(QStringLiteral("quitAppForUpdate"), QStringLiteral("client now close!"));
  // Set before the windows close, so that it already holds while they handle the close.
  Util::setQuitting();
  closeAllWindows();
}

void CUpdateWndManager::onNewVersion(const std::string& version,
                                     const std::string& msg,
                                     const std::string& strategy) {
  reportQosEvent(QStringLiteral("qt_onNewVersion"), QString());
  // Qt looks the slot up by name at run time, so the name and the Q_ARG types must match its
  // declaration; a mismatch gives only a warning. The texts are copied into QStrings before the
  // call is queued.
  QMetaObject::invokeMethod(this, "slot_new_version", Qt::QueuedConnection,
                            Q_ARG(QString, Text(version)), Q_ARG(QString, Text(msg)),
                            Q_ARG(QString, Text(strategy)));
}

void CUpdateWndManager::onVersionLatest(bool manual,
                                        const std::string& version,
                                        const std::string& msg) {
  reportQosEvent(QStringLiteral("qt_onVersionLatest"), QString());
  QMetaObject::invokeMethod(this, "slot_version_latest", Qt::QueuedConnection, Q_ARG(bool, manual),
                            Q_ARG(QString, Text(version)), Q_ARG(QString, Text(msg)));
}

void CUpdateWndManager::onMsgError(const std::string& msg) {
  reportQosEvent(QStringLiteral("qt_onMsgError"), Text(msg));
  QMetaObject::invokeMethod(this, "slot_msg_error", Qt::QueuedConnection,
                            Q_ARG(QString, Text(msg)));
}

void CUpdateWndManager::onUpdateError(const std::string& msg) {
  reportQosEvent(QStringLiteral("qt_onUpdateError"), Text(msg));
  QMetaObject::invokeMethod(this, "slot_update_error", Qt::QueuedConnection,
                            Q_ARG(QString, Text(msg)));
}

void CUpdateWndManager::onDownloadProgress(int64_t totalSize, int64_t transSize, int64_t speed) {
  // The arguments are tagged qint64 because Qt compares type names as text with the slot's
  // signature.
  QMetaObject::invokeMethod(this, "slot_download_process", Qt::QueuedConnection,
                            Q_ARG(qint64, totalSize), Q_ARG(qint64, transSize),
                            Q_ARG(qint64, speed));
}

void CUpdateWndManager::onDownloadResult(const std::string& rst, const std::string& error) {
  reportQosEvent(QStringLiteral("qt_onDownloadResult"), Text(rst));
  QMetaObject::invokeMethod(this, "slot_download_result", Qt::QueuedConnection,
                            Q_ARG(QString, Text(rst)), Q_ARG(QString, Text(error)));
}

void CUpdateWndManager::onInstallProgress(int64_t step) {
  QMetaObject::invokeMethod(this, "slot_install_process", Qt::QueuedConnection,
                            Q_ARG(qint64, step));
}

void CUpdateWndManager::onInstallResult(const std::string& rst, const std::string& error) {
  reportQosEvent(QStringLiteral("qt_onInstallResult"), Text(rst));
  QMetaObject::invokeMethod(this, "slot_install_result", Qt::QueuedConnection,
                            Q_ARG(QString, Text(rst)), Q_ARG(QString, Text(error)));
}

void CUpdateWndManager::onWorkerInited() {
  QMetaObject::invokeMethod(this, "slot_worker_inited", Qt::QueuedConnection);
}

void CUpdateWndManager::onExitApp(bool restart, bool reload) {
  reportQosEvent(QStringLiteral("qt_onExitApp"),
                 QStringLiteral("restart:%1 reload:%2").arg(restart ? 1 : 0).arg(reload ? 1 : 0));
  QMetaObject::invokeMethod(this, "slot_exit_app", Qt::QueuedConnection, Q_ARG(bool, restart),
                            Q_ARG(bool, reload));
}
