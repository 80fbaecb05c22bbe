// CefTopLevelWidgetBase: the second base (after their Qt window class) of the windows that
// own browser views: it keeps the window's list of views, creates and closes them, hands
// keyboard focus to the browser under the pointer and lays masks over the pages. The
// owning window answers the three pure operations. GUI thread only.
#pragma once

#include <QHash>
#include <QRect>
#include <QString>

class CefView;
class QWidget;

class CefTopLevelWidgetBase {
 public:
  virtual ~CefTopLevelWidgetBase();

  virtual void onBrowserAdded(CefView* view) = 0;
  virtual void onBrowserRemoved(CefView* view) = 0;
  virtual QWidget* topLevelWidget() = 0;
  virtual void focusBrowserUnderCursor();
  virtual void showBrowserAlphaLayoutMask(bool show);
  virtual void showBrowserOpacityAlphaLayoutMask(double opacity);

  // Makes a view, stores it in *view (before onBrowserAdded runs) and lists it.
  void createView(QWidget* parent, const QString& url, const QRect& rect, CefView** view);
  void addView(CefView* view);
  // Takes a view whose browser is closed off the list and deletes it later; false (list
  // unchanged) while its browser is open.
  bool removeView(CefView* view);
  void closeAllBrowser();
  bool isAllBrowserClosed();
  bool isAllBrowserClosing();

  const QHash<CefView*, bool>& views() const { return views_; }

  // Used by the owning windows' close logic; the base never reads or writes them.
  bool closeRequested = false;
  bool closeAccepted = false;
  bool browserWasClosed = false;
  bool browserWasCreated = false;

 private:
  QHash<CefView*, bool> views_;
};
