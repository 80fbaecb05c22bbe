// The Qt side of a browser: the page (certificate errors, pop-ups, console) and the view
// (context menu). Both report to the BrowserImpl that owns them; a page made for a pop-up
// waits for its first navigation to learn where it goes before a browser adopts it.
#pragma once

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "include/cef_base.h"

namespace cefshim {

class BrowserImpl;

class WebPage : public QWebEnginePage {
 public:
  WebPage(QWebEngineProfile* profile, QObject* parent);
  ~WebPage() override;

  void set_browser(BrowserImpl* browser) { browser_ = browser; }
  BrowserImpl* browser() const { return browser_; }
  int64_t frame_id() const { return frame_id_; }

  // Marks this page as the target of window.open / target=_blank from |opener|.
  void MarkPendingPopup(CefRefPtr<BrowserImpl> opener, int disposition, bool user_gesture);
  bool pending_popup() const { return pending_popup_; }

  // True while a page call (a prompt() of the page script transport) waits for its answer,
  // or while one of the engine's own dialogs for the page (file chooser, alert, confirm,
  // prompt) runs its nested event loop.
  bool in_page_call() const { return page_call_depth_ > 0; }
  // True while one of the engine's own dialogs for the page runs its nested event loop. The
  // dialog is a child of the page's view, on the stack of that loop's caller.
  bool in_dialog() const { return dialog_depth_ > 0; }
  // Deletes the page once the page calls and dialogs on the stack have returned; |view|,
  // when given, goes first, at the same time.
  void DeleteAfterPageCall(QWidget* view = nullptr) {
    delete_after_page_call_ = true;
    if (view)
      delete_with_page_ = view;
  }

 protected:
  bool certificateError(const QWebEngineCertificateError& error) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                const QString& message,
                                int lineNumber,
                                const QString& sourceID) override;
  // Page calls of the page script transport; every other prompt is Qt's.
  bool javaScriptPrompt(const QUrl& securityOrigin,
                        const QString& msg,
                        const QString& defaultValue,
                        QString* result) override;
  // Qt's own dialogs, marked as running (see in_dialog).
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  QStringList chooseFiles(FileSelectionMode mode,
                          const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;

 private:
  // Asks the opener's life-span handler; adopts the page into a new browser or drops it.
  void ResolvePopup(const QUrl& url);
  // Runs |dialog| (one of Qt's own dialogs for the page) marked as a nested call; a close
  // of the browser meanwhile deletes the page (and its view) only after it has returned.
  template <typename Dialog>
  auto RunDialog(Dialog dialog) -> decltype(dialog());
  // After a page call or dialog has returned: the deletion FinishClose asked for, once
  // nothing of the page is on the stack any more.
  void LeaveNestedCall();

  BrowserImpl* browser_ = nullptr;
  const int64_t frame_id_;
  bool pending_popup_ = false;
  CefRefPtr<BrowserImpl> opener_;
  int popup_disposition_ = 0;
  bool popup_user_gesture_ = false;
  int page_call_depth_ = 0;
  int dialog_depth_ = 0;
  bool delete_after_page_call_ = false;
  QPointer<QWidget> delete_with_page_;
};

class BrowserView : public QWebEngineView {
 public:
  explicit BrowserView(QWidget* parent);

  void set_browser(BrowserImpl* browser) { browser_ = browser; }
  BrowserImpl* browser() const { return browser_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  BrowserImpl* browser_ = nullptr;
};

}  // namespace cefshim
