// CefView: the widget through which a window shows a web page. It hosts one PageCore
// browser in a native child window (CefWindow, in a window container) and lays a start
// view, a network-error page and a crash page over it in a stack. It forwards navigation
// and script operations to the browser and turns the browser's events (delivered by its
// Implementation) into its signals and page changes. GUI thread only.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class ClassroomCrashWidget;
class NetworkErrorWidget;
class PCWebView;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QStackedWidget;
class QTimer;
class StartView;

// An object's address as the reports write it: "0x" and upper-case hex digits.
QString addressText(const void* pointer);

class CefView : public QWidget {
  Q_OBJECT

 public:
  class Implementation;

  CefView(const QString& url, const QRect& rect, QWidget* parent = nullptr);
  ~CefView() override;

  void loadUrl(const QString& url);
  void back();
  void forward();
  void refresh();
  void copy();
  void paste();
  bool canGoBack();
  bool canGoForward();
  void setBrowserFocus();
  // The main frame's address; empty when the browser has none.
  QString currentUrl();
  bool v8HandlerExecute(const QString& command, const std::vector<std::string>& arguments);
  void logout();
  void clearBrowserCache();
  void closeAllBrowsers(bool force);
  // Hides the browser's window and closes the browser on the next turn of the loop.
  void closeBrowser();
  bool isBrowserClosing();
  bool isBrowserClosed();
  void destroyBrowserWindow();
  void removeStartView();
  // Restarts the start view's time-out (10 s from the view's making) at |ms| from now; no
  // effect once the start view is gone.
  void setStartViewTimeout(int ms);
  // Shows the page at once, or after the start view has faded out.
  void showStackedWidget(QWidget* page);

  virtual void showBrowserAlphaLayoutMask(bool show);
  virtual void showBrowserOpacityAlphaLayoutMask(double opacity);

  // The pages of the stack (for the windows and tests).
  QStackedWidget* stack() const { return stack_; }
  ClassroomCrashWidget* crashPage() const { return crashPage_; }
  NetworkErrorWidget* errorPage() const { return errorPage_; }
  QWidget* container() const { return container_; }
  StartView* startView() const { return startView_.get(); }

 signals:
  void signal_browserNavigatedToEmptyUrl();
  // The page's title as UTF-8; each emission carries its own copy.
  void setWindowTitle(QByteArray title);
  void setFullscreen(bool fullscreen);
  void browserSnapShot();
  void browserCreated(CefView* view);
  void browserOnBeforeClose(CefView* view);
  void browserLoadEnd(CefView* view, QString url);
  void browserLoadError(CefView* view);
  void signal_LoginSuccess(QString url);
  void signal_browserReload(QString url);
  void signal_shortCut(bool ctrl, bool shift, bool alt, int key);

 public slots:
  void clearCache();
  void slotsResize();
  void slot_browserShowLoadEnd(QString url);
  void slot_browserShowLoadError(QString url);
  void slot_browserRenderCrashed(QString url);
  void slot_browserCloseApp();
  void slot_browserClearCache();

 private slots:
  void slot_showCurrentStackedWidget();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The browser view, null without implementation or web view.
  PCWebView* webView() const;
  // The same, after making the page container current (navigation shows the page).
  PCWebView* navigatingWebView();
  void takeOutStartView();
  void runScript(const QString& script);

  std::unique_ptr<Implementation> impl_;
  QStackedWidget* stack_ = nullptr;
  ClassroomCrashWidget* crashPage_ = nullptr;
  NetworkErrorWidget* errorPage_ = nullptr;
  std::unique_ptr<StartView> startView_;
  QWidget* container_ = nullptr;
  QWidget* pendingWidget_ = nullptr;
  QGraphicsOpacityEffect* fadeEffect_ = nullptr;
  QPropertyAnimation* fadeAnimation_ = nullptr;
  QTimer* startViewTimer_ = nullptr;
};
