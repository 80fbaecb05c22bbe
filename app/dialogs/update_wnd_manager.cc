#include "app/dialogs/update_wnd_manager.h"

#include <QApplication>
#include <QMetaObject>

#include "app/app_state.h"
#include "app/qos_report.h"
#include "app/util.h"
#include "ceflib/common/browser/page_core_api.h"

namespace {

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

CUpdateWndManager::CUpdateWndManager(QObject* parent) : QObject(parent) {}

CUpdateWndManager::~CUpdateWndManager() = default;

void CUpdateWndManager::init() {}

int CUpdateWndManager::checkUpdate(bool manual) {
  reportQosEvent(QStringLiteral("qt_checkUpdate"), QString::number(manual ? 1 : 0));
  PageCore_UpdateCheckNewVersion(manual);
  return 0;
}

void CUpdateWndManager::release() {
  if (silent)
    PageCore_UpdateStart();
  if (downloading) {
    reportQosEvent(QStringLiteral("ui_upgrade_download_cancel"), QString());
    downloading = false;
  }
  PageCore_UpdateRelease();
}

void CUpdateWndManager::slot_exit_app(bool restart, bool reload) {
  Q_UNUSED(restart);
  Q_UNUSED(reload);
  if (downloading || !installStarted)
    return;
  reportQosEvent(QStringLiteral("quitAppForUpdate"), QStringLiteral("client now close!"));
  Util::setQuitting();
  closeAllWindows();
}

void CUpdateWndManager::onNewVersion(const std::string&, const std::string&, const std::string&) {
  reportQosEvent(QStringLiteral("qt_onNewVersion"), QString());
}

void CUpdateWndManager::onVersionLatest(bool, const std::string&, const std::string&) {
  reportQosEvent(QStringLiteral("qt_onVersionLatest"), QString());
}

void CUpdateWndManager::onMsgError(const std::string& msg) {
  reportQosEvent(QStringLiteral("qt_onMsgError"), Text(msg));
}

void CUpdateWndManager::onUpdateError(const std::string& msg) {
  reportQosEvent(QStringLiteral("qt_onUpdateError"), Text(msg));
}

void CUpdateWndManager::onDownloadProgress(int64_t, int64_t, int64_t) {}

void CUpdateWndManager::onDownloadResult(const std::string& rst, const std::string&) {
  reportQosEvent(QStringLiteral("qt_onDownloadResult"), Text(rst));
}

void CUpdateWndManager::onInstallProgress(int64_t) {}

void CUpdateWndManager::onInstallResult(const std::string& rst, const std::string&) {
  reportQosEvent(QStringLiteral("qt_onInstallResult"), Text(rst));
}

void CUpdateWndManager::onWorkerInited() {}

void CUpdateWndManager::onExitApp(bool restart, bool reload) {
  reportQosEvent(QStringLiteral("qt_onExitApp"),
                 QStringLiteral("restart:%1 reload:%2").arg(restart ? 1 : 0).arg(reload ? 1 : 0));
  QMetaObject::invokeMethod(this, "slot_exit_app", Qt::QueuedConnection, Q_ARG(bool, restart),
                            Q_ARG(bool, reload));
}
