// CefPopupBrowserWindow: the window a page's new-tab request opens. A frameless top-level
// window with its own caption (back, forward, reload, a title label, the window buttons)
// over one browser view. It sizes itself to the primary screen, follows the page's full
// screen requests, hands keyboard focus to the browser under a press and closes its
// browser before it lets itself be deleted: the first close request closes the browser
// and the window goes when the browser reports closing; a second request while it is
// still closing destroys the native window at once. GUI thread only.
#pragma once

#include <QDialog>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>

#include "app/cef_top_level_widget_base.h"

class CefView;
class Ui_PopupWindow;
class WindowHandler;

class CefPopupBrowserWindow : public QDialog, public CefTopLevelWidgetBase {
  Q_OBJECT

 public:
  CefPopupBrowserWindow(const QString& url, const QString& title, QWidget* parent = nullptr);
  // A window for pop-up information: it creates no view.
  explicit CefPopupBrowserWindow(void* popupInfo, QWidget* parent = nullptr);
  ~CefPopupBrowserWindow() override;

  // Shows the window and re-applies the minimum size when it moves to another screen.
  void showAndFollowScreen();
  // Minimum 800 x 600 cut to the window's screen; true when it was cut.
  bool applyMinimumSize();
  void closeChildPopups();

  // The rules behind the first geometry: the minimum size for an available area (and
  // whether it was cut), and the window's rectangle for an available size at a ratio.
  static QSize minimumSizeFor(const QSize& available, bool* cut);
  static QRect firstGeometryFor(const QSize& available, double ratio);

  CefView* mainView() const { return mainView_; }
  const Ui_PopupWindow& form() const { return *ui; }

  // CefTopLevelWidgetBase
  void onBrowserAdded(CefView* view) override;
  void onBrowserRemoved(CefView* view) override;
  QWidget* topLevelWidget() override;

 private slots:
  void initUI();
  void slot_PopupWindow(void* pPopupBrowserInfo);
  void slot_NewBrowserAsPopup(void* pPopupBrowserInfo);
  void slot_NewBrowser(QString url);
  void slot_CheckCanGoBackOrForward();
  void slot_browserReload(QString url);
  void OnBrowserOnBeforeClose(CefView* view);
  void on_btnPrew_clicked();
  void on_btnNext_clicked();
  void on_btnRefresh_clicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void construct();
  void initGeometry();
  void createView();
  QRect viewRect() const;
  void setFullScreenMode(bool on);
  void onTitleChanged();
  void deleteIfDone();

  Ui_PopupWindow* ui = nullptr;
  CefView* mainView_ = nullptr;
  WindowHandler* windowHandler = nullptr;
  void* popupInfo = nullptr;
  QString url;
  QString title;
  QSet<QWidget*> childPopups;
  // Whether the window was maximised when its page went full screen.
  bool maximizedBeforeFullScreen = false;
};
