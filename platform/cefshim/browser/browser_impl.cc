#include "browser/browser_impl.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>
#include <cmath>

#include "browser/bridge_policy.h"
#include "browser/context.h"
#include "browser/download_tracker.h"
#include "browser/host_window_show.h"
#include "browser/renderer_links.h"
#include "browser/request_router.h"
#include "browser/web_page.h"
#include "common/link/lifecycle_frame.h"
#include "include/base/cef_logging.h"
#include "include/cef_request_context.h"
#include "include/wrapper/cef_helpers.h"

namespace cefshim {
namespace {

// Qt's zoom factor range.
constexpr double kMinZoomFactor = 0.25;
constexpr double kMaxZoomFactor = 5.0;

QString ToQString(const CefString& s) {
  return QString::fromStdString(s.ToString());
}

void ApplyBrowserSettings(QWebEngineSettings* s, const CefBrowserSettings& cs) {
  auto set = [s](QWebEngineSettings::WebAttribute a, cef_state_t state) {
    if (state == STATE_ENABLED)
      s->setAttribute(a, true);
    else if (state == STATE_DISABLED)
      s->setAttribute(a, false);
  };
  set(QWebEngineSettings::JavascriptEnabled, cs.javascript);
  set(QWebEngineSettings::JavascriptCanAccessClipboard, cs.javascript_access_clipboard);
  set(QWebEngineSettings::JavascriptCanPaste, cs.javascript_dom_paste);
  set(QWebEngineSettings::PluginsEnabled, cs.plugins);
  set(QWebEngineSettings::LocalContentCanAccessRemoteUrls, cs.universal_access_from_file_urls);
  set(QWebEngineSettings::LocalContentCanAccessFileUrls, cs.file_access_from_file_urls);
  set(QWebEngineSettings::AutoLoadImages, cs.image_loading);
  set(QWebEngineSettings::LocalStorageEnabled, cs.local_storage);
  set(QWebEngineSettings::WebGLEnabled, cs.webgl);
  if (cs.default_font_size > 0)
    s->setFontSize(QWebEngineSettings::DefaultFontSize, cs.default_font_size);
  if (cs.default_fixed_font_size > 0)
    s->setFontSize(QWebEngineSettings::DefaultFixedFontSize, cs.default_fixed_font_size);
  if (cs.minimum_font_size > 0)
    s->setFontSize(QWebEngineSettings::MinimumFontSize, cs.minimum_font_size);
  if (!cs.default_encoding.empty())
    s->setDefaultTextEncoding(ToQString(cs.default_encoding));
}

// Device pixels of the window information to the parent's logical pixels.
QRect LogicalRect(const CefWindowInfo& info, const QWidget* parent) {
  const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
  auto scale = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
  return QRect(scale(info.x), scale(info.y), scale(info.width), scale(info.height));
}

// Media capture is granted only when the start-up switches ask for it; every other
// feature is refused.
void AnswerFeaturePermission(QWebEnginePage* page,
                             const QUrl& origin,
                             QWebEnginePage::Feature feature) {
  Context* context = Context::Get();
  const bool media = feature == QWebEnginePage::MediaAudioCapture ||
                     feature == QWebEnginePage::MediaVideoCapture ||
                     feature == QWebEnginePage::MediaAudioVideoCapture;
  const bool grant = media && context && context->page_switches().grant_media_stream;
  page->setFeaturePermission(
      origin, feature,
      grant ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// BrowserImpl

BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client, bool is_popup)
    : id_(id), client_(client), is_popup_(is_popup) {}

BrowserImpl::~BrowserImpl() = default;

CefRefPtr<BrowserImpl> BrowserImpl::Create(const CefWindowInfo& window_info,
                                           CefRefPtr<CefClient> client,
                                           const CefBrowserSettings& settings,
                                           WebPage* adopted_page,
                                           bool is_popup,
                                           CefRefPtr<BrowserImpl> opener) {
  Context* context = Context::Get();
  if (!context || context->shutting_down())
    return nullptr;
  CefRefPtr<BrowserImpl> browser(new BrowserImpl(context->NextBrowserId(), client, is_popup));
  if (opener)
    browser->opener_window_ = opener->GetWindowHandle();

  // Where the view goes: a widget of ours given by its window id, a foreign X11 window, or
  // a top-level window of its own.
  QWidget* parent_widget = nullptr;
  if (window_info.parent_window && !window_info.popup)
    parent_widget = QWidget::find(static_cast<WId>(window_info.parent_window));

  BrowserView* view = nullptr;
  if (parent_widget) {
    view = new BrowserView(parent_widget);
    browser->parent_widget_ = parent_widget;
    QRect rect = LogicalRect(window_info, parent_widget);
    if (rect.isEmpty())
      rect = QRect(QPoint(0, 0), parent_widget->size());
    view->setGeometry(rect);
  } else if (window_info.parent_window && !window_info.popup) {
    view = new BrowserView(nullptr);
    view->setAttribute(Qt::WA_NativeWindow);
    view->winId();
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(window_info.parent_window));
    view->windowHandle()->setParent(foreign);
    QRect rect = LogicalRect(window_info, nullptr);
    if (rect.isEmpty())
      rect = QRect(0, 0, foreign->width(), foreign->height());
    view->setGeometry(rect);
  } else {
    view = new BrowserView(nullptr);
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    browser->own_window_ = view;
    const QString title = ToQString(window_info.window_name);
    if (!title.isEmpty())
      view->setWindowTitle(title);
    if (window_info.width > 0 && window_info.height > 0)
      view->resize(window_info.width, window_info.height);
    else
      view->resize(800, 600);
  }
  view->set_browser(browser.get());
  browser->view_ = view;

  WebPage* page = adopted_page ? adopted_page : new WebPage(context->profile(), view);
  page->setParent(view);
  page->setUrlRequestInterceptor(new RequestRouter(page));
  page->set_browser(browser.get());
  browser->page_ = page;
  ApplyBrowserSettings(page->settings(), settings);
  view->setPage(page);
  browser->state_.SetMainFrame(new FrameImpl(browser), page->frame_id());
  browser->InstallScriptHost();
  browser->ConnectPage();
  if (!parent_widget && window_info.parent_window && !window_info.popup)
    ShowInHostWindow(view, page, static_cast<WId>(window_info.parent_window));
  else
    view->show();
  browser->GetWindowHandle();

  if (browser->parent_widget_) {
    // A lost parent window is a forced close.
    QObject::connect(browser->parent_widget_.data(), &QObject::destroyed, view,
                     [b = browser.get()] {
                       if (!b->closed()) {
                         CefRefPtr<BrowserImpl> keep(b);
                         b->close_forced_ = true;
                         b->FinishClose();
                       }
                     });
  }
  context->AddBrowser(browser.get());
  return browser;
}

void BrowserImpl::Announce(const std::string& url) {
  if (client_) {
    if (auto handler = client_->GetLifeSpanHandler())
      handler->OnAfterCreated(this);
  }
  if (Context* context = Context::Get())
    context->renderer_links()->StartFor(this);
  if (!url.empty() && page_)
    page_->load(QUrl(QString::fromStdString(url)));
}

void BrowserImpl::InstallScriptHost() {
  const int id = id_;
  script_host_ = std::make_unique<PageScriptHost>(
      id, state_.main_frame_id(), [id](LinkFrameKind kind, const std::string& payload) {
        Context* context = Context::Get();
        return context && context->renderer_links() &&
               context->renderer_links()->SendFrame(id, kind, payload);
      });
  script_host_->set_mount_policy([](const QUrl& origin, const QUrl& page_url) {
    return BridgeAllowed(CurrentBridgePolicy(), origin, page_url);
  });
  page_->scripts().insert(script_host_->MakeScript());
}

// The page's signals, one handler per concern: loading (load and display handlers), what
// the page shows (display handler), closing and the renderer's end (life span and request
// handlers), and permission requests.
void BrowserImpl::ConnectPage() {
  WebPage* page = page_;
  QObject::connect(page, &QWebEnginePage::loadStarted, page, [this] { OnPageLoadStarted(); });
  QObject::connect(page, &QWebEnginePage::loadProgress, page,
                   [this](int progress) { OnPageLoadProgress(progress); });
  QObject::connect(page, &QWebEnginePage::loadFinished, page,
                   [this](bool ok) { OnPageLoadFinished(ok); });
  QObject::connect(page, &QWebEnginePage::titleChanged, page,
                   [this](const QString& title) { OnPageTitleChanged(title); });
  QObject::connect(page, &QWebEnginePage::urlChanged, page,
                   [this](const QUrl& url) { OnPageUrlChanged(url); });
  QObject::connect(page, &QWebEnginePage::fullScreenRequested, page,
                   [this](QWebEngineFullScreenRequest request) {
                     OnPageFullScreenRequested(std::move(request));
                   });
  QObject::connect(page, &QWebEnginePage::windowCloseRequested, page,
                   [this] { OnPageCloseRequested(); });
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                   [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     OnPageRendererTerminated(status);
                   });
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                   [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                     AnswerFeaturePermission(page, origin, feature);
                   });
}

CefRefPtr<CefLoadHandler> BrowserImpl::load_handler() const {
  return client_ ? client_->GetLoadHandler() : nullptr;
}

CefRefPtr<CefDisplayHandler> BrowserImpl::display_handler() const {
  return client_ ? client_->GetDisplayHandler() : nullptr;
}

void BrowserImpl::OnPageLoadStarted() {
  CEF_REQUIRE_UI_THREAD();
  if (closed())
    return;
  state_.SetMainFrameUrl(page_->requestedUrl().toString().toStdString());
  state_.SetLoading(true);
  NoteNavigationState();
  // The old documents' script contexts stay until the load is known to have replaced the
  // main document (the next main document releases them when it opens, and the load's end
  // looks for one that opened without the page script): a load that keeps the document (a
  // download, a 204 answer, a load stopped before its answer came) leaves the page's native
  // objects working, and the old document's calls answer while the load is pending.
  ++loads_started_;
  documents_at_load_start_ = script_host_->main_documents_opened();
  SendLoadEvent(LinkLifecycle::kLoadStart);
  if (auto handler = load_handler()) {
    handler->OnLoadingStateChange(this, true, CanGoBack(), CanGoForward());
    handler->OnLoadStart(this, state_.MainFrame(), TT_EXPLICIT);
  }
}

void BrowserImpl::OnPageLoadProgress(int progress) {
  CEF_REQUIRE_UI_THREAD();
  if (closed())
    return;
  if (auto handler = display_handler())
    handler->OnLoadingProgressChange(this, progress / 100.0);
}

void BrowserImpl::OnPageLoadFinished(bool ok) {
  CEF_REQUIRE_UI_THREAD();
  if (closed())
    return;
  state_.SetLoading(false);
  NoteNavigationState();
  const std::string url = page_->url().toString().toStdString();
  state_.SetMainFrameUrl(url);
  SendLoadEvent(ok ? LinkLifecycle::kLoadEnd : LinkLifecycle::kLoadError);
  if (auto handler = load_handler()) {
    if (ok) {
      handler->OnLoadEnd(this, state_.MainFrame(), 200);
    } else {
      const std::string requested = page_->requestedUrl().toString().toStdString();
      handler->OnLoadError(this, state_.MainFrame(), ERR_FAILED, "net::ERR_FAILED", requested);
    }
    handler->OnLoadingStateChange(this, false, CanGoBack(), CanGoForward());
  }
  if (auto handler = display_handler()) {
    handler->OnLoadingProgressChange(this, 1.0);
    handler->OnLoadingComplete(this);
  }
  ReleaseReplacedContexts();
}

void BrowserImpl::ReleaseReplacedContexts() {
  if (closed() || !page_ || script_host_->context_count() == 0 ||
      script_host_->main_documents_opened() != documents_at_load_start_)
    return;
  // No main document opened since the load started: the load kept the document, or replaced
  // it with one the page script did not run in. The main world's context id tells which: the
  // page script defines it in every document it runs in (0 without native objects), and the
  // page cannot redefine it. Nothing of the page's own (String, JSON) takes part in reading
  // it. A page gone before it answers answers nothing (Qt calls back with no value).
  const int32_t expected = script_host_->main_context();
  CefRefPtr<BrowserImpl> self(this);
  const uint64_t load = loads_started_;
  const uint64_t documents = documents_at_load_start_;
  page_->runJavaScript(QStringLiteral("window.__cefshimContext"),
                       [self, load, documents, expected](const QVariant& value) {
                         // A later load or main document decides for itself.
                         if (self->closed() || self->loads_started_ != load ||
                             self->script_host_->main_documents_opened() != documents)
                           return;
                         bool is_number = false;
                         const double context = value.toDouble(&is_number);
                         if (!is_number || context != expected)
                           self->script_host_->ReleaseAll();
                       });
}

void BrowserImpl::OnPageTitleChanged(const QString& title) {
  CEF_REQUIRE_UI_THREAD();
  if (closed())
    return;
  if (auto handler = display_handler())
    handler->OnTitleChange(this, title.toStdString());
}

void BrowserImpl::OnPageUrlChanged(const QUrl& url) {
  CEF_REQUIRE_UI_THREAD();
  if (closed())
    return;
  state_.SetMainFrameUrl(url.toString().toStdString());
  NoteNavigationState();
  if (auto handler = display_handler())
    handler->OnAddressChange(this, state_.MainFrame(), url.toString().toStdString());
}

void BrowserImpl::OnPageFullScreenRequested(QWebEngineFullScreenRequest request) {
  CEF_REQUIRE_UI_THREAD();
  request.accept();
  if (auto handler = display_handler())
    handler->OnFullscreenModeChange(this, request.toggleOn());
}

void BrowserImpl::OnPageRendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status) {
  CEF_REQUIRE_UI_THREAD();
  if (closed())
    return;
  script_host_->ReleaseAll();
  if (status == QWebEnginePage::NormalTerminationStatus)
    return;
  cef_termination_status_t cef_status = TS_ABNORMAL_TERMINATION;
  if (status == QWebEnginePage::CrashedTerminationStatus)
    cef_status = TS_PROCESS_CRASHED;
  else if (status == QWebEnginePage::KilledTerminationStatus)
    cef_status = TS_PROCESS_WAS_KILLED;
  // The client may load the page again from its handler. QtWebEngine ignores a navigation
  // started while it is still emitting the renderer's end (the page stays blank), so the
  // handler runs once that signal has returned.
  CefRefPtr<BrowserImpl> self(this);
  PostUi([self, cef_status] {
    if (self->closed() || !self->client_)
      return;
    if (auto handler = self->client_->GetRequestHandler())
      handler->OnRenderProcessTerminated(self.get(), cef_status);
  });
}

void BrowserImpl::SendLoadEvent(LinkLifecycle event) {
  // The renderer side's load handler hears of the main frame's loads too.
  if (Context* context = Context::Get()) {
    context->renderer_links()->SendFrame(id_, LinkFrameKind::kLifecycle,
                                         LifecyclePayload(event, state_.main_frame_id(), 0));
  }
}

bool BrowserImpl::OnUi(std::function<void()> task) {
  if (OnUiThread()) {
    task();
    return true;
  }
  CefRefPtr<BrowserImpl> self(this);
  PostUi([self, task = std::move(task)] { task(); });
  return false;
}

void BrowserImpl::NoteNavigationState() {
  BrowserState::Navigation navigation;
  navigation.can_go_back = page_ && page_->history()->canGoBack();
  navigation.can_go_forward = page_ && page_->history()->canGoForward();
  navigation.has_document = page_ && !page_->url().isEmpty();
  state_.SetNavigation(navigation);
}

bool BrowserImpl::CanGoBack() {
  if (OnUiThread())
    return page_ && page_->history()->canGoBack();
  return state_.navigation().can_go_back;
}
void BrowserImpl::GoBack() {
  OnUi([this] {
    if (page_)
      page_->triggerAction(QWebEnginePage::Back);
  });
}
bool BrowserImpl::CanGoForward() {
  if (OnUiThread())
    return page_ && page_->history()->canGoForward();
  return state_.navigation().can_go_forward;
}
void BrowserImpl::GoForward() {
  OnUi([this] {
    if (page_)
      page_->triggerAction(QWebEnginePage::Forward);
  });
}
bool BrowserImpl::IsLoading() {
  return state_.loading();
}
void BrowserImpl::Reload() {
  OnUi([this] {
    if (page_)
      page_->triggerAction(QWebEnginePage::Reload);
  });
}
void BrowserImpl::ReloadIgnoreCache() {
  OnUi([this] {
    if (page_)
      page_->triggerAction(QWebEnginePage::ReloadAndBypassCache);
  });
}
void BrowserImpl::StopLoad() {
  OnUi([this] {
    if (page_)
      page_->triggerAction(QWebEnginePage::Stop);
  });
}

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == id_;
}

bool BrowserImpl::HasDocument() {
  if (OnUiThread())
    return page_ && !page_->url().isEmpty();
  return state_.navigation().has_document;
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
  return state_.MainFrame();
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64_t identifier) {
  return identifier == state_.main_frame_id() ? GetMainFrame() : nullptr;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) {
  return name.empty() ? GetMainFrame() : nullptr;
}

size_t BrowserImpl::GetFrameCount() {
  return state_.FrameIdentifiers().size();
}

void BrowserImpl::GetFrameIdentifiers(std::vector<int64_t>& identifiers) {
  identifiers = state_.FrameIdentifiers();
}

void BrowserImpl::GetFrameNames(std::vector<CefString>& names) {
  // The main frame has no name.
  names.assign(state_.FrameIdentifiers().size(), CefString());
}

// Closing: CloseBrowser runs the page's unload handlers (unless forced), then the page asks
// to close, the client's DoClose decides who closes the window, and FinishClose ends the
// browser with OnBeforeClose.
void BrowserImpl::CloseBrowser(bool force_close) {
  if (!OnUiThread()) {
    CefRefPtr<BrowserImpl> self(this);
    PostUi([self, force_close] { self->CloseBrowser(force_close); });
    return;
  }
  if (closed())
    return;
  if (closing_) {
    // A second call after DoClose answered true: the client closes its window now.
    if (force_close || close_forced_)
      FinishClose();
    return;
  }
  close_forced_ = force_close;
  if (force_close || !page_) {
    OnPageCloseRequested();
    return;
  }
  page_->triggerAction(QWebEnginePage::RequestClose);
}

bool BrowserImpl::TryCloseBrowser() {
  if (closed())
    return true;
  CloseBrowser(false);
  return closed();
}

void BrowserImpl::OnPageCloseRequested() {
  CEF_REQUIRE_UI_THREAD();
  if (closed() || closing_)
    return;
  closing_ = true;
  // The window leaves its parent at once, so the host can tear down its own window.
  if (view_) {
    view_->hide();
    if (view_->parentWidget())
      view_->setParent(nullptr);
    else if (view_->windowHandle() && view_->windowHandle()->parent())
      view_->windowHandle()->setParent(nullptr);
    view_->hide();
  }
  bool client_closes = false;
  if (client_) {
    if (auto handler = client_->GetLifeSpanHandler())
      client_closes = handler->DoClose(this);
  }
  if (!client_closes || close_forced_ || !parent_widget_)
    FinishClose();
}

void BrowserImpl::FinishClose() {
  CEF_REQUIRE_UI_THREAD();
  if (closed())
    return;
  CefRefPtr<BrowserImpl> self(this);
  closing_ = true;
  // From here getters on any thread see a closed browser without a main frame; the frame
  // answers invalid, and whoever still holds it keeps the browser alive, not the other way.
  state_.Close();
  if (devtools_) {
    devtools_->CloseBrowser(true);
    devtools_ = nullptr;
  }
  if (inspected_) {
    inspected_->DevToolsClosed();
    inspected_ = nullptr;
  }
  Context* context = Context::Get();
  if (context)
    context->renderer_links()->StopFor(id_);
  // Page calls still waiting for the pagehost answer undefined.
  script_host_->OnLinkLost();
  if (client_) {
    if (auto handler = client_->GetLifeSpanHandler())
      handler->OnBeforeClose(this);
  }
  // Views first, then the page (the page is the view's child or adopted by it).
  QPointer<WebPage> page = page_;
  // A page whose page call is still on the stack (closed from inside the call's wait)
  // deletes itself once that call has returned.
  const bool page_in_call = page && page->in_page_call();
  if (page_in_call) {
    page->set_browser(nullptr);
    page->setParent(nullptr);
  }
  // One of Qt's own dialogs for the page (a file chooser, an alert) runs its nested loop
  // further down the stack, as a child of the view: the dialog ends now, and the view goes
  // with the page once that loop has returned. Deleted now, the view would take the dialog
  // from under its caller.
  QPointer<BrowserView> keep_view = page && page->in_dialog() ? view_ : nullptr;
  if (view_) {
    view_->set_browser(nullptr);
    view_->hide();
    if (page)
      page->set_browser(nullptr);
    if (keep_view) {
      view_->setParent(nullptr);
      for (QDialog* dialog : view_->findChildren<QDialog*>()) {
        if (dialog->isVisible())
          dialog->reject();
      }
    } else {
      delete view_.data();
    }
    view_ = nullptr;
  }
  if (page_in_call) {
    page->DeleteAfterPageCall(keep_view.data());
  } else if (page) {
    page->set_browser(nullptr);
    delete page.data();
  }
  page_ = nullptr;
  if (context)
    context->RemoveBrowser(this);
  client_ = nullptr;
}

void BrowserImpl::SetFocus(bool focus) {
  OnUi([this, focus] {
    if (!view_)
      return;
    if (focus) {
      view_->setFocus(Qt::OtherFocusReason);
      if (view_->focusProxy())
        view_->focusProxy()->setFocus(Qt::OtherFocusReason);
    } else {
      view_->clearFocus();
    }
  });
}

CefWindowHandle BrowserImpl::GetWindowHandle() {
  if (OnUiThread()) {
    const CefWindowHandle handle = view_ ? static_cast<CefWindowHandle>(view_->winId()) : 0;
    state_.SetWindowHandle(handle);
    return handle;
  }
  return state_.window_handle();
}

CefRefPtr<CefRequestContext> BrowserImpl::GetRequestContext() {
  return CefRequestContext::GetGlobalContext();
}

double BrowserImpl::GetZoomLevel() {
  if (!OnUiThread())
    return state_.zoom_level();
  if (!view_)
    return 0.0;
  return std::log(view_->zoomFactor()) / std::log(1.2);
}

void BrowserImpl::SetZoomLevel(double zoomLevel) {
  if (!OnUiThread()) {
    CefRefPtr<BrowserImpl> self(this);
    PostUi([self, zoomLevel] { self->SetZoomLevel(zoomLevel); });
    return;
  }
  if (!view_ || !std::isfinite(zoomLevel))
    return;
  double factor = std::pow(1.2, zoomLevel);
  factor = std::min(kMaxZoomFactor, std::max(kMinZoomFactor, factor));
  view_->setZoomFactor(factor);
  state_.SetZoomLevel(std::log(factor) / std::log(1.2));
}

void BrowserImpl::StartDownload(const CefString& url) {
  if (!OnUiThread()) {
    CefRefPtr<BrowserImpl> self(this);
    const std::string u = url.ToString();
    PostUi([self, u] { self->StartDownload(u); });
    return;
  }
  Context* context = Context::Get();
  if (!page_ || !context)
    return;
  context->downloads()->ExpectStart(url.ToString(), id_);
  page_->download(QUrl(ToQString(url)));
}

void BrowserImpl::ShowDevTools(const CefWindowInfo& windowInfo,
                               CefRefPtr<CefClient> client,
                               const CefBrowserSettings& settings,
                               const CefPoint& inspect_element_at) {
  if (!OnUiThread()) {
    CefRefPtr<BrowserImpl> self(this);
    PostUi([self, windowInfo, client, settings, inspect_element_at] {
      self->ShowDevTools(windowInfo, client, settings, inspect_element_at);
    });
    return;
  }
  if (closed() || !page_)
    return;
  if (devtools_) {
    if (devtools_->view_) {
      QWidget* top = devtools_->view_->window();
      top->show();
      top->raise();
      top->activateWindow();
    }
    return;
  }
  CefWindowInfo info = windowInfo;
  if (!info.parent_window && !info.popup)
    info.popup = true;
  CefRefPtr<BrowserImpl> devtools = Create(info, client, settings, nullptr, true, this);
  if (!devtools)
    return;
  devtools_ = devtools;
  devtools->set_inspected(this);
  page_->setDevToolsPage(devtools->page());
  if (inspect_element_at.x >= 0 && inspect_element_at.y >= 0 && view_) {
    // Qt inspects the element under the last context-menu position only; without one the
    // tools open on the document.
  }
  if (client) {
    if (auto handler = client->GetLifeSpanHandler())
      handler->OnAfterCreated(devtools.get());
  }
}

void BrowserImpl::CloseDevTools() {
  if (!OnUiThread()) {
    CefRefPtr<BrowserImpl> self(this);
    PostUi([self] { self->CloseDevTools(); });
    return;
  }
  if (devtools_)
    devtools_->CloseBrowser(true);
}

bool BrowserImpl::HasDevTools() {
  return devtools_ != nullptr;
}

void BrowserImpl::WasResized() {
  OnUi([this] {
    if (view_)
      view_->updateGeometry();
  });
}

void BrowserImpl::WasHidden(bool hidden) {
  OnUi([this, hidden] {
    if (view_)
      view_->setVisible(!hidden);
  });
}

void BrowserImpl::ExitFullscreen(bool /*will_cause_resize*/) {
  OnUi([this] {
    if (page_ && !closed())
      page_->triggerAction(QWebEnginePage::ExitFullScreen);
  });
}

void BrowserImpl::SendKeyEvent(const CefKeyEvent& event) {
  OnUi([this, event] {
    // Synthetic key input is not supported by QtWebEngine's widget path from outside the
    // focus widget; the layer forwards it to the focus proxy as a Qt key event.
    if (!view_)
      return;
    QWidget* target = view_->focusProxy() ? view_->focusProxy() : view_;
    QEvent::Type type = event.type == KEYEVENT_KEYUP ? QEvent::KeyRelease : QEvent::KeyPress;
    Qt::KeyboardModifiers mods;
    if (event.modifiers & EVENTFLAG_SHIFT_DOWN)
      mods |= Qt::ShiftModifier;
    if (event.modifiers & EVENTFLAG_CONTROL_DOWN)
      mods |= Qt::ControlModifier;
    if (event.modifiers & EVENTFLAG_ALT_DOWN)
      mods |= Qt::AltModifier;
    const QString text = event.character ? QString(QChar(event.character)) : QString();
    QKeyEvent key(type, event.windows_key_code, mods, text);
    QApplication::sendEvent(target, &key);
  });
}

void BrowserImpl::OnRendererLost(int termination_status) {
  CEF_REQUIRE_UI_THREAD();
  if (closed())
    return;
  if (client_) {
    if (auto handler = client_->GetRequestHandler())
      handler->OnRenderProcessTerminated(this,
                                         static_cast<cef_termination_status_t>(termination_status));
  }
}

void BrowserImpl::DeliverProcessMessage(CefRefPtr<CefProcessMessage> message) {
  CEF_REQUIRE_UI_THREAD();
  CefRefPtr<CefFrame> frame = state_.MainFrame();
  if (!client_ || !frame)
    return;
  client_->OnProcessMessageReceived(this, frame, PID_RENDERER, message);
}

}  // namespace cefshim
