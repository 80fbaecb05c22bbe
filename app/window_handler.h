// WindowHandler: does for a frameless top-level window what the system frame would do.
// It creates the caption buttons and relays their clicks, decides from the pointer
// position whether a press drags the window (caption), resizes it (edges) or belongs to
// the window (client, or a control inside the caption), keeps the minimum size in device
// pixels, tracks the accent colour and paints the frame or the window's own shadow.
// The owning window creates it in its constructor, calls init once and forwards its
// paint (and native) events. GUI thread only.
//
// On X11 a press on the caption or an edge hands the drag to the window manager
// (QWindow::startSystemMove / startSystemResize); a double-click on the caption
// maximises or restores. The hit-test table and the minimum-size rule are pure functions
// so that they are the same whoever asks.
#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

class CGroupPushButton;
class QBoxLayout;
class QLayout;
class QPaintEvent;
class QPainter;
class QPixmap;
class QWidget;
class QWindow;

class WindowHandler : public QObject {
  Q_OBJECT

 public:
  // Area codes of a hit test.
  enum Area {
    kNowhere = 0,
    kClient = 1,
    kCaption = 2,
    kLeft = 16,
    kRight = 32,
    kTop = 64,
    kTopLeft = 80,
    kTopRight = 96,
    kBottom = 128,
    kBottomLeft = 144,
    kBottomRight = 160,
  };
  // frameFlags bits.
  static constexpr int kFrameBalanceCaption = 1;
  static constexpr int kFrameResizable = 8;

  struct MinMaxInfo {
    QSize minTrackSize;  // device pixels
    QPoint maxPosition;
    QSize maxTrackSize;  // device pixels
  };

  // Main window and pop-ups: full caption buttons.
  WindowHandler(QWidget* window,
                QLayout* rootLayout,
                QLayout* captionLayout,
                QBoxLayout* leftButtonsLayout,
                QBoxLayout* rightButtonsLayout,
                bool shadow);
  // Dialogs: no caption layouts and no shadow; buttonMode 2 gives a floating close button.
  WindowHandler(QWidget* window, QLayout* rootLayout, int buttonMode);
  ~WindowHandler() override;

  // Makes the window frameless, creates and wires the buttons. The second argument is
  // not used.
  void init(int frameFlags, bool unused = false);
  // X11 events need no handling of their own here: always false.
  bool handleNativeEvent(const QByteArray& eventType, void* message, long* result);
  void paintFrame(QPaintEvent* event);
  void paintShadow(QPaintEvent* event);
  // The shadow pixmap the shadow paints draw, kept until the window's size changes; null
  // before the first of them.
  const QPixmap* shadowCache() const { return shadowCache_.get(); }

  CGroupPushButton* closeButton() const;
  CGroupPushButton* minButton() const;
  CGroupPushButton* maxButton() const;
  CGroupPushButton* restoreButton() const;

  // Offered for hosts.
  void centerWindow();
  void centerWindowLater();
  void setRoundedRegion();
  static bool captureWindowImage(QWindow* window, QString& outputPath);
  void paintRoundedShadow(QPaintEvent* event);

  // The bottom of the caption layout's geometry, 0 without one.
  int captionBottom() const;
  int hitArea() const { return hitArea_; }
  // Hit test at a global pointer position. False when a control (button, combo box,
  // line edit, scroll viewport) is there: the window handles it. Otherwise the area code.
  bool hitTest(const QPoint& globalPos, int* area);
  // Applies the minimum tracking size for the window's screen as its minimum size and
  // clears the window's contents margins.
  void applyMinMaxInfo();

  // The area under a pointer at globalPos in a window whose frame is `frame`.
  static int hitTestArea(const QRect& frame,
                         const QPoint& globalPos,
                         int frameFlags,
                         int captionBottom,
                         bool shadow);
  // The Windows-style HT code of an area (HTCLIENT 1, HTCAPTION 2, HTLEFT 10 ...).
  static int hitTestCode(int area);
  static Qt::Edges resizeEdges(int area);
  static Qt::CursorShape cursorForArea(int area);
  // Sizes for an available screen area and a minimum size in logical pixels.
  static MinMaxInfo minMaxInfo(const QRect& available, const QSize& minimumSize, double ratio);

  static QColor accentColor();
  static void refreshAccentColor();

 signals:
  void closeClicked();
  void minClicked();
  void restoreClicked();
  void maxClicked();
  void fullSrceenClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Buttons;

  void construct();
  void createCaptionButtons();
  void createFloatingCloseButton();
  bool handleMouse(QEvent* event);
  void beginStyledPaint(QPainter& painter, QPaintEvent* event);
  // The shadow image nine-slice scaled to `size`, kept until the size changes.
  const QPixmap& cachedShadow(const QSize& size, const QString& image, int corner);

  int hitArea_ = kNowhere;
  std::unique_ptr<Buttons> buttons_;
  QWidget* window_ = nullptr;
  QLayout* rootLayout_ = nullptr;
  QLayout* captionLayout_ = nullptr;
  QBoxLayout* leftButtonsLayout_ = nullptr;
  QBoxLayout* rightButtonsLayout_ = nullptr;
  int frameFlags_ = 0;
  bool shadow_ = false;
  std::unique_ptr<QPixmap> shadowCache_;
  int buttonMode_ = 0;
};
