// MainWindow: the main program's one top-level window. A frameless QMainWindow with its own
// caption (menu button, title "TUTORLY", window buttons) over a stacked area that shows the
// lesson page (the main browser view) or the entering-class frame. It owns its browser
// views through CefTopLevelWidgetBase and closes them before it goes: the engine's message
// loop ends once a browser has reported closing after a close was requested, or at once
// when the window has no open browser. runApp builds it once, shows it maximised and
// deletes it after the loop has returned. GUI thread only.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>

#include "app/cef_top_level_widget_base.h"

class AlphaLayoutMaskWidget;
class CUpdateWndManager;
class CefView;
class FrameEnteringNARoom;
class QMenu;
class Ui_MainWindow;
class WindowHandler;

class MainWindow : public QMainWindow, public CefTopLevelWidgetBase {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The one window; null before construction and after destruction.
  static MainWindow* instance();

  // The first geometry: the primary screen's available area inset by 50 pixels on each
  // side, or the whole area when the screen is smaller than the minimum size.
  void initGeometry();
  // Minimum size 800 x 600, reduced (less the frame) to what the window's screen offers;
  // true when the screen was smaller.
  bool adjustMinimumSize();
  // Sets the frame (outer) geometry to r.
  void setFrameGeometry(const QRect& r);
  void showAndFollowScreen();

  // The rules behind the two above, for an available screen area and the window's frame
  // margins: the minimum size (and whether the area is smaller than 800 x 600), and the
  // first frame geometry.
  static QSize minimumSizeFor(const QRect& available, const QMargins& frame, bool* tooSmall);
  static QRect firstGeometryFor(const QRect& available, bool tooSmall);

  void createMainCef(const QString& url);
  void destroyMainCef();
  CefView* mainView() const { return mainCef; }
  FrameEnteringNARoom* enteringView() const { return enteringFrame; }
  CUpdateWndManager* updateWndManager() const { return updateManager; }
  const Ui_MainWindow& form() const { return *ui; }
  QMenu* systemMenu() const { return sysMenu; }

  // Full screen asked by the page: above the other windows, no caption; off returns to the
  // state before (maximised, or the remembered geometry).
  void setFullScreenMode(bool on);

  // The dialog mask (main_window_masks.cc): a dialog asks for it with true from its show
  // event and releases it by its destruction (or with false); the mask is shown while at
  // least one dialog holds it. The show and hide are queued.
  static void setDialogMask(QWidget* dialog, bool show);
  // The fading mask: registered widgets keep it up; it fades out when the last one goes.
  static void setFadeOutMask(QWidget* widget);
  AlphaLayoutMaskWidget* dialogMaskWidget() const { return dialogMask; }
  bool isMaskedDialog(QWidget* dialog) const { return maskedDialogs.contains(dialog); }
  int maskedDialogCount() const { return maskedDialogs.size(); }
  // Whether the mask follows the window's moves, size and state (while it is shown).
  bool isDialogMaskFollowing() const { return maskFollowing; }

  // Ends the engine's message loop when the window is done closing.
  void DestoryWindowIfDone();

  // CefTopLevelWidgetBase
  void onBrowserAdded(CefView* view) override;
  void onBrowserRemoved(CefView* view) override;
  QWidget* topLevelWidget() override;

 signals:
  void signal_exitClass();
  void signal_browserOnNewTab(QString url, QString title);
  void signal_ShowWebClassUI(QString url,
                             QString type,
                             QString classID,
                             QString vararorID,
                             QString authorization,
                             QString parentId,
                             QString token);

 public slots:
  void slot_showAlphaLayoutMask(bool bShow, QColor colorMask);
  void slot_showAlphaLayoutMaskClosed(QObject* obj);
  void slot_AdjustSubFloatViewPos();
  void slot_showFadeOutAlphaLayoutMask(bool bShow, QColor colorMask);
  void slot_showFadeOutAlphaLayoutMaskClosed(QObject* obj);

 private slots:
  void slot_update();
  void slot_about();
  void slot_clearCache();
  void OnBrowserOnBeforeClose(CefView* view);
  void slot_browserOnNewTab(QString url, QString title);
  void slot_ShowWebClassUI(QString url,
                           QString type,
                           QString classID,
                           QString vararorID,
                           QString authorization);
  void slot_swtichToSubView(int type, QString classID);
  void slot_swtichToSubView(int type);
  void slot_CheckCanGoBackOrForward();
  void slot_browserReload(QString url);
  void on_pb_back_clicked();
  void on_pb_forward_clicked();
  void on_pb_refresh_clicked();
  void on_pb_home_clicked();
  // Refills the window menu (when there is one) with the titled top-level windows.
  void dockMenuAboutToShow();
  void slot_cefShortCut(bool ctrl, bool shift, bool alt, int key);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void initViews();
  void initSystemMenu();
  void createUpdateManager();
  void releaseUpdateManager();
  void createEnteringFrame();
  void deleteEnteringFrame();
  void resizePages(const QSize& size);
  QMargins frameMargins() const;
  // A press inside one of the window's browsers: keyboard focus goes to that browser.
  void onBrowserPressed();
  // The dialog mask's part of the window's own events, while the mask is shown.
  void followDialogMask(QEvent* event);
  void placeDialogMask();
  // Forgets the widgets that hold a mask, without hiding anything (the window is going).
  void releaseMaskWidgets();
  // The main view's browser window (a top-level widget embedded below the view), when the
  // page shows.
  QWidget* mainBrowserWindow() const;

  Ui_MainWindow* ui = nullptr;
  // The main view's browser window last given the keys when it first showed.
  QPointer<QWindow> focusedShownBrowser;
  CefView* mainCef = nullptr;
  FrameEnteringNARoom* enteringFrame = nullptr;
  QMenu* windowMenu = nullptr;
  AlphaLayoutMaskWidget* dialogMask = nullptr;
  QSet<QWidget*> maskedDialogs;
  AlphaLayoutMaskWidget* fadeMask = nullptr;
  QSet<QWidget*> fadeWidgets;
  QPropertyAnimation fadeAnimation;
  bool maskFollowing = false;
  bool pageMaskShown = false;
  bool fadeHandlersConnected = false;
  CUpdateWndManager* updateManager = nullptr;
  WindowHandler* windowHandler = nullptr;
  QMenu* sysMenu = nullptr;
  struct {
    bool wasMaximized = false;
    QRect geometry;
  } normalState;
};
