/*
 * Connects Qt WebEngine's page and view callbacks to the CEF client's handlers and turns the
 * handlers' answers back into Qt results. Without a browser, client or handler, console messages
 * and context menus get Qt's own treatment and certificate errors are refused. A pop-up page is
 * made by createWindow, waits as a child of its opener's page, and reaches ResolvePopup through
 * its first main-frame navigation or a timeout. Prompts and dialogs may run nested event loops in
 * which the browser closes, so they are counted, and a deletion asked for meanwhile waits until
 * LeaveNestedCall sees the count at zero.
 */
#include "browser/web_page.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuData>
#include <QWebEngineProfile>
#include <atomic>
#include <map>

#include "browser/browser_impl.h"
#include "browser/cert_info.h"
#include "browser/context.h"
#include "browser/tls_exemption.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_menu_model.h"

namespace cefshim {
namespace {

// Incremented before use, so the first page gets 1 and 0 is not handed out.
std::atomic<int64_t> g_last_frame_id{0};

// How long a pop-up page may wait for its first navigation before it is taken to show
// about:blank (window.open() without a URL never navigates).
constexpr int kPopupFirstNavigationWaitMs = 300;

// The answer to a certificate error. Letting a request through is honoured only for the
// configured test host; everything else is rejected, whatever the handler says.
class CertificateCallback : public CefRequestCallback {
 public:
  // Keeps its own copy of the error, because a deferred answer comes after certificateError has
  // returned.
  CertificateCallback(const QWebEngineCertificateError& error, const QUrl& url)
      : error_(error), url_(url) {}

  void Continue(bool allow) override { Resolve(allow); }
  void Cancel() override { Resolve(false); }

  // Called once the handler has returned true: from now on answers go to Qt directly.
  bool Defer() {
    // Already answered inside the handler call: certificateError returns that answer itself, so
    // there is nothing to pause.
    if (done_)
      return false;
    // Pauses the request in Qt until ignoreCertificateError() or rejectCertificate() is called,
    // which Resolve does once deferred_ is set.
    error_.defer();
    deferred_ = true;
    return true;
  }
  bool done() const { return done_; }
  bool answer() const { return answer_; }

 private:
  // The first answer wins: Continue(true) followed by Cancel() leaves the result of the first call
  // standing. Calls from other threads are moved to the UI thread, so the flags need no lock.
  void Resolve(bool allow) {
    if (!OnUiThread()) {
      // The reference keeps the callback alive until the posted task has run, even if the handler
      // drops its own.
      CefRefPtr<CertificateCallback> self(this);
      PostUi([self, allow] { self->Resolve(allow); });
      return;
    }
    if (done_)
      return;
    done_ = true;
    const Context* context = Context::Get();
    // An allow passes only if Qt calls the error overridable, a Context exists and the URL is
    // exempted; if one of these is missing, the answer is a rejection.
    answer_ = allow && error_.isOverridable() && context &&
              IsTlsInsecureUrl(url_.toString().toStdString());
    // Before Defer the answer is only stored, for certificateError to return. Afterwards Qt has a
    // paused request that must be told directly.
    if (deferred_) {
      if (answer_)
        error_.ignoreCertificateError();
      else
        error_.rejectCertificate();
    }
  }

  QWebEngineCertificateError error_;
  const QUrl url_;
  bool done_ = false;
  bool deferred_ = false;
  bool answer_ = false;
  IMPLEMENT_REFCOUNTING(CertificateCallback);
};

cef_log_severity_t SeverityOf(QWebEnginePage::JavaScriptConsoleMessageLevel level) {
  switch (level) {
    case QWebEnginePage::InfoMessageLevel:
      return LOGSEVERITY_INFO;
    case QWebEnginePage::WarningMessageLevel:
      return LOGSEVERITY_WARNING;
    // Error messages land here, as would a level Qt might add, so nothing unknown is logged too
    // mildly.
    default:
      return LOGSEVERITY_ERROR;
  }
}

}  // namespace

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), frame_id_(++g_last_frame_id) {}

WebPage::~WebPage() = default;

// Has three outcomes: a handler that declines gives a rejection, one that answers during the call
// has its answer returned at once, and one that keeps the callback for later leaves the request
// deferred.
bool WebPage::certificateError(const QWebEngineCertificateError& error) {
  CefRefPtr<CefRequestHandler> handler;
  if (browser_ && browser_->GetClient())
    handler = browser_->GetClient()->GetRequestHandler();
  if (!handler)
    return false;
  CefRefPtr<CertificateCallback> callback(new CertificateCallback(error, error.url()));
  const bool handled = handler->OnCertificateError(
      browser_, static_cast<cef_errorcode_t>(error.error()), error.url().toString().toStdString(),
      MakeSslInfo(error.error(), error.certificateChain()), callback.get());
  if (!handled) {
    // Marks the callback done, so a handler that declined but kept a reference cannot change the
    // outcome later.
    callback->Cancel();
    return false;
  }
  if (callback->done())
    return callback->answer();
  callback->Defer();
  return true;
}

// Stores what ResolvePopup will need and starts the fallback timer. Navigation and timer both test
// and clear pending_popup_, so only the first to come resolves the pop-up: a navigation after 120
// ms leaves the timer at 300 ms nothing to do.
void WebPage::MarkPendingPopup(CefRefPtr<BrowserImpl> opener, int disposition, bool user_gesture) {
  pending_popup_ = true;
  opener_ = opener;
  popup_disposition_ = disposition;
  popup_user_gesture_ = user_gesture;
  QPointer<WebPage> self(this);
  // Passing the page as the timer's context drops the call if the page is destroyed first.
  QTimer::singleShot(kPopupFirstNavigationWaitMs, this, [self] {
    if (self && self->pending_popup_) {
      // Cleared before resolving, so a navigation that arrives while the client's handler runs
      // does not resolve the page again.
      self->pending_popup_ = false;
      self->ResolvePopup(QUrl(QStringLiteral("about:blank")));
    }
  });
}

// Returning null refuses the window. Otherwise Qt loads the target into the returned page, whose
// first navigation request then tells acceptNavigationRequest the URL.
QWebEnginePage* WebPage::createWindow(WebWindowType type) {
  Context* context = Context::Get();
  if (!browser_ || !context || context->shutting_down() || browser_->closing())
    return nullptr;
  int disposition = WOD_NEW_POPUP;
  switch (type) {
    case WebBrowserTab:
      disposition = WOD_NEW_FOREGROUND_TAB;
      break;
    case WebBrowserBackgroundTab:
      disposition = WOD_NEW_BACKGROUND_TAB;
      break;
    case WebBrowserWindow:
      disposition = WOD_NEW_WINDOW;
      break;
    case WebDialog:
      disposition = WOD_NEW_POPUP;
      break;
  }
  // The opener holds the page until a browser adopts it, so it goes with the opener.
  auto* popup = new WebPage(context->profile(), this);
  // Qt passes only the window type here, so the pop-up is always reported as opened by a user
  // gesture.
  popup->MarkPendingPopup(browser_, disposition, true);
  return popup;
}

// Subframe navigations do not resolve a pending pop-up; only the main frame tells where the window
// is going.
bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (pending_popup_ && isMainFrame) {
    pending_popup_ = false;
    ResolvePopup(url);
    // The navigation goes ahead only if a browser has adopted the page. After a refusal browser_
    // is still null and the page is already due for deletion.
    return browser_ != nullptr;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

// Runs from this page's own navigation callback or timer, so each refusal uses deleteLater()
// instead of deleting the page under its caller.
void WebPage::ResolvePopup(const QUrl& url) {
  // The local reference keeps the opener alive through the handler call, while clearing the member
  // stops the page from holding it any longer.
  CefRefPtr<BrowserImpl> opener = opener_;
  opener_ = nullptr;
  Context* context = Context::Get();
  if (!opener || opener->closed() || !context || context->shutting_down()) {
    deleteLater();
    return;
  }
  CefWindowInfo window_info;
  window_info.SetAsPopup(opener->GetWindowHandle(), CefString());
  CefRefPtr<CefClient> client = opener->GetClient();
  CefBrowserSettings settings;
  CefRefPtr<CefDictionaryValue> extra_info;
  bool no_javascript_access = false;
  bool cancel = false;
  if (client) {
    if (auto handler = client->GetLifeSpanHandler()) {
      CefPopupFeatures features;
      // The window info, client and settings go in by reference, so the handler can replace them;
      // Create below uses them as the handler left them. Without a handler, cancel stays false and
      // the pop-up opens with the opener's client.
      cancel = handler->OnBeforePopup(
          opener.get(), opener->GetMainFrame(), url.toString().toStdString(), CefString(),
          static_cast<cef_window_open_disposition_t>(popup_disposition_), popup_user_gesture_,
          features, window_info, client, settings, extra_info, &no_javascript_access);
    }
  }
  if (cancel) {
    deleteLater();
    return;
  }
  CefRefPtr<BrowserImpl> browser =
      BrowserImpl::Create(window_info, client, settings, this, true, opener);
  if (!browser) {
    deleteLater();
    return;
  }
  browser->Announce(std::string());
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                       const QString& message,
                                       int lineNumber,
                                       const QString& sourceID) {
  if (browser_ && browser_->GetClient()) {
    if (auto handler = browser_->GetClient()->GetDisplayHandler()) {
      // A handler that returns true has consumed the message, which keeps it out of Qt's own
      // logging.
      if (handler->OnConsoleMessage(browser_, SeverityOf(level), message.toStdString(),
                                    sourceID.toStdString(), lineNumber)) {
        return;
      }
    }
  }
  QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}

// Both counters rise, so in_page_call() is true during a dialog too, while in_dialog() stays false
// for page calls. The answer is held in a local until the counters are back, so the dialog must
// return a value.
template <typename Dialog>
auto WebPage::RunDialog(Dialog dialog) -> decltype(dialog()) {
  ++page_call_depth_;
  ++dialog_depth_;
  auto answer = dialog();
  --dialog_depth_;
  LeaveNestedCall();
  return answer;
}

// With an alert opened during a page call the depth is 2: the alert's return brings it to 1 and
// deletes nothing, and the page call's return brings it to 0 and runs the pending deletion.
void WebPage::LeaveNestedCall() {
  --page_call_depth_;
  if (page_call_depth_ != 0 || !delete_after_page_call_)
    return;
  delete_after_page_call_ = false;
  // The view first, as FinishClose deletes them.
  if (delete_with_page_)
    delete_with_page_->deleteLater();
  // Deferred, because the callers still have to return through this page's methods.
  deleteLater();
}

// Serves two kinds of prompt: HandlePrompt returns true for a page call of the script transport
// and false for an ordinary prompt, which then goes to Qt's dialog.
bool WebPage::javaScriptPrompt(const QUrl& securityOrigin,
                               const QString& msg,
                               const QString& defaultValue,
                               QString* result) {
  if (browser_ && browser_->script_host()) {
    // The browser (and with it the script host) stays alive until the call has returned,
    // even when it is closed while the call waits.
    CefRefPtr<BrowserImpl> browser(browser_);
    QString answer;
    // Only the page call depth rises here, as no dialog of the engine is open.
    ++page_call_depth_;
    const bool page_call =
        browser->script_host()->HandlePrompt(securityOrigin, msg, defaultValue, &answer);
    LeaveNestedCall();
    if (page_call) {
      // An empty answer is undefined in the page (prompt() gives null).
      if (answer.isEmpty())
        return false;
      *result = answer;
      return true;
    }
  }
  return RunDialog(
      [&] { return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result); });
}

void WebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
  RunDialog([&] {
    QWebEnginePage::javaScriptAlert(securityOrigin, msg);
    // RunDialog stores the result in a variable, which a void call could not fill; the value
    // itself is unused.
    return 0;
  });
}

bool WebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
  return RunDialog([&] { return QWebEnginePage::javaScriptConfirm(securityOrigin, msg); });
}

QStringList WebPage::chooseFiles(FileSelectionMode mode,
                                 const QStringList& oldFiles,
                                 const QStringList& acceptedMimeTypes) {
  return RunDialog([&] { return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes); });
}

// ---------------------------------------------------------------------------------------
// Context menus

namespace {

// Copies everything out of Qt's data when built, so the values stay the same while the menu is
// open, even if the page changes. Qt supplies one link URL, which serves as both the filtered and
// unfiltered one, and the page's URL also stands for the frame's.
class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  ContextMenuParamsImpl(const QWebEngineContextMenuData& data, const QUrl& page_url)
      : x_(data.position().x()),
        y_(data.position().y()),
        link_(data.linkUrl().toString().toStdString()),
        link_unfiltered_(data.linkUrl().toString().toStdString()),
        source_(data.mediaUrl().toString().toStdString()),
        has_image_(data.mediaType() == QWebEngineContextMenuData::MediaTypeImage),
        title_(data.linkText().toStdString()),
        page_(page_url.toString().toStdString()),
        selection_(data.selectedText().toStdString()),
        editable_(data.isContentEditable()) {
    // The flags add up: a right click on a link inside selected text gives PAGE, FRAME, LINK and
    // SELECTION together.
    int flags = CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME;
    if (!link_.empty())
      flags |= CM_TYPEFLAG_LINK;
    if (data.mediaType() != QWebEngineContextMenuData::MediaTypeNone)
      flags |= CM_TYPEFLAG_MEDIA;
    if (!selection_.empty())
      flags |= CM_TYPEFLAG_SELECTION;
    if (editable_)
      flags |= CM_TYPEFLAG_EDITABLE;
    flags_ = static_cast<TypeFlags>(flags);
  }

  int GetXCoord() override { return x_; }
  int GetYCoord() override { return y_; }
  TypeFlags GetTypeFlags() override { return flags_; }
  CefString GetLinkUrl() override { return link_; }
  CefString GetUnfilteredLinkUrl() override { return link_unfiltered_; }
  CefString GetSourceUrl() override { return source_; }
  bool HasImageContents() override { return has_image_; }
  CefString GetTitleText() override { return title_; }
  CefString GetPageUrl() override { return page_; }
  CefString GetFrameUrl() override { return page_; }
  CefString GetFrameCharset() override { return CefString(); }
  CefString GetSelectionText() override { return selection_; }
  bool IsEditable() override { return editable_; }

 private:
  int x_, y_;
  std::string link_, link_unfiltered_, source_;
  bool has_image_;
  std::string title_, page_, selection_;
  bool editable_;
  TypeFlags flags_ = CM_TYPEFLAG_NONE;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

struct ActionId {
  QWebEnginePage::WebAction action;
  int id;
};

// Standard entries not listed here still reach the model, under an id made up in contextMenuEvent.
constexpr ActionId kActionIds[] = {
    {QWebEnginePage::Back, MENU_ID_BACK},
    {QWebEnginePage::Forward, MENU_ID_FORWARD},
    {QWebEnginePage::Reload, MENU_ID_RELOAD},
    {QWebEnginePage::Stop, MENU_ID_STOPLOAD},
    {QWebEnginePage::Undo, MENU_ID_UNDO},
    {QWebEnginePage::Redo, MENU_ID_REDO},
    {QWebEnginePage::Cut, MENU_ID_CUT},
    {QWebEnginePage::Copy, MENU_ID_COPY},
    {QWebEnginePage::Paste, MENU_ID_PASTE},
    {QWebEnginePage::SelectAll, MENU_ID_SELECT_ALL},
    {QWebEnginePage::ViewSource, MENU_ID_VIEW_SOURCE},
    {QWebEnginePage::ReloadAndBypassCache, MENU_ID_RELOAD_NOCACHE},
};

}  // namespace

BrowserView::BrowserView(QWidget* parent) : QWebEngineView(parent) {}

// Turns Qt's standard menu into a CEF model, lets the handler edit it, shows a new menu built from
// the result, and sends the choice to the handler first and to Qt's action second.
void BrowserView::contextMenuEvent(QContextMenuEvent* event) {
  CefRefPtr<CefContextMenuHandler> handler;
  if (browser_ && browser_->GetClient())
    handler = browser_->GetClient()->GetContextMenuHandler();
  if (!handler || !page()) {
    QWebEngineView::contextMenuEvent(event);
    return;
  }
  // Handler calls and the open menu can let the browser close; this reference keeps the object
  // valid for the closing() and closed() checks.
  CefRefPtr<BrowserImpl> browser(browser_);
  QMenu* standard = page()->createStandardContextMenu();
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  std::map<int, QPointer<QAction>> defaults;
  // Made-up ids count down from the top of the user range (LAST, then LAST - 1), away from handler
  // ids that start at its bottom.
  int next_unknown = MENU_ID_USER_LAST;
  for (QAction* action : standard->actions()) {
    if (action->isSeparator()) {
      model->AddSeparator();
      continue;
    }
    int id = 0;
    for (const auto& pair : kActionIds) {
      // The standard menu shares the page's own action objects, so comparing pointers identifies
      // an entry whatever its translated text.
      if (page()->action(pair.action) == action)
        id = pair.id;
    }
    if (id == 0)
      id = next_unknown--;
    model->AddItem(id, action->text().toStdString());
    model->SetEnabled(id, action->isEnabled());
    defaults[id] = action;
  }
  CefRefPtr<CefContextMenuParams> params(
      new ContextMenuParamsImpl(page()->contextMenuData(), page()->url()));
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  handler->OnBeforeContextMenu(browser.get(), frame, params, model);
  // A handler suppresses the menu by emptying the model.
  if (model->GetCount() == 0 || browser->closing()) {
    standard->deleteLater();
    return;
  }
  QMenu menu(this);
  for (int i = 0; i < model->GetCount(); ++i) {
    if (model->GetTypeAt(i) == MENUITEMTYPE_SEPARATOR) {
      menu.addSeparator();
      continue;
    }
    const int id = model->GetCommandIdAt(i);
    QAction* item = menu.addAction(QString::fromStdString(model->GetLabelAt(i).ToString()));
    item->setData(id);
    item->setEnabled(model->IsEnabled(id));
  }
  // Blocks in a nested event loop and gives null when the menu is dismissed without a choice.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen && !browser->closed()) {
    const int id = chosen->data().toInt();
    const bool handled =
        handler->OnContextMenuCommand(browser.get(), frame, params, id, EVENTFLAG_NONE);
    auto it = defaults.find(id);
    // Items the handler added have no default, so an unhandled one does nothing. The QPointer is
    // null if the action was destroyed while the menu was open.
    if (!handled && it != defaults.end() && it->second)
      it->second->trigger();
  }
  if (!browser->closed())
    handler->OnContextMenuDismissed(browser.get(), frame);
  // Kept until now because the default actions triggered above may belong to this menu.
  standard->deleteLater();
}

}  // namespace cefshim
