/*
 * Passes PageCore's callbacks on as reports, log lines and signals of the main window. Callbacks
 * that need the main window do nothing when there is none, and several others have empty bodies.
 * Texts are turned into QStrings before they go on, so receivers do not depend on the caller's
 * buffers.
 */
#include "app/interface_callback_impl.h"

#include <QDebug>
#include <QString>

#include "app/local_log.h"
#include "app/main_window.h"
#include "app/qos_report.h"

bool shadowEnabled = true;

// Created on first use. Callers get a reference to the one shared object, so they see what
// SetCloudConfig stores later.
__tagCloudConfig_SliceCheck& sliceCheckConfig() {
  static __tagCloudConfig_SliceCheck config;
  return config;
}

namespace {

// PageCore's texts are UTF-8 it owns for the call only: copied here.
QString Text(const char* text) {
  // A null pointer becomes a null QString, so callbacks may pass missing texts through.
  return text ? QString::fromUtf8(text) : QString();
}

}  // namespace

CInterfaceCallbackImpl::CInterfaceCallbackImpl() = default;

CInterfaceCallbackImpl::~CInterfaceCallbackImpl() = default;

void CInterfaceCallbackImpl::OnQosEvent(const char* event_id, const char* data) {
  reportQosEvent(Text(event_id), Text(data));
}

void CInterfaceCallbackImpl::OnLog(const char* text) {
  CLocalLog::instance()->write(Text(text));
}

void CInterfaceCallbackImpl::OnPageChange(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

void CInterfaceCallbackImpl::OnReserved4(int32_t, int32_t) {}

bool CInterfaceCallbackImpl::SetShadow(bool shadow) {
  // Works as a one-way switch: once false, it cannot be turned on again here. Starting from true,
  // calls with true, false, true return true, false, false.
  if (shadowEnabled)
    shadowEnabled = shadow;
  return shadowEnabled;
}

void CInterfaceCallbackImpl::SetCloudConfig(__tagCloudConfig_SliceCheck config) {
  sliceCheckConfig() = config;
}

void CInterfaceCallbackImpl::OnEnterWebClass(const char* url,
                                             const char* type,
                                             const char* classID,
                                             const char* vararorID,
                                             const char* authorization,
                                             const char* parentId,
                                             const char* token) {
  MainWindow* window = MainWindow::instance();
  if (!window)
    return;
  // Only the url goes into the report; authorization and token travel in the signal alone.
  reportQosEvent(QStringLiteral("app_ui_to_enter_web_class"),
                 QStringLiteral("url=%1").arg(Text(url)));
  emit window->signal_ShowWebClassUI(Text(url), Text(type), Text(classID), Text(vararorID),
                                     Text(authorization), Text(parentId), Text(token));
}

// The six numbers are ignored, and no signal follows: the event is just reported, and only while a
// main window exists.
void CInterfaceCallbackImpl::OnEnterNaClass(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  if (MainWindow::instance())
    reportQosEvent(QStringLiteral("app_ui_to_enter_na_class"), QString());
}

void CInterfaceCallbackImpl::OnNewTab(const char* url, const char* title) {
  MainWindow* window = MainWindow::instance();
  if (!window)
    return;
  reportQosEvent(QStringLiteral("app_onNewTab"), Text(url));
  emit window->signal_browserOnNewTab(Text(url), Text(title));
}

void CInterfaceCallbackImpl::OnCloseApp() {}

void CInterfaceCallbackImpl::OnExitClass() {
  MainWindow* window = MainWindow::instance();
  if (!window)
    return;
  qDebug() << "-----------OnExitClass";
  emit window->signal_exitClass();
}

// The argument is left untouched, so a caller finds its buffer unchanged.
void CInterfaceCallbackImpl::OnCaptureScreen(char*) {}

void CInterfaceCallbackImpl::OnCaptureWindow(const char*,
                                             const char*,
                                             const char*,
                                             const char*,
                                             char*) {}

void CInterfaceCallbackImpl::OnReserved14(int32_t) {}

void CInterfaceCallbackImpl::OnReserved15(int32_t) {}
