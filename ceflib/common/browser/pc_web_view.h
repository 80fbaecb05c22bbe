// PCWebView: the exported browser view. The main program makes one per page it shows,
// passing the CefBrowserDelegate that hears the view's events, asks it to create the
// browser as a child of its own window (an X11 window id), and drives it through these
// operations. Every operation is a thin layer over the view's SimpleHandler; with no
// handler, browser or main frame it does nothing and answers its default. All operations
// are meant for the engine's UI thread (the host's GUI thread).
#pragma once

#include <string>
#include <vector>

#include "ceflib/common/browser/pagecore_export.h"

class CefBrowserDelegate;

class PAGECORE_EXPORT PCWebView {
 public:
  class Implementation;

  static PCWebView* create(CefBrowserDelegate* delegate);
  // Detaches the delegate from the handler (no delegate call follows) and frees the view;
  // 0 always. Browsers still open stay with the handler until they close.
  static int destroy(PCWebView* view);

  PCWebView& operator=(const PCWebView& other);

  // |parent| is the X11 window id of the host's window; the rectangle is in device pixels.
  bool CreateBrowser(void* parent, int x, int y, int width, int height, const char* url);

  int GetCurrentBrowser();
  bool IsBrowserClosing();
  bool IsBrowserClosed();
  void CloseAllBrowsers(bool force_close);
  // Hides the browser's window, takes it out of the host's window, then closes every
  // browser of the view without force.
  void CloseBrowserSignal();

  void LoadURL(const char* url);
  void LoadStringW(const char* text, const char* url);
  void back();
  void forward();
  bool CanGoBack();
  bool CanGoForward();
  void refresh();
  void copy();
  void paste();
  bool appClickClose();
  bool appStateChanged(const char* state);
  void ClearCache();
  void Logout();
  bool V8HandlerExecute(const char* name, std::vector<std::string> args);
  // Runs the script in the main frame of every browser of the view; the id is not used.
  void ExecuteJavaScript(int browser_id, std::string script);
  // Copies the main frame's URL into |buffer| (at most |length| bytes, the rest zero; a URL
  // of |length| bytes or more is not terminated).
  bool currentUrl(char* buffer, int length);
  void setBrowserFocus();
  void notifyMoveOrResizeStarted();
  // Zooms the page out when |width| is below the design width of 1366 x scale pixels.
  void ZoomPage(int width, int height, double scale);
  // Fills the parent from its top-left corner with width x scale by height x scale device
  // pixels; x and y are not used.
  void reposCefBrowser(int x, int y, int width, int height, float scale);

 private:
  explicit PCWebView(CefBrowserDelegate* delegate);
  ~PCWebView();

  Implementation* impl_ = nullptr;
};
