// MainWindow's masks over its page area: the dialog mask (a translucent dark window kept
// over the stacked page area while a dialog is up) and the fading mask (never created, so
// never shown). Without a compositing manager an X11 window cannot be translucent: the
// mask window then stays hidden and the pages dim themselves instead.
#include <QGuiApplication>
#include <QMetaObject>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/dialogs/alpha_layout_mask_widget.h"
#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "app/util.h"
#include "app/x11_windows.h"

namespace {

// The colour itself is opaque: the see-through effect comes from kDialogMaskOpacity, which the
// slot sets on the mask.
const QColor kDialogMaskColor(25, 25, 25, 255);
// Eight hex digits are read as alpha, red, green, blue: 80 is an alpha of 128 of 255, over black.
const QColor kFadeMaskColor(QStringLiteral("#80000000"));
constexpr double kDialogMaskOpacity = 0.5;
constexpr int kFadeMs = 400;

// Whether a translucent window shows as such: always, except on an X server without a
// compositing manager.
bool TranslucentWindows() {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return true;
  return x11windows::CompositorRunning();
}

// The slot is looked up by its name and argument types at run time, so a rename there must be
// repeated here; the compiler would not notice. Being queued, a show and a later hide run in the
// order they were posted.
void PostDialogMask(MainWindow* window, bool show) {
  QMetaObject::invokeMethod(window, "slot_showAlphaLayoutMask", Qt::QueuedConnection,
                            Q_ARG(bool, show), Q_ARG(QColor, kDialogMaskColor));
}

// On the GUI thread the call must be direct, as a blocking queued call to the caller's own thread
// would wait for itself forever. From another thread the caller waits until the slot has run.
void InvokeFadeMask(MainWindow* window, bool show) {
  QMetaObject::invokeMethod(
      window, "slot_showFadeOutAlphaLayoutMask",
      Util::isGuiThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection, Q_ARG(bool, show),
      Q_ARG(QColor, kFadeMaskColor));
}

}  // namespace

// Each dialog counts once, however often it asks. With A and B held, releasing A posts nothing;
// releasing B empties the set and posts the hide. A repeated show is posted again, which places
// and raises the mask anew.
void MainWindow::setDialogMask(QWidget* dialog, bool show) {
  MainWindow* window = instance();
  if (!window || !dialog)
    return;
  if (!show) {
    if (window->maskedDialogs.remove(dialog) && window->maskedDialogs.isEmpty())
      PostDialogMask(window, false);
    return;
  }
  if (!window->maskedDialogs.contains(dialog)) {
    window->maskedDialogs.insert(dialog);
    // A release with false leaves the destroyed connection in place, so it is dropped before a
    // dialog that asks again is connected; otherwise the slot would run twice.
    disconnect(dialog, &QObject::destroyed, window, &MainWindow::slot_showAlphaLayoutMaskClosed);
    connect(dialog, &QObject::destroyed, window, &MainWindow::slot_showAlphaLayoutMaskClosed);
  }
  PostDialogMask(window, true);
}

// The signal comes from the QObject destructor, when the widget part is already gone: the pointer
// serves only as a key into maskedDialogs.
void MainWindow::slot_showAlphaLayoutMaskClosed(QObject* obj) {
  if (instance())
    setDialogMask(static_cast<QWidget*>(obj), false);
}

void MainWindow::slot_showAlphaLayoutMask(bool bShow, QColor colorMask) {
  if (!dialogMask)
    return;
  // Set before the calls below, because slot_AdjustSubFloatViewPos reads it to decide on
  // visibility.
  maskFollowing = bShow;
  if (bShow) {
    dialogMask->setOpacity(kDialogMaskOpacity);
    dialogMask->setBackgroundColor(colorMask);
    slot_AdjustSubFloatViewPos();
  }
  const bool windowMask = bShow && TranslucentWindows();
  dialogMask->setVisible(windowMask && isVisible() && !isMinimized());
  if (windowMask)
    placeDialogMask();
  // Without a translucent window the pages dim themselves.
  const bool pageMask = bShow && !windowMask;
  // Each repeated show request comes through here, so the pages are told only about a change. A
  // second dialog over already dimmed pages causes no call.
  if (pageMask != pageMaskShown) {
    pageMaskShown = pageMask;
    showBrowserAlphaLayoutMask(pageMask);
  }
}

// Works out the dialog mask's visibility afresh, so a mask hidden with a minimised window returns
// when a followed event finds the window restored.
void MainWindow::slot_AdjustSubFloatViewPos() {
  if (dialogMask && ui && ui->subViewStackedWidget) {
    dialogMask->setVisible(maskFollowing && TranslucentWindows() && isVisible() && !isMinimized());
    placeDialogMask();
  }
  if (fadeMask && ui && ui->subViewStackedWidget)
    fadeMask->setGeometry(ui->subViewStackedWidget->geometry());
}

void MainWindow::placeDialogMask() {
  QStackedWidget* area = ui->subViewStackedWidget;
  // The dialog mask is placed in screen coordinates, hence mapToGlobal; the fading mask above
  // takes the area's geometry relative to its parent.
  dialogMask->setGeometry(QRect(area->mapToGlobal(QPoint(0, 0)), area->size()));
  if (!dialogMask->isVisible())
    return;
  // The mask never takes the focus; the dialogs that hold it stay above it.
  dialogMask->raise();
  for (QWidget* dialog : qAsConst(maskedDialogs)) {
    if (dialog->isVisible())
      dialog->raise();
  }
}

void MainWindow::followDialogMask(QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
      if (dialogMask && ui && ui->subViewStackedWidget && dialogMask->isVisible())
        placeDialogMask();
      break;
    case QEvent::Resize:
    case QEvent::WindowActivate:
    case QEvent::WindowStateChange:
    case QEvent::MacSizeChange: {
      slot_AdjustSubFloatViewPos();
      const int margin = isMaximized() ? 0 : 1;
      ui->rootLayout->setContentsMargins(margin, margin, margin, margin);
      // The page area's new geometry is laid out after this event: follow it once more.
      QTimer::singleShot(0, this, [this] {
        // The mask may have been released before the timer fires, so the flag is read again.
        if (maskFollowing)
          slot_AdjustSubFloatViewPos();
      });
      break;
    }
    default:
      break;
  }
}

// The connections go first, while the sets still name the widgets; a widget destroyed later then
// no longer calls into the window.
void MainWindow::releaseMaskWidgets() {
  for (QWidget* dialog : qAsConst(maskedDialogs))
    disconnect(dialog, &QObject::destroyed, this, &MainWindow::slot_showAlphaLayoutMaskClosed);
  for (QWidget* widget : qAsConst(fadeWidgets))
    disconnect(widget, &QObject::destroyed, this,
               &MainWindow::slot_showFadeOutAlphaLayoutMaskClosed);
  maskedDialogs.clear();
  fadeWidgets.clear();
}

// There is no release argument as in setDialogMask: a widget holds the mask until it is destroyed.
void MainWindow::setFadeOutMask(QWidget* widget) {
  MainWindow* window = instance();
  if (!window || !widget)
    return;
  if (!window->fadeWidgets.contains(widget)) {
    window->fadeWidgets.insert(widget);
    disconnect(widget, &QObject::destroyed, window,
               &MainWindow::slot_showFadeOutAlphaLayoutMaskClosed);
    connect(widget, &QObject::destroyed, window,
            &MainWindow::slot_showFadeOutAlphaLayoutMaskClosed);
  }
  InvokeFadeMask(window, true);
}

void MainWindow::slot_showFadeOutAlphaLayoutMaskClosed(QObject* obj) {
  if (!instance() || !obj)
    return;
  if (fadeWidgets.remove(static_cast<QWidget*>(obj)) && fadeWidgets.isEmpty())
    InvokeFadeMask(this, false);
}

// Showing only prepares the animation; the later call with false starts it.
void MainWindow::slot_showFadeOutAlphaLayoutMask(bool bShow, QColor colorMask) {
  if (!fadeMask)
    return;
  if (bShow) {
    slot_AdjustSubFloatViewPos();
    // Target and property cannot be changed while the animation runs, so it is stopped first. This
    // also cancels a fade in progress when a new widget registers.
    fadeAnimation.stop();
    fadeAnimation.setCurrentTime(0);
    fadeAnimation.setTargetObject(fadeMask);
    fadeAnimation.setPropertyName("opacity");
    fadeAnimation.setStartValue(1.0);
    fadeAnimation.setEndValue(0.0);
    fadeAnimation.setDuration(kFadeMs);
    fadeMask->setOpacity(1.0);
    fadeMask->setBackgroundColor(colorMask);
    fadeMask->show();
    showBrowserOpacityAlphaLayoutMask(1.0);
    return;
  }
  // Connected once, at the first fade; otherwise each further fade would run the handlers one more
  // time. The pages follow the mask's value: after 100 of the 400 ms it is 0.75.
  if (!fadeHandlersConnected) {
    fadeHandlersConnected = true;
    connect(&fadeAnimation, &QAbstractAnimation::finished, this, [this] {
      if (fadeMask)
        fadeMask->hide();
      showBrowserOpacityAlphaLayoutMask(0.0);
    });
    connect(&fadeAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showBrowserOpacityAlphaLayoutMask(value.toDouble()); });
  }
  // A fade already running goes on undisturbed. The animation is a member of the window, so it
  // must not be deleted when it stops.
  if (fadeAnimation.state() != QAbstractAnimation::Running)
    fadeAnimation.start(QAbstractAnimation::KeepWhenStopped);
}
