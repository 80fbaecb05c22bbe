/*
 * Gives a window without a system frame its own caption buttons, edge resizing, caption dragging
 * and painted border or shadow. The constructor makes room for the shadow, then init() changes the
 * window flags, creates and connects the buttons and installs the event filter; until then no
 * events arrive here. Mouse events pass from eventFilter() through handleMouse() and hitTest() to
 * an area code, which selects a cursor, a system move or resize, or a maximise toggle. The paint
 * methods are separate entry points that share one cached shadow pixmap, and the accent colour is
 * shared by all handlers.
 */
#include "app/window_handler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>

#include "app/dialogs/group_push_button.h"
#include "app/local_log.h"
#include "app/util.h"

namespace {

// Used both for growing the window and its layout margins and for moving the caption limit in
// hitTestArea(), so the two stay in step.
constexpr int kShadowWidth = 5;
constexpr int kButtonSize = 24;
// Distance from an edge within which a press resizes.
constexpr int kEdge = 8;
const char kDefaultAccent[] = "#005BA3";

// One colour for the whole process, created on first use. It is gray until a refreshAccentColor()
// call replaces it.
QColor& Accent() {
  static QColor accent(Qt::gray);
  return accent;
}

CGroupPushButton* MakeButton(QWidget* parent, const QString& name, bool withInactive) {
  auto* button = new CGroupPushButton(parent);
  button->setFixedSize(kButtonSize, kButtonSize);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setNormalImage(Util::imagePath(name + "_n"));
  button->setHoverImage(Util::imagePath(name + "_h"));
  button->setPressedImage(Util::imagePath(name + "_s"));
  if (withInactive)
    button->setInactiveImage(Util::imagePath(name + "_n"));
  // A child without a cursor of its own shows its parent's, so a resize cursor set on the window
  // would otherwise appear over the button.
  button->setCursor(Qt::ArrowCursor);
  return button;
}

// Tells which children keep the mouse for themselves. Any other child, such as a plain label,
// counts as part of the frame, so a caption can be dragged by its title. The scroll area viewport
// is a plain widget and can be told only by its object name.
bool IsControl(const QWidget* child) {
  return qobject_cast<const QAbstractButton*>(child) || qobject_cast<const QComboBox*>(child) ||
         qobject_cast<const QLineEdit*>(child) ||
         child->objectName() == QLatin1String("qt_scrollarea_viewport");
}

}  // namespace

// The caption buttons (children of the window; the record does not own them).
struct WindowHandler::Buttons {
  CGroupPushButton* maxButton = nullptr;
  CGroupPushButton* minButton = nullptr;
  CGroupPushButton* closeButton = nullptr;
  CGroupPushButton* restoreButton = nullptr;
  WindowHandler* handler = nullptr;
};

// The window becomes the QObject parent, so the handler is deleted along with it. This form always
// uses button mode 1, the row of caption buttons.
WindowHandler::WindowHandler(QWidget* window,
                             QLayout* rootLayout,
                             QLayout* captionLayout,
                             QBoxLayout* leftButtonsLayout,
                             QBoxLayout* rightButtonsLayout,
                             bool shadow)
    : QObject(window),
      buttons_(std::make_unique<Buttons>()),
      window_(window),
      rootLayout_(rootLayout),
      captionLayout_(captionLayout),
      leftButtonsLayout_(leftButtonsLayout),
      rightButtonsLayout_(rightButtonsLayout),
      shadow_(shadow),
      buttonMode_(1) {
  construct();
}

// Here the caller selects the buttons: mode 1 gives the caption row, 2 a single floating close
// button, and other values none.
WindowHandler::WindowHandler(QWidget* window, QLayout* rootLayout, int buttonMode)
    : QObject(window),
      buttons_(std::make_unique<Buttons>()),
      window_(window),
      rootLayout_(rootLayout),
      buttonMode_(buttonMode) {
  construct();
}

WindowHandler::~WindowHandler() = default;

void WindowHandler::construct() {
  buttons_->handler = this;
  if (!window_)
    return;
  window_->setWindowIcon(QIcon(QStringLiteral(":/icon/icon")));
  if (shadow_) {
    // The window grows by the shadow on each side and the layout margins grow by the same amount,
    // so the content keeps its size: 400 x 300 becomes 410 x 310 with 5 more margin all round.
    const QRect grown =
        window_->frameGeometry().adjusted(-kShadowWidth, -kShadowWidth, kShadowWidth, kShadowWidth);
    window_->resize(grown.size());
    if (rootLayout_) {
      const QMargins m = rootLayout_->contentsMargins();
      rootLayout_->setContentsMargins(
          m + QMargins(kShadowWidth, kShadowWidth, kShadowWidth, kShadowWidth));
    }
  }
}

// Call it once, before the window is shown: setWindowFlags() hides a visible window, and a second
// call would build another set of buttons.
void WindowHandler::init(int frameFlags, bool) {
  frameFlags_ = frameFlags;
  if (!window_)
    return;
  Qt::WindowFlags flags = window_->windowFlags();
  flags &= ~(Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  flags |= Qt::FramelessWindowHint;
  window_->setWindowFlags(flags);
  // Without this attribute the transparent parts of the shadow margin would be filled instead of
  // showing what lies behind the window.
  if (shadow_)
    window_->setAttribute(Qt::WA_TranslucentBackground);
  window_->installEventFilter(this);
  // Edge cursors follow the pointer without a button held.
  window_->setMouseTracking(true);

  if (buttonMode_ == 1) {
    createCaptionButtons();
  } else {
    if (buttonMode_ == 2)
      createFloatingCloseButton();
    window_->setAttribute(Qt::WA_TranslucentBackground);
  }

  // The table copies the button pointers, so it has to come after the creation calls above.
  // Buttons that were not created are null and are skipped.
  const struct {
    CGroupPushButton* button;
    void (WindowHandler::*signal)();
  } wiring[] = {
      {buttons_->maxButton, &WindowHandler::maxClicked},
      {buttons_->minButton, &WindowHandler::minClicked},
      {buttons_->restoreButton, &WindowHandler::restoreClicked},
      {buttons_->closeButton, &WindowHandler::closeClicked},
  };
  for (const auto& w : wiring) {
    if (w.button)
      connect(w.button, &QAbstractButton::clicked, this, w.signal);
  }
  // The window is taken to start unmaximised; WindowStateChange later swaps this button with the
  // maximise button.
  if (buttons_->restoreButton)
    buttons_->restoreButton->hide();
}

void WindowHandler::createCaptionButtons() {
  const Qt::WindowFlags flags = window_->windowFlags();
  const struct {
    Qt::WindowType hint;
    CGroupPushButton** slot;
    const char* image;
  } table[] = {
      {Qt::WindowMinimizeButtonHint, &buttons_->minButton, "btn_minimum"},
      {Qt::WindowMaximizeButtonHint, &buttons_->maxButton, "btn_maximum"},
      {Qt::WindowMaximizeButtonHint, &buttons_->restoreButton, "btn_restore"},
      {Qt::WindowCloseButtonHint, &buttons_->closeButton, "btn_close"},
  };
  // Row order is the order in the layout: minimise, maximise, restore, close. Maximise and restore
  // depend on the same hint, so both exist or neither does.
  for (const auto& row : table) {
    if (flags.testFlag(row.hint)) {
      *row.slot = MakeButton(window_, QString::fromLatin1(row.image), true);
      if (rightButtonsLayout_)
        rightButtonsLayout_->addWidget(*row.slot);
    } else if (*row.slot) {
      (*row.slot)->deleteLater();
      *row.slot = nullptr;
    }
  }
  // Balances the caption so that a centred title stays centred.
  if ((frameFlags_ & kFrameBalanceCaption) && leftButtonsLayout_ && rightButtonsLayout_)
    leftButtonsLayout_->addSpacing(rightButtonsLayout_->sizeHint().width());
}

void WindowHandler::createFloatingCloseButton() {
  buttons_->closeButton = MakeButton(window_, QStringLiteral("btn_close"), false);
  // The place is worked out once from the current width, so the window should have its size before
  // init(). A width of 300 puts the button at x = 300 - 24 - 10 = 266.
  buttons_->closeButton->move(window_->width() - kButtonSize - 10, 10);
}

bool WindowHandler::handleNativeEvent(const QByteArray&, void*, long*) {
  return false;
}

CGroupPushButton* WindowHandler::closeButton() const {
  return buttons_->closeButton;
}
CGroupPushButton* WindowHandler::minButton() const {
  return buttons_->minButton;
}
CGroupPushButton* WindowHandler::maxButton() const {
  return buttons_->maxButton;
}
CGroupPushButton* WindowHandler::restoreButton() const {
  return buttons_->restoreButton;
}

QColor WindowHandler::accentColor() {
  return Accent();
}

void WindowHandler::refreshAccentColor() {
  // The desktop offers no colourisation colour here: the house accent holds.
  Accent() = QColor(QString::fromLatin1(kDefaultAccent));
}

// Zero means there is no caption, and hitTestArea() then never answers kCaption.
int WindowHandler::captionBottom() const {
  return captionLayout_ ? captionLayout_->geometry().bottom() : 0;
}

// Depends on its arguments alone. Top and bottom are tested before left and right so that corners
// win over sides. For a 400 x 300 frame at (100, 100), right() is 499; the point (495, 103) has dt
// = 3 and dr = 4, both under 8, and gives kTopRight.
int WindowHandler::hitTestArea(const QRect& frame,
                               const QPoint& globalPos,
                               int frameFlags,
                               int captionBottom,
                               bool shadow) {
  // Absolute distances make a point just outside the frame count as near the edge too.
  const int dl = std::abs(globalPos.x() - frame.left());
  const int dr = std::abs(globalPos.x() - frame.right());
  const int dt = std::abs(globalPos.y() - frame.top());
  const int db = std::abs(globalPos.y() - frame.bottom());
  if (frameFlags & kFrameResizable) {
    if (dt < kEdge)
      return dl < kEdge ? kTopLeft : (dr >= kEdge ? kTop : kTopRight);
    if (db < kEdge)
      return dl < kEdge ? kBottomLeft : (dr >= kEdge ? kBottom : kBottomRight);
    if (dl < kEdge)
      return kLeft;
    if (dr < kEdge)
      return kRight;
  }
  if (captionBottom <= 0)
    return kClient;
  // With captionBottom 30 and a shadow, the caption reaches down to offset 34 from the frame's
  // top; offset 35 is client area.
  const int y = globalPos.y() - frame.top();
  return y < captionBottom + (shadow ? kShadowWidth : 0) ? kCaption : kClient;
}

// The numbers are written out instead of cast from the area constants, so renumbering those leaves
// the result unchanged. An unlisted area gives 0.
int WindowHandler::hitTestCode(int area) {
  switch (area) {
    case kClient:
      return 1;
    case kCaption:
      return 2;
    case kLeft:
      return 10;
    case kRight:
      return 11;
    case kTop:
      return 12;
    case kTopLeft:
      return 13;
    case kTopRight:
      return 14;
    case kBottom:
      return 15;
    case kBottomLeft:
      return 16;
    case kBottomRight:
      return 17;
    default:
      return 0;
  }
}

// Client, caption and unknown areas give an empty set, which handleMouse() takes to mean that no
// resize should start.
Qt::Edges WindowHandler::resizeEdges(int area) {
  switch (area) {
    case kLeft:
      return Qt::LeftEdge;
    case kRight:
      return Qt::RightEdge;
    case kTop:
      return Qt::TopEdge;
    case kTopLeft:
      return Qt::TopEdge | Qt::LeftEdge;
    case kTopRight:
      return Qt::TopEdge | Qt::RightEdge;
    case kBottom:
      return Qt::BottomEdge;
    case kBottomLeft:
      return Qt::BottomEdge | Qt::LeftEdge;
    case kBottomRight:
      return Qt::BottomEdge | Qt::RightEdge;
    default:
      return {};
  }
}

// The arrow doubles as "no special cursor": handleMouse() compares against it and then unsets the
// window's cursor.
Qt::CursorShape WindowHandler::cursorForArea(int area) {
  switch (area) {
    case kLeft:
    case kRight:
      return Qt::SizeHorCursor;
    case kTop:
    case kBottom:
      return Qt::SizeVerCursor;
    case kTopLeft:
    case kBottomRight:
      return Qt::SizeFDiagCursor;
    case kTopRight:
    case kBottomLeft:
      return Qt::SizeBDiagCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// Converts logical sizes to device pixels without touching the window. Minimum sizes are cut to
// whole pixels: 401 x 300 at ratio 1.25 is 501.25 x 375 and becomes 501 x 375.
WindowHandler::MinMaxInfo WindowHandler::minMaxInfo(const QRect& available,
                                                    const QSize& minimumSize,
                                                    double ratio) {
  // Both corners are scaled and rounded, and the size counts both end pixels: 1920 x 1040 from (0,
  // 0) at 1.25 has its last pixel at (2399, 1299), which makes 2400 x 1300.
  const QRect scaled(available.topLeft() * ratio, available.bottomRight() * ratio);
  MinMaxInfo info;
  info.minTrackSize = QSize(static_cast<int>(minimumSize.width() * ratio),
                            static_cast<int>(minimumSize.height() * ratio));
  info.maxPosition = QPoint(0, 0);
  info.maxTrackSize = scaled.size();
  return info;
}

void WindowHandler::applyMinMaxInfo() {
  if (!window_)
    return;
  QScreen* screen = window_->screen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  const double ratio = Util::devicePixelRatioOf(window_);
  const MinMaxInfo info = minMaxInfo(available, window_->minimumSize(), ratio);
  // The window system takes sizes in device pixels; Qt scales a native window's
  // logical minimum by the same ratio, so hand it the logical size that maps onto it.
  if (QWindow* handle = window_->windowHandle()) {
    // Rounding up makes good the cut in minMaxInfo(): 501 / 1.25 = 400.8 becomes 401 again, where
    // plain truncation would lose a pixel.
    handle->setMinimumSize(QSize(static_cast<int>(std::ceil(info.minTrackSize.width() / ratio)),
                                 static_cast<int>(std::ceil(info.minTrackSize.height() / ratio))));
  }
  // Clears the widget's own margins only; the room for the shadow is in the root layout's margins
  // and stays.
  window_->setContentsMargins(0, 0, 0, 0);
}

// Answers false when there is no window or the point is over a control. In both cases neither
// *area nor hitArea_ is written, so a caller must set its own default first.
bool WindowHandler::hitTest(const QPoint& globalPos, int* area) {
  if (!window_)
    return false;
  const QWidget* child = window_->childAt(window_->mapFromGlobal(globalPos));
  if (child && IsControl(child))
    return false;
  hitArea_ =
      hitTestArea(window_->frameGeometry(), globalPos, frameFlags_, captionBottom(), shadow_);
  if (area)
    *area = hitArea_;
  return true;
}

// The return value becomes the event filter's answer: true ends the event here, false lets the
// window handle it as usual.
bool WindowHandler::handleMouse(QEvent* event) {
  // The cast holds because eventFilter() passes on just the three mouse event types handled below.
  auto* mouse = static_cast<QMouseEvent*>(event);
  int area = kClient;
  const bool frameArea = hitTest(mouse->globalPos(), &area);
  switch (event->type()) {
    case QEvent::MouseMove:
      // Cursors change only while no button is held, so dragging inside the window does not make
      // them flicker. Over a control or away from the edges the window's cursor is unset.
      if (mouse->buttons() == Qt::NoButton && (frameFlags_ & kFrameResizable)) {
        if (!frameArea || cursorForArea(area) == Qt::ArrowCursor)
          window_->unsetCursor();
        else
          window_->setCursor(cursorForArea(area));
      }
      return false;
    case QEvent::MouseButtonPress: {
      if (!frameArea || mouse->button() != Qt::LeftButton)
        return false;
      QWindow* handle = window_->windowHandle();
      if (!handle)
        return false;
      // The window system carries out the move. It answers false where it cannot, and the press
      // then goes on to the window.
      if (area == kCaption)
        return handle->startSystemMove();
      const Qt::Edges edges = resizeEdges(area);
      // A maximised window is not resized by its edges; the press is left to the window.
      if (edges && !window_->isMaximized())
        return handle->startSystemResize(edges);
      return false;
    }
    case QEvent::MouseButtonDblClick:
      // Only a left double-click on the caption toggles between maximised and normal; one on an
      // edge is passed on.
      if (!frameArea || area != kCaption || mouse->button() != Qt::LeftButton)
        return false;
      if (window_->isMaximized())
        window_->showNormal();
      else
        window_->showMaximized();
      return true;
    default:
      return false;
  }
}

bool WindowHandler::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_)
    return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      // paintFrame() picks its border colour by whether the window is active, so a change of
      // activation needs a repaint.
      window_->update();
      break;
    case QEvent::WindowStateChange: {
      // Exactly one of the two buttons is visible at a time. The state is read from the window, so
      // changes made by the window system are followed too.
      const bool maximized = window_->isMaximized();
      if (buttons_->maxButton)
        buttons_->maxButton->setHidden(maximized);
      if (buttons_->restoreButton)
        buttons_->restoreButton->setHidden(!maximized);
      break;
    }
    case QEvent::WinIdChange:
      // The event also comes when the native window goes away. internalWinId() is 0 then, whereas
      // winId() would create a new native window.
      if (window_->internalWinId())
        refreshAccentColor();
      break;
    case QEvent::Show:
      // By now the native window exists, so applyMinMaxInfo() finds a handle to set the minimum
      // size on.
      applyMinMaxInfo();
      break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // A press the window manager took over (a drag or resize) or a double-click that
      // maximised belongs to the frame, not to the window.
      return handleMouse(event);
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

// The painter must already be active on the window. Callers draw their own shapes afterwards, so
// these lie on top of the style's background.
void WindowHandler::beginStyledPaint(QPainter& painter, QPaintEvent* event) {
  // The style's widget primitive first, so that style sheets apply.
  QStyleOption option;
  option.initFrom(window_);
  window_->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, window_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRegion(event->region());
}

// Keeps one pixmap and rebuilds it only when the size changes. Image and corner are not part of
// the check, so one handler has to keep to one shadow image. The returned reference points into
// the cache and is good until the next rebuild.
const QPixmap& WindowHandler::cachedShadow(const QSize& size, const QString& image, int corner) {
  if (!shadowCache_ || shadowCache_->size() != size) {
    shadowCache_ = std::make_unique<QPixmap>(size);
    // nineSliceScale() returns without painting when the image could not be loaded; the fill makes
    // the result a transparent pixmap instead of undefined pixels.
    shadowCache_->fill(Qt::transparent);
    Util::nineSliceScale(QPixmap(Util::imagePath(image)), QPoint(corner, corner),
                         QPoint(corner, corner), *shadowCache_);
  }
  return *shadowCache_;
}

void WindowHandler::paintFrame(QPaintEvent* event) {
  if (!window_ || window_->isMinimized())
    return;
  QPainter painter(window_);
  beginStyledPaint(painter, event);
  const QColor color = window_->isActiveWindow() ? Accent() : QColor(Qt::gray);
  painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::white);
  // The pen is 2 wide and centred on the window's outline, so its outer half is clipped and a
  // border 1 wide remains visible.
  painter.drawRect(0, 0, window_->width(), window_->height());
}

void WindowHandler::paintShadow(QPaintEvent* event) {
  if (!window_ || window_->isMinimized())
    return;
  QPainter painter(window_);
  painter.setClipRegion(event->region());
  painter.setRenderHint(QPainter::Antialiasing);
  const QMargins m = rootLayout_ ? rootLayout_->contentsMargins() : QMargins();
  // The shadow starts below the top margin and stops at the right margin, but reaches the left and
  // bottom edges. With margins of 5, a 300 x 200 window gets a 295 x 195 shadow at (0, 5).
  const QRect shadowRect(0, m.top(), window_->width() - m.right(), window_->height() - m.top());
  painter.drawPixmap(shadowRect.topLeft(),
                     cachedShadow(shadowRect.size(), QStringLiteral("pop_shadow"), 20));
}

void WindowHandler::paintRoundedShadow(QPaintEvent* event) {
  if (!window_ || window_->isMinimized())
    return;
  QPainter painter(window_);
  beginStyledPaint(painter, event);
  // Without a shadow just the white plate is drawn, at the same inset.
  if (shadow_) {
    painter.drawPixmap(0, 0, cachedShadow(window_->size(), QStringLiteral("bk_shadow"), 10));
  }
  painter.setPen(QPen(Qt::transparent, 1));
  painter.setBrush(Qt::white);
  // The plate leaves 5 free on each side, the same as kShadowWidth: in a 200 x 100 window it
  // measures 190 x 90.
  painter.drawRoundedRect(QRect(5, 5, window_->width() - 10, window_->height() - 10), 4, 4);
}

// Centres on the parent's frame if there is a parent, else on the primary screen's available area.
// With a parent frame of 800 x 600 at (100, 100), the centre is (499, 399), and a 400 x 200 window
// moves to (300, 300).
void WindowHandler::centerWindow() {
  if (!window_)
    return;
  QRect area;
  if (QWidget* parent = window_->parentWidget())
    area = parent->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  QRect frame = window_->frameGeometry();
  frame.moveCenter(area.center());
  window_->move(frame.topLeft());
}

void WindowHandler::centerWindowLater() {
  // The zero timer runs once control is back in the event loop, when pending size changes can be
  // taken into account. With this as context, the call is dropped if the handler is destroyed
  // first.
  QTimer::singleShot(0, this, &WindowHandler::centerWindow);
}

// The mask is cut for the present size and does not follow a resize, so it has to be set again
// after one.
void WindowHandler::setRoundedRegion() {
  if (!window_)
    return;
  QPainterPath path;
  path.addRoundedRect(QRectF(window_->rect()), 4, 4);
  window_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Saves the window's picture as a JPEG in the temporary folder. The caller has to check the
// result: outputPath is set once the file is open, even if saving then fails, and is left alone on
// earlier failures.
bool WindowHandler::captureWindowImage(QWindow* window, QString& outputPath) {
  if (!window || !window->winId()) {
    CLocalLog::instance()->write(
        QStringLiteral("capture window image failed! (Window id is null)"));
    return false;
  }
  QScreen* screen = window->screen();
  if (!screen) {
    CLocalLog::instance()->write(QStringLiteral("capture window image failed! (WindowDC is null)"));
    return false;
  }
  if (window->frameGeometry().isEmpty()) {
    CLocalLog::instance()->write(QStringLiteral("capture window image failed! (window is empty)"));
    return false;
  }
  // Qt's grab takes logical sizes and returns width x ratio by height x ratio pixels.
  const QPixmap pixmap = screen->grabWindow(window->winId());
  QTemporaryFile file(QDir::tempPath() + QDir::separator() + QCoreApplication::applicationName() +
                      QStringLiteral("_XXXXXX.jpg"));
  // Otherwise the file would be deleted when this object goes out of scope. It is now the caller's
  // to remove.
  file.setAutoRemove(false);
  if (!file.open())
    return false;
  // The unique part that replaces XXXXXX is fixed by open(), so the name can be read only after
  // it.
  outputPath = file.fileName();
  return pixmap.save(&file, "JPG", 100);
}
