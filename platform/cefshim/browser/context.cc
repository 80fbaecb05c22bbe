#include "browser/context.h"

#include <unistd.h>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/os/process.h"
#include "browser/browser_impl.h"
#include "browser/cookie_manager_impl.h"
#include "browser/download_tracker.h"
#include "browser/engine_log_file.h"
#include "browser/renderer_links.h"
#include "browser/scheme_registry.h"
#include "browser/tls_exemption.h"
#include "browser/url_request_impl.h"
#include "browser/web_page.h"
#include "common/key_codes.h"
#include "include/base/cef_logging.h"
#include "include/cefshim/backend.h"
#include "include/cefshim/browser_options.h"
#include "include/cefshim/thread_registry.h"
#include "include/cefshim/window_ops.h"
#include "include/wrapper/cef_helpers.h"

namespace cefshim {
namespace {

Context* g_context = nullptr;
std::atomic<bool> g_ui_known{false};
std::thread::id g_ui_thread;
QObject* g_ui_receiver = nullptr;  // lives on the UI thread while the layer runs
std::mutex g_ui_mutex;

// Switches that the layer turns into profile and page settings instead of Chromium flags,
// and switches it refuses to pass on.
constexpr const char* kDroppedSwitches[] = {
    // Never global: certificate errors pass only for the configured test host.
    "ignore-certificate-errors",
    // Would let any cross-origin child frame reach the parent's native objects; the lesson
    // schemes are registered so that their pages load their own content without it.
    "disable-web-security",
    // The sandbox is off only when the process runs as root (see Initialize).
    "no-sandbox",
    // No plug-in runtime exists here.
    "ppapi-flash-path",
    // The layer sets the remote debugging address itself (127.0.0.1 only).
    "remote-debugging-port",
    "remote-debugging-address",
};

// The Qt GUI thread as TID_UI.
class UiRunner : public ThreadRunner {
 public:
  bool PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) override {
    return PostUi([task] { task->Execute(); }, delay_ms);
  }
  bool RunsTasksOnCurrentThread() const override { return OnUiThread(); }
};

// The layer's IO thread as TID_IO.
class IoRunner : public ThreadRunner {
 public:
  explicit IoRunner(IoThread* io) : io_(io) {}
  bool PostTask(CefRefPtr<CefTask> task, int64_t delay_ms) override {
    if (delay_ms > 0)
      return io_->PostDelayed([task] { task->Execute(); }, delay_ms);
    return io_->Post([task] { task->Execute(); });
  }
  bool RunsTasksOnCurrentThread() const override { return io_->IsCurrent(); }

 private:
  IoThread* io_;
};

// Key presses and clicks of every browser view pass here before the page sees them.
class KeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::MouseButtonPress) {
      return false;
    }
    if (!watched->isWidgetType())
      return false;
    BrowserView* view = nullptr;
    for (QWidget* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
      view = dynamic_cast<BrowserView*>(w);
      if (view)
        break;
    }
    if (!view || !view->browser())
      return false;
    if (type == QEvent::MouseButtonPress) {
      // The top-level widget holding the browser hears of the click, as a parent window
      // hears of a click in its child. Qt passes an ignored click on to the parents; only
      // the widget inside the view that got it first counts.
      if (watched != view && view->window() != view) {
        QCoreApplication::postEvent(view->window(),
                                    new QEvent(static_cast<QEvent::Type>(BrowserClickEventType())));
      }
      return false;
    }
    // Qt delivers one event to the focus widget and its parents; handle it once, where it
    // first arrives.
    // A key goes to the focus widget first and, when ignored, on to its parents; it is
    // handled once, at the first.
    QWidget* focus = QApplication::focusWidget();
    if (focus ? watched != focus : watched != view->focusProxy())
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    CefRefPtr<BrowserImpl> browser(view->browser());
    CefRefPtr<CefClient> client = browser->GetClient();
    CefRefPtr<CefKeyboardHandler> handler = client ? client->GetKeyboardHandler() : nullptr;
    if (!handler)
      return false;
    CefKeyEvent cef_event;
    const int modifiers = static_cast<int>(key->modifiers());
    cef_event.windows_key_code = WindowsKeyCodeFromQtKey(key->key(), modifiers);
    cef_event.native_key_code = static_cast<int>(key->nativeScanCode());
    cef_event.modifiers = EventFlagsFromQtModifiers(modifiers);
    cef_event.is_system_key = (key->modifiers() & Qt::AltModifier) ? 1 : 0;
    const QString text = key->text();
    cef_event.character = text.isEmpty() ? 0 : static_cast<char16_t>(text.at(0).unicode());
    cef_event.unmodified_character = cef_event.character;
    cef_event.type = event->type() == QEvent::KeyRelease ? KEYEVENT_KEYUP : KEYEVENT_RAWKEYDOWN;
    bool is_shortcut = false;
    if (handler->OnPreKeyEvent(browser.get(), cef_event, key, &is_shortcut))
      return true;
    if (cef_event.type == KEYEVENT_RAWKEYDOWN && cef_event.character >= 0x20) {
      CefKeyEvent char_event = cef_event;
      char_event.type = KEYEVENT_CHAR;
      if (handler->OnPreKeyEvent(browser.get(), char_event, key, &is_shortcut))
        return true;
    }
    // The page cannot tell the layer whether it used the key, so OnKeyEvent follows at once
    // for keys the handler marked as shortcuts.
    if (is_shortcut && handler->OnKeyEvent(browser.get(), cef_event, key))
      return true;
    return false;
  }
};

class QtBackend : public BrowserBackend {
 public:
  bool CreateBrowser(const CefWindowInfo& window_info,
                     CefRefPtr<CefClient> client,
                     const CefString& url,
                     const CefBrowserSettings& settings,
                     CefRefPtr<CefDictionaryValue> extra_info,
                     CefRefPtr<CefRequestContext> request_context) override {
    if (!Context::Get() || Context::Get()->shutting_down())
      return false;
    const std::string target = url.ToString();
    return PostUi([window_info, client, target, settings] {
      CefRefPtr<BrowserImpl> browser =
          BrowserImpl::Create(window_info, client, settings, nullptr, false, nullptr);
      if (browser)
        browser->Announce(target);
    });
  }
  CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& window_info,
                                          CefRefPtr<CefClient> client,
                                          const CefString& url,
                                          const CefBrowserSettings& settings,
                                          CefRefPtr<CefDictionaryValue> extra_info,
                                          CefRefPtr<CefRequestContext> request_context) override {
    if (!OnUiThread())
      return nullptr;
    CefRefPtr<BrowserImpl> browser =
        BrowserImpl::Create(window_info, client, settings, nullptr, false, nullptr);
    if (browser)
      browser->Announce(url.ToString());
    return browser.get();
  }
  CefRefPtr<CefCookieManager> GetGlobalCookieManager(
      CefRefPtr<CefCompletionCallback> callback) override {
    Context* context = Context::Get();
    if (!context)
      return nullptr;
    CefRefPtr<CookieManagerImpl> manager = context->cookie_manager();
    if (callback)
      manager->WhenLoaded(callback);
    return manager.get();
  }
  CefRefPtr<CefRequestContext> GetGlobalRequestContext() override;
  CefRefPtr<CefURLRequest> CreateURLRequest(CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefURLRequestClient> client,
                                            CefRefPtr<CefRequestContext> context) override {
    if (!Context::Get())
      return nullptr;
    return UrlRequestImpl::Start(request, client);
  }
  bool RegisterSchemeHandlerFactory(const CefString& scheme_name,
                                    const CefString& domain_name,
                                    CefRefPtr<CefSchemeHandlerFactory> factory) override {
    Context* context = Context::Get();
    return context && context->schemes()->RegisterFactory(scheme_name.ToString(),
                                                          domain_name.ToString(), factory);
  }
  bool ClearSchemeHandlerFactories() override {
    Context* context = Context::Get();
    return context && context->schemes()->ClearFactories();
  }
};

class RequestContextImpl : public CefRequestContext {
 public:
  bool IsGlobal() override { return true; }
  CefString GetCachePath() override {
    Context* context = Context::Get();
    return context ? context->settings().cache_path : CefString();
  }
  CefRefPtr<CefCookieManager> GetCookieManager(CefRefPtr<CefCompletionCallback> callback) override {
    return CefCookieManager::GetGlobalManager(callback);
  }

 private:
  IMPLEMENT_REFCOUNTING(RequestContextImpl);
};

CefRefPtr<CefRequestContext> QtBackend::GetGlobalRequestContext() {
  if (!Context::Get())
    return nullptr;
  static CefRefPtr<CefRequestContext> context(new RequestContextImpl);
  return context;
}

QtBackend g_backend;

// Appends one switch in Chromium's spelling.
void AppendFlag(std::string* flags, const std::string& name, const std::string& value) {
  if (!flags->empty())
    flags->push_back(' ');
  *flags += "--" + name;
  if (!value.empty())
    *flags += "=" + value;
}

bool IsDroppedSwitch(const std::string& name) {
  return std::find(std::begin(kDroppedSwitches), std::end(kDroppedSwitches), name) !=
         std::end(kDroppedSwitches);
}

// The flags of the environment's QTWEBENGINE_CHROMIUM_FLAGS without the refused switches
// (in any spelling: "-" or "--", with or without a value); the rest pass as given.
std::string EnvironmentFlagsWithoutDropped(const std::string& existing) {
  std::istringstream words(existing);
  std::string kept;
  std::string word;
  while (words >> word) {
    const size_t start = word.find_first_not_of('-');
    if (start != 0 && start != std::string::npos) {
      const std::string name = word.substr(start, word.find('=') - start);
      if (IsDroppedSwitch(name)) {
        LOG(WARNING) << "refused switch dropped from QTWEBENGINE_CHROMIUM_FLAGS: " << name;
        continue;
      }
    }
    if (!kept.empty())
      kept.push_back(' ');
    kept += word;
  }
  return kept;
}

}  // namespace

bool OnUiThread() {
  return g_ui_known.load(std::memory_order_acquire) && std::this_thread::get_id() == g_ui_thread;
}

bool PostUi(std::function<void()> task, int64_t delay_ms) {
  std::lock_guard<std::mutex> lock(g_ui_mutex);
  if (!g_ui_receiver)
    return false;
  QObject* receiver = g_ui_receiver;
  if (delay_ms > 0) {
    QMetaObject::invokeMethod(
        receiver,
        [receiver, task = std::move(task), delay_ms] {
          QTimer::singleShot(static_cast<int>(delay_ms), receiver, task);
        },
        Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(receiver, std::move(task), Qt::QueuedConnection);
  }
  return true;
}

Context* Context::Get() {
  return g_context;
}

Context::Context() = default;
Context::~Context() = default;

bool Context::Initialize(const CefMainArgs& args,
                         const CefSettings& settings,
                         CefRefPtr<CefApp> application) {
  settings_ = settings;
  application_ = application;
  OpenEngineLogFile(settings_.log_file.ToString());
  g_ui_thread = std::this_thread::get_id();
  g_ui_known.store(true, std::memory_order_release);

  // Running as root, Chromium's sandbox cannot start; QtWebEngine needs it off. Otherwise
  // it stays on, whatever the settings ask.
  if (geteuid() == 0)
    plat::SetOwnEnvironment("QTWEBENGINE_DISABLE_SANDBOX", "1");
  else if (settings_.no_sandbox)
    LOG(WARNING) << "the renderer sandbox stays on: it is turned off only when running as root";

  // 1. The command line and the switches the application adds.
  CefCommandLine::SetGlobalCommandLine(args.argc, args.argv);
  ApplyCommandLine();

  if (!QCoreApplication::instance()) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    own_argc_ = args.argc;
    for (int i = 0; i < args.argc; ++i)
      own_argv_storage_.push_back(args.argv[i]);
    if (own_argv_storage_.empty())
      own_argv_storage_.push_back("tutorly");
    own_argc_ = static_cast<int>(own_argv_storage_.size());
    for (auto& s : own_argv_storage_)
      own_argv_.push_back(&s[0]);
    own_argv_.push_back(nullptr);
    own_application_ = std::make_unique<QApplication>(own_argc_, own_argv_.data());
  }
  {
    std::lock_guard<std::mutex> lock(g_ui_mutex);
    g_ui_receiver = new QObject();
  }

  // 2. Custom schemes, before any profile exists.
  schemes_ = std::make_unique<SchemeRegistry>();
  RegisterSchemes();

  // 3. Remote debugging (loopback only) and the IO thread.
  if (settings_.remote_debugging_port >= 1024 && settings_.remote_debugging_port <= 65535) {
    const std::string address = "127.0.0.1:" + std::to_string(settings_.remote_debugging_port);
    plat::SetOwnEnvironment("QTWEBENGINE_REMOTE_DEBUGGING", address);
  }
  io_thread_.Start();
  RegisterThreadRunner(TID_UI, std::make_shared<UiRunner>());
  RegisterThreadRunner(TID_IO, std::make_shared<IoRunner>(&io_thread_));

  // 4. The profile and what hangs on it.
  CreateProfile();
  cookie_manager_ = new CookieManagerImpl(profile_->cookieStore());
  schemes_->InstallOn(profile_);
  downloads_ = std::make_unique<DownloadTracker>(profile_);
  RendererLinks::Environment links_environment;
  links_environment.subprocess_path = settings_.browser_subprocess_path.ToString();
  links_environment.application = application_;
  links_environment.find_browser = [](int browser_id) -> CefRefPtr<BrowserImpl> {
    Context* context = Context::Get();
    return context ? context->FindBrowser(browser_id) : nullptr;
  };
  links_environment.is_current = [](const RendererLinks* links) {
    Context* context = Context::Get();
    return context && context->renderer_links() == links;
  };
  renderer_links_ = std::make_unique<RendererLinks>(&io_thread_, std::move(links_environment));
  key_filter_ = new KeyFilter(nullptr);
  qApp->installEventFilter(key_filter_);
  SetBrowserBackend(&g_backend);

  // 5. The application hears that the context is ready.
  if (application_) {
    if (auto handler = application_->GetBrowserProcessHandler()) {
      PostUi([handler] {
        if (Context::Get())
          handler->OnContextInitialized();
      });
    }
  }
  return true;
}

void Context::ApplyCommandLine() {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(0, nullptr);
  if (application_)
    application_->OnBeforeCommandLineProcessing(CefString(), command_line);
  CefCommandLine::SwitchMap switches;
  command_line->GetSwitches(switches);

  std::string flags;
  if (const char* existing = getenv("QTWEBENGINE_CHROMIUM_FLAGS"))
    flags = EnvironmentFlagsWithoutDropped(existing);
  for (const auto& entry : switches) {
    const std::string name = entry.first.ToString();
    const std::string value = entry.second.ToString();
    if (IsDroppedSwitch(name))
      continue;
    if (name == "autoplay-policy") {
      page_switches_.autoplay_without_gesture = value == "no-user-gesture-required";
      continue;
    }
    if (name == "enable-media-stream") {
      page_switches_.grant_media_stream = true;
      continue;
    }
    if (name == "allow-running-insecure-content") {
      page_switches_.allow_insecure_content = true;
      continue;
    }
    if (name == "lang")
      page_switches_.accept_language = value;
    AppendFlag(&flags, name, value);
  }
  if (!settings_.accept_language_list.empty())
    page_switches_.accept_language = settings_.accept_language_list.ToString();
  // QtWebEngine reads the flags once, when its first profile is made.
  plat::SetOwnEnvironment("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

void Context::RegisterSchemes() {
  SchemeRegistrarImpl registrar;
  if (application_)
    application_->OnRegisterCustomSchemes(&registrar);
  registrar.RegisterWithQt();
}

void Context::CreateProfile() {
  const std::string cache = settings_.cache_path.ToString();
  if (cache.empty()) {
    profile_ = new QWebEngineProfile();  // off the record
  } else {
    profile_ = new QWebEngineProfile(QStringLiteral("cefshim"));
    profile_->setPersistentStoragePath(QString::fromStdString(cache));
    profile_->setCachePath(QString::fromStdString(cache + "/Cache"));
    profile_->setPersistentCookiesPolicy(settings_.persist_session_cookies
                                             ? QWebEngineProfile::ForcePersistentCookies
                                             : QWebEngineProfile::AllowPersistentCookies);
  }
  if (!settings_.user_agent.empty())
    profile_->setHttpUserAgent(QString::fromStdString(settings_.user_agent.ToString()));
  if (!page_switches_.accept_language.empty())
    profile_->setHttpAcceptLanguage(QString::fromStdString(page_switches_.accept_language));
  QWebEngineSettings* s = profile_->settings();
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture,
                  !page_switches_.autoplay_without_gesture);
  s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent,
                  page_switches_.allow_insecure_content);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
}

void Context::Shutdown() {
  CEF_REQUIRE_UI_THREAD();
  shutting_down_ = true;
  // Browsers still open are closed by force: OnBeforeClose, then views and pages go.
  for (auto& browser : Browsers())
    browser->FinishClose();
  if (renderer_links_)
    renderer_links_->StopAll();
  SetBrowserBackend(nullptr);
  if (key_filter_) {
    qApp->removeEventFilter(key_filter_);
    delete key_filter_;
    key_filter_ = nullptr;
  }
  if (downloads_)
    downloads_->Detach();
  if (cookie_manager_)
    cookie_manager_->Detach();
  if (schemes_)
    schemes_->Detach();
  // IO work ends before the profile (scheme jobs, renderer links). What is still queued
  // runs as the thread stops, still known as the IO thread.
  io_thread_.Stop();
  UnregisterThreadRunner(TID_IO);
  renderer_links_.reset();
  UrlRequestImpl::ShutdownNetwork();
  // Pages that Qt still deletes later (pop-ups refused, pages handed to deleteLater) go
  // before the profile.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete profile_;
  profile_ = nullptr;
  downloads_.reset();
  UnregisterThreadRunner(TID_UI);
  StopDefaultThreads();
  {
    std::lock_guard<std::mutex> lock(g_ui_mutex);
    delete g_ui_receiver;
    g_ui_receiver = nullptr;
  }
  own_application_.reset();
  application_ = nullptr;
  CloseEngineLogFile();
}

void Context::AddBrowser(BrowserImpl* browser) {
  CEF_REQUIRE_UI_THREAD();
  browsers_.push_back(browser);
}

void Context::RemoveBrowser(BrowserImpl* browser) {
  CEF_REQUIRE_UI_THREAD();
  browsers_.erase(
      std::remove_if(browsers_.begin(), browsers_.end(),
                     [browser](const CefRefPtr<BrowserImpl>& b) { return b.get() == browser; }),
      browsers_.end());
}

CefRefPtr<BrowserImpl> Context::FindBrowser(int id) const {
  CEF_REQUIRE_UI_THREAD();
  for (const auto& b : browsers_) {
    if (b->GetIdentifier() == id)
      return b;
  }
  return nullptr;
}

CefRefPtr<BrowserImpl> Context::FindBrowserByPage(const QWebEnginePage* page) const {
  CEF_REQUIRE_UI_THREAD();
  for (const auto& b : browsers_) {
    if (b->page() == page)
      return b;
  }
  return nullptr;
}

std::vector<CefRefPtr<BrowserImpl>> Context::Browsers() const {
  CEF_REQUIRE_UI_THREAD();
  return browsers_;
}

std::string Context::TlsInsecureHost() const {
  return TlsInsecureHostSetting();
}

}  // namespace cefshim

// ---------------------------------------------------------------------------------------
// The engine's process-level entry points.

bool CefInitialize(const CefMainArgs& args,
                   const CefSettings& settings,
                   CefRefPtr<CefApp> application,
                   void* windows_sandbox_info) {
  if (cefshim::g_context)
    return false;
  auto* context = new cefshim::Context();
  cefshim::g_context = context;
  if (!context->Initialize(args, settings, application)) {
    cefshim::g_context = nullptr;
    delete context;
    return false;
  }
  return true;
}

void CefShutdown() {
  cefshim::Context* context = cefshim::g_context;
  if (!context || !cefshim::OnUiThread())
    return;
  context->Shutdown();
  cefshim::g_context = nullptr;
  delete context;
}

void CefRunMessageLoop() {
  if (!cefshim::g_context || !cefshim::OnUiThread())
    return;
  QCoreApplication::exec();
}

void CefQuitMessageLoop() {
  if (!cefshim::g_context)
    return;
  if (cefshim::OnUiThread()) {
    QCoreApplication::quit();
    return;
  }
  cefshim::PostUi([] { QCoreApplication::quit(); });
}

void CefDoMessageLoopWork() {
  if (cefshim::g_context && cefshim::OnUiThread())
    QCoreApplication::processEvents();
}

void CefEnableHighDPISupport() {
  // Before QApplication exists this is the layer's early set-up: the GL context sharing
  // QtWebEngine needs must be requested before the application object is built.
  if (!QCoreApplication::instance()) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  }
}
