#include "app/run_app.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QTranslator>
#include <cstring>
#include <memory>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/interface_callback_impl.h"
#include "app/local_config.h"
#include "app/local_log.h"
#include "app/main_window.h"
#include "app/qos_report.h"
#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "app/util.h"
#include "app/x11_windows.h"
#include "base/os/process.h"
#include "ceflib/common/browser/cef_manager.h"
#include "ceflib/common/browser/cef_render.h"
#include "ceflib/common/browser/page_core_api.h"

namespace {

std::unique_ptr<CInterfaceCallbackImpl>& CallbackHolder() {
  static auto* holder = new std::unique_ptr<CInterfaceCallbackImpl>();
  return *holder;
}

bool FirstArgumentIs(int argc, char** argv, const char* word) {
  return argc > 1 && std::strcmp(argv[1], word) == 0;
}

}  // namespace

void appInit(int argc, char** argv) {
  reportQosEvent(QStringLiteral("runApp appInit"), QString());
  Util::setGuiThread();
  CallbackHolder() = std::make_unique<CInterfaceCallbackImpl>();
  CLocalLog::instance();
  AppConfig::instance();
  PageCore::SetCallback(CallbackHolder().get());
  if (!FirstArgumentIs(argc, argv, "IgnoreMutex"))
    checkSingleInstance();
  // The user settings are read once this start is the instance: a running instance's start
  // mark is not a run that failed to end, and an instance that ended while this start
  // waited for it has written its settings by then.
  CLocalConfig* config = CLocalConfig::instance();
  const QString lastStart = config->lastStart();
  if (!lastStart.isEmpty())
    reportQosEvent(QStringLiteral("app_last_start"), QStringLiteral("at %1").arg(lastStart));
  config->markStart();
  // Shadows need a compositing manager.
  shadowEnabled = x11windows::CompositorRunning();
  qDebug() << "compositing manager running:" << shadowEnabled;
  CCefManager::getInstance().initializeCef(nullptr);
}

void appUninit() {
  CLocalConfig::instance()->clearStart();
  CLocalLog::instance()->flush();
  CCefManager::getInstance().uninitializeCef();
  PageCore::SetCallback(nullptr);
  CallbackHolder().reset();
  CLocalConfig::release();
  CLocalLog::release();
  AppConfig::release();
}

namespace {

// A request to end by signal (SIGTERM, SIGINT, SIGHUP), on the GUI thread: reported, the
// modal dialogs closed, then the main window closed as Alt+F4 closes it.
void closeOnQuitSignal(int signal) {
  reportQosEvent(QStringLiteral("app_signal_close"), QuitSignals::signalName(signal));
  // Modal dialogs first (a dialog refusing the window manager's close accepts this one):
  // their nested loops end and none holds the close up.
  QList<QWidget*> done;
  closeModalDialogs(&done);
  if (MainWindow* window = MainWindow::instance())
    window->close();
  else
    CCefManager::getInstance().quitMessageLoop();
}

}  // namespace

int runApp(QApplication& application, int argc, char** argv) {
  reportQosEvent(QStringLiteral("runApp start"), QString());
  const QString programPath = QCoreApplication::applicationFilePath();
  QTranslator translator;
  if (!translator.load(QStringLiteral(":/language.qm")))
    qDebug() << "==========language error";
  if (QCoreApplication::installTranslator(&translator))
    qDebug() << "=====success installTranslator";
  QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei")));
  // A session's end, kill, Ctrl+C or a closed terminal closes the window as Alt+F4 does, so
  // the log, the start mark and the engine's files are left as after any close.
  QuitSignals quitSignals(&closeOnQuitSignal);
  appInit(argc, argv);
  // Only the main window's close sequence ends the loop (quitMessageLoop): the last window
  // hiding must not end it while the browsers are still closing.
  application.setQuitOnLastWindowClosed(false);
  auto window = std::make_unique<MainWindow>();
  window->showMaximized();
  CCefManager::getInstance().runMessageLoop();
  // Reported before appUninit, which writes out and releases the log: a line logged after it
  // would start a new log whose lines are never written.
  if (relaunchWithClearCache)
    reportQosEvent(QStringLiteral("runApp ClearCache restart"), QString());
  appUninit();
  // The new instance starts only now, with the engine down and the user settings written:
  // it must not open the browser profile or read the settings while this one still writes
  // them. The cache-clearing start also reads the switched configuration.
  if (relaunchWithClearCache)
    startProgramAgain(programPath, QStringLiteral("ClearCache"));
  else if (relaunchAfterConfigSwitch)
    startProgramAgain(programPath, QStringLiteral("IgnoreMutex"));
  return 0;
}

int runMain(int argc, char** argv) {
  PageCore_ClearBoostIpcFile();
  PageCore_SendPV();
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  // The browser view shares GL contexts; this must be set before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  Util::setProcessDpiAwareness(2);
  QApplication application(argc, argv);
  if (GetCefProcessType() == BrowserProcess && FirstArgumentIs(argc, argv, "ClearCache")) {
    reportQosEvent(QStringLiteral("app_clear_cache_start"), QString());
    runClearCacheMode();
  }
  // For this process and the engine's children; a program opened for the user does not get
  // them (plat::SpawnOptions::start_environment).
  plat::SetOwnEnvironment("QSG_ANTIALIASING_METHOD", "vertex");
  plat::SetOwnEnvironment("LIBGL_ALWAYS_SOFTWARE", "1");
  const CefProcessType type = GetCefProcessType();
  if (type == DmProcess)
    return 0;
  if (type != BrowserProcess)
    return CefRender().runSubProcess(nullptr);
  return runApp(application, argc, argv);
}
