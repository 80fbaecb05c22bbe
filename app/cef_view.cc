/*
 * Embeds a browser window in a widget and chooses what the user sees there: start view, page, load
 * error or crash notice. These share one stack; the load, error and crash slots hand the wanted
 * page to showStackedWidget(), which fades the start view out first while there is one and
 * otherwise switches directly. Calls to the browser go through webView(), which may be null;
 * navigation and editing then do nothing. A reload from the error or crash page is only signalled,
 * for the owner to carry out.
 */
#include "app/cef_view.h"

#include <QApplication>
#include <QDebug>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVariant>

#include "app/app_state.h"
#include "app/cef_view_implementation.h"
#include "app/cef_window.h"
#include "app/dialogs/classroom_crash_widget.h"
#include "app/dialogs/network_error_widget.h"
#include "app/qos_report.h"
#include "app/start_view.h"
#include "app/util.h"
#include "ceflib/common/browser/pc_web_view.h"

namespace {

// Upper limit for the start view when no page reports anything; setStartViewTimeout() can replace
// it.
constexpr int kStartViewTimeoutMs = 10000;
constexpr int kFadeMs = 2500;
// Room for the main frame's address; a longer one is cut at this many bytes.
constexpr int kUrlBufferSize = 1024;

// The var is hoisted, so the first test reads undefined instead of failing. A second run finds the
// element and adds no other.
const char kMaskShow[] =
    "if (layoutMask === undefined || layoutMask === null ) {var layoutMask = "
    "document.createElement(\"div\");document.body.appendChild(layoutMask);layoutMask.style = "
    "\"width:100%;height:100%;background:black;position:fixed;left:0px;top:0px;z-index:9999;"
    "opacity:0.5\";}";
const char kMaskHide[] =
    "if (layoutMask !== undefined && layoutMask !== null){document.body.removeChild(layoutMask);"
    "layoutMask = null;}";
// The style is set outside the test, so a repeated call changes the opacity of the existing
// element. arg() fills %1 and leaves the other percent signs alone, as no digit follows them.
const char kOpacityMaskShow[] =
    "if (layoutMaskOpacity === undefined || layoutMaskOpacity === null ) {var layoutMaskOpacity "
    "= document.createElement(\"div\");document.body.appendChild(layoutMaskOpacity);}"
    "layoutMaskOpacity.style = \"width:100%;height:100%;background:black;position:fixed;left:"
    "0px;top:0px;z-index:9999;opacity:%1\";";
const char kOpacityMaskHide[] =
    "if (layoutMaskOpacity !== undefined && layoutMaskOpacity !== null){document.body."
    "removeChild(layoutMaskOpacity);layoutMaskOpacity = null;}";

}  // namespace

// A pointer of value 0x7f3a gives "0x7F3A": the digits are raised, the prefix is not.
QString addressText(const void* pointer) {
  return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(pointer), 16).toUpper();
}

CefView::CefView(const QString& url, const QRect& rect, QWidget* parent) : QWidget(parent) {
  // The view gets no event of its own when its top-level window moves, so it watches that window
  // through eventFilter().
  if (QWidget* top = window())
    top->installEventFilter(this);
  setStyleSheet(QStringLiteral("background-color:#FFFFFF;"));
  impl_ =
      std::make_unique<Implementation>(url, parent ? parent->windowHandle() : nullptr, this, rect);
  auto* layout = new QGridLayout();
  layout->setContentsMargins(0, 0, 0, 0);
  container_ = QWidget::createWindowContainer(impl_->window(), this);
  container_->setStyleSheet(QStringLiteral("background-color:#FFFFFF;"));

  stack_ = new QStackedWidget(this);
  crashPage_ = new ClassroomCrashWidget(this);
  errorPage_ = new NetworkErrorWidget(this);
  // The pages keep no address of their own: the view stores it in their "url" property.
  auto reloadFrom = [this](QWidget* page) {
    // The property is read at the time of the click, so the signal carries the address stored by
    // the latest error or crash.
    return [this, page] { emit signal_browserReload(page->property("url").toString()); };
  };
  connect(crashPage_, &ClassroomCrashWidget::signal_reloadUrl, this, reloadFrom(crashPage_));
  connect(errorPage_, &NetworkErrorWidget::signal_reloadUrl, this, reloadFrom(errorPage_));
  startView_ = std::make_unique<StartView>(this);

  stack_->addWidget(crashPage_);
  stack_->addWidget(errorPage_);
  stack_->addWidget(container_);
  // Placed right after the browser's container: when the start view is removed while current, the
  // stack falls back to its neighbour, the container.
  stack_->addWidget(startView_.get());
  stack_->setCurrentWidget(startView_.get());
  layout->addWidget(stack_);
  setLayout(layout);

  startViewTimer_ = new QTimer(this);
  startViewTimer_->setSingleShot(true);
  connect(startViewTimer_, &QTimer::timeout, this, &CefView::removeStartView);
  startViewTimer_->start(kStartViewTimeoutMs);
}

CefView::~CefView() {
  // From here webView() gives null, so calls arriving during the rest of the teardown do nothing.
  impl_.reset();
  startViewTimer_->stop();
  // Deleted here by its unique_ptr, which also takes it off the view's children, so Qt does not
  // delete it again.
  startView_.reset();
}

PCWebView* CefView::webView() const {
  return impl_ ? impl_->webView() : nullptr;
}

// Brings the browser to the front before a navigation, so that an error or crash page does not
// cover the result. Calls that do not navigate, such as copy(), use webView() and leave the shown
// page alone.
PCWebView* CefView::navigatingWebView() {
  PCWebView* web = webView();
  if (web)
    stack_->setCurrentWidget(container_);
  return web;
}

void CefView::loadUrl(const QString& url) {
  if (PCWebView* web = navigatingWebView())
    web->LoadURL(url.toStdString().c_str());
}

void CefView::back() {
  if (PCWebView* web = navigatingWebView())
    web->back();
}

void CefView::forward() {
  if (PCWebView* web = navigatingWebView())
    web->forward();
}

void CefView::refresh() {
  if (PCWebView* web = navigatingWebView())
    web->refresh();
}

void CefView::copy() {
  if (PCWebView* web = webView())
    web->copy();
}

void CefView::paste() {
  if (PCWebView* web = webView())
    web->paste();
}

bool CefView::canGoBack() {
  PCWebView* web = webView();
  return web && web->CanGoBack();
}

bool CefView::canGoForward() {
  PCWebView* web = webView();
  return web && web->CanGoForward();
}

void CefView::setBrowserFocus() {
  if (PCWebView* web = webView())
    web->setBrowserFocus();
}

QString CefView::currentUrl() {
  PCWebView* web = webView();
  if (!web)
    return QString();
  char buffer[kUrlBufferSize] = {};
  // A failed call gives an empty string, the same as having no browser.
  if (!web->currentUrl(buffer, kUrlBufferSize))
    return QString();
  // A full buffer carries no terminator: read no further than its end.
  return QString::fromUtf8(buffer, static_cast<int>(qstrnlen(buffer, kUrlBufferSize)));
}

bool CefView::v8HandlerExecute(const QString& command, const std::vector<std::string>& arguments) {
  PCWebView* web = webView();
  if (!web)
    return false;
  reportUiLog(QStringLiteral("call v8execute:%1 cmd:%2").arg(addressText(this), command));
  return web->V8HandlerExecute(command.toStdString().c_str(), arguments);
}

void CefView::logout() {
  if (PCWebView* web = webView())
    web->Logout();
}

void CefView::clearBrowserCache() {
  if (PCWebView* web = webView())
    web->ClearCache();
}

void CefView::clearCache() {
  clearBrowserCache();
}

void CefView::closeAllBrowsers(bool force) {
  if (impl_)
    impl_->closeAllBrowsers(force);
}

void CefView::closeBrowser() {
  if (impl_)
    impl_->closeBrowserLater();
}

// No browser counts as closing, and below as closed; otherwise such a view could not be removed
// from its window's list.
bool CefView::isBrowserClosing() {
  PCWebView* web = webView();
  return !web || web->IsBrowserClosing();
}

bool CefView::isBrowserClosed() {
  PCWebView* web = webView();
  return !web || web->IsBrowserClosed();
}

void CefView::destroyBrowserWindow() {
  if (impl_)
    impl_->destroyBrowserWindow();
}

void CefView::takeOutStartView() {
  if (!startView_)
    return;
  stack_->removeWidget(startView_.get());
  // The fade's effect belongs to the start view and goes with it.
  fadeEffect_ = nullptr;
  // Deletion is deferred because this can run inside the fade's own finished signal. release()
  // leaves startView_ null, which sends later page changes past the fade.
  startView_.release()->deleteLater();
}

void CefView::removeStartView() {
  if (!startView_)
    return;
  // A fade cut short never finishes: show the page it was fading to now.
  if (fadeAnimation_)
    fadeAnimation_->stop();
  // If no page was asked for before the timeout, pendingWidget_ is null and removing the start
  // view alone uncovers the browser.
  slot_showCurrentStackedWidget();
}

void CefView::setStartViewTimeout(int ms) {
  // Counts from this call, not from construction; once the start view is gone there is nothing to
  // time.
  if (startView_)
    startViewTimer_->start(ms);
}

void CefView::showStackedWidget(QWidget* page) {
  // Stored first, since the slot that ends the fade reads it; a later request simply replaces the
  // target.
  pendingWidget_ = page;
  if (!startView_) {
    slot_showCurrentStackedWidget();
    return;
  }
  if (!fadeEffect_)
    fadeEffect_ = new QGraphicsOpacityEffect(this);
  fadeEffect_->setOpacity(1);
  startView_->setGraphicsEffect(fadeEffect_);
  if (!fadeAnimation_) {
    fadeAnimation_ = new QPropertyAnimation(fadeEffect_, "opacity", this);
    connect(fadeAnimation_, SIGNAL(finished()), this, SLOT(slot_showCurrentStackedWidget()),
            Qt::UniqueConnection);
  }
  // start() on a running animation does nothing: a second change during the fade starts
  // it over from full opacity.
  fadeAnimation_->stop();
  fadeAnimation_->setEasingCurve(QEasingCurve::Linear);
  fadeAnimation_->setDuration(kFadeMs);
  // If a load ends and an error follows 1000 ms later, opacity has fallen to 0.6; it jumps back to
  // 1, and the error page appears 2500 ms after that.
  fadeAnimation_->setStartValue(1);
  fadeAnimation_->setEndValue(0);
  fadeAnimation_->start();
}

void CefView::slot_showCurrentStackedWidget() {
  takeOutStartView();
  // A page outside the stack is passed over and the current one stays.
  if (pendingWidget_ && stack_ && stack_->indexOf(pendingWidget_) >= 0)
    stack_->setCurrentWidget(pendingWidget_);
}

void CefView::slot_browserShowLoadEnd(QString url) {
  // Either text may stand anywhere in the address, in any case. Such a load leaves the shown page
  // unchanged, but browserLoadEnd is emitted all the same.
  const bool blank = url.contains(QLatin1String("about:blank"), Qt::CaseInsensitive);
  if (!blank && !url.contains(QLatin1String("google"), Qt::CaseInsensitive))
    showStackedWidget(container_);
  qDebug() << url;
  emit browserLoadEnd(this, url);
  if (blank)
    emit signal_browserNavigatedToEmptyUrl();
}

void CefView::slot_browserShowLoadError(QString url) {
  errorPage_->setProperty("url", url);
  showStackedWidget(errorPage_);
}

void CefView::slot_browserRenderCrashed(QString url) {
  crashPage_->setProperty("url", url);
  showStackedWidget(crashPage_);
}

void CefView::slot_browserCloseApp() {
  closeAllWindows();
}

void CefView::slot_browserClearCache() {
  // Set before the windows close, so that code running on the way out already sees it.
  relaunchWithClearCache = true;
  closeAllWindows();
}

void CefView::slotsResize() {
  if (impl_)
    impl_->reposition();
}

void CefView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentAboutToChange) {
    if (QWidget* top = window())
      top->removeEventFilter(this);
  } else if (event->type() == QEvent::ParentChange) {
    // window() now names the new top level, which is the view itself after setParent(nullptr), as
    // when the pop-up window replaces its view.
    if (QWidget* top = window())
      top->installEventFilter(this);
  }
  QWidget::changeEvent(event);
}

bool CefView::eventFilter(QObject* watched, QEvent* event) {
  // Events from another watched object, or after impl_ has gone, are just passed on.
  if (impl_ && watched == window() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    if (container_)
      container_->resize(width(), height());
    if (PCWebView* web = webView())
      web->notifyMoveOrResizeStarted();
  }
  return QWidget::eventFilter(watched, event);
}

void CefView::runScript(const QString& script) {
  PCWebView* web = webView();
  if (!web)
    return;
  const int id = web->GetCurrentBrowser();
  // -1 means there is no current browser. The script is dropped, not kept for later, so a mask
  // asked for too early does not appear.
  if (id == -1)
    return;
  web->ExecuteJavaScript(id, script.toStdString());
}

void CefView::showBrowserAlphaLayoutMask(bool show) {
  runScript(QString::fromLatin1(show ? kMaskShow : kMaskHide));
}

void CefView::showBrowserOpacityAlphaLayoutMask(double opacity) {
  // Zero removes the element. Other values are halved: 0.6 gives 0.3, and 1 gives 0.5, as dark as
  // the plain mask.
  if (Util::fuzzyEqual(opacity, 0))
    runScript(QString::fromLatin1(kOpacityMaskHide));
  else
    runScript(QString::fromLatin1(kOpacityMaskShow).arg(opacity / 2));
}
