/*
 * Tracks a window's browser views from creation until their browsers have closed. createView()
 * passes a new view to addView(), which lets the owning window wire it up before listing it.
 * closeAllBrowser() just asks for closing; a view stays listed until the owner calls removeView()
 * after the browser has gone, so an empty list means that nothing is left to wait for. The loops
 * run over a copy of the keys, so the list may change beneath them.
 */
#include "app/cef_top_level_widget_base.h"

#include <QCursor>
#include <QWidget>

#include "app/cef_view.h"
#include "app/qos_report.h"
#include "app/util.h"

namespace {

const QString kEvent = QStringLiteral("app_ui_cef");

void Report(const QString& text) {
  reportQosEvent(kEvent, text);
}

}  // namespace

CefTopLevelWidgetBase::~CefTopLevelWidgetBase() = default;

void CefTopLevelWidgetBase::createView(QWidget* parent,
                                       const QString& url,
                                       const QRect& rect,
                                       CefView** view) {
  CefView* created = new CefView(url, rect, parent);
  *view = created;
  Report(QStringLiteral("new: %1 url=%2").arg(addressText(created), url));
  addView(created);
}

void CefTopLevelWidgetBase::addView(CefView* view) {
  Report(QStringLiteral("add to list begin!"));
  // The hook runs for a view not yet listed, so adding one twice does not connect its signals
  // twice.
  if (!views_.contains(view))
    onBrowserAdded(view);
  views_.insert(view, true);
  Report(QStringLiteral("add to list end!"));
}

bool CefTopLevelWidgetBase::removeView(CefView* view) {
  Report(QStringLiteral("del from list begin!"));
  // A null view or an open browser leaves the list as it is; the caller may try again at the next
  // report.
  if (view && view->isBrowserClosed()) {
    onBrowserRemoved(view);
    views_.remove(view);
    // Deferred, so that the view outlives the code still running on its behalf.
    view->deleteLater();
    Report(QStringLiteral("delete: %1").arg(addressText(view)));
    Report(QStringLiteral("del from list end 1!"));
    return true;
  }
  Report(QStringLiteral("del from list end 2!"));
  return false;
}

void CefTopLevelWidgetBase::closeAllBrowser() {
  Report(QStringLiteral("close all browser begin!"));
  for (CefView* view : views_.keys()) {
    // Hidden at once, because the browser may take a while to close; the view stays listed
    // meanwhile.
    view->hide();
    Report(QStringLiteral("close browser %1 begin!").arg(addressText(view)));
    view->closeAllBrowsers(false);
    Report(QStringLiteral("close browser %1 end!").arg(addressText(view)));
  }
  Report(QStringLiteral("close all browser end!"));
}

bool CefTopLevelWidgetBase::isAllBrowserClosed() {
  reportQosEvent(QStringLiteral("CefTopLevelWidgetBase::isAllBrowserClosed"),
                 QStringLiteral("is all browser closed begin!"));
  // Looks at the list alone: a view whose browser has closed still counts until removeView() takes
  // it off.
  return views_.isEmpty();
}

// One view closing and one open gives false; once both are closing or closed it gives true. An
// empty list gives true.
bool CefTopLevelWidgetBase::isAllBrowserClosing() {
  const QString event = QStringLiteral("CefTopLevelWidgetBase::isAllBrowserClosing");
  reportQosEvent(event, QStringLiteral("is all browser closing begin!"));
  for (CefView* view : views_.keys()) {
    if (!view->isBrowserClosed() && !view->isBrowserClosing()) {
      reportQosEvent(event, QStringLiteral("is all browser closing(false) end!"));
      return false;
    }
  }
  reportQosEvent(event, QStringLiteral("is all browser closing end! 1"));
  return true;
}

void CefTopLevelWidgetBase::focusBrowserUnderCursor() {
  for (CefView* view : views_.keys()) {
    // Views are hidden when they are told to close, so this also keeps the focus away from them.
    if (!view || !view->isVisible())
      continue;
    const QPoint cursor = QCursor::pos();
    const double ratio = Util::devicePixelRatioOf(topLevelWidget());
    const QPoint point(static_cast<int>(cursor.x() / ratio), static_cast<int>(cursor.y() / ratio));
    if (view->geometry().contains(point)) {
      view->setBrowserFocus();
    } else if (QWidget* top = topLevelWidget(); top && !top->isActiveWindow()) {
      top->setFocus();
      top->activateWindow();
    }
  }
}

void CefTopLevelWidgetBase::showBrowserAlphaLayoutMask(bool show) {
  Report(QStringLiteral("showBrowserAlphaLayoutMask begin!"));
  for (CefView* view : views_.keys())
    view->showBrowserAlphaLayoutMask(show);
  Report(QStringLiteral("showBrowserAlphaLayoutMask end!"));
}

void CefTopLevelWidgetBase::showBrowserOpacityAlphaLayoutMask(double opacity) {
  Report(QStringLiteral("showBrowserOpacityAlphaLayoutMask begin!"));
  // An opacity of zero takes the mask off again; the view decides that.
  for (CefView* view : views_.keys())
    view->showBrowserOpacityAlphaLayoutMask(opacity);
  Report(QStringLiteral("showBrowserOpacityAlphaLayoutMask end!"));
}
