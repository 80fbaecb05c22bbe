// What a browser's getters read from any thread while the UI thread changes it: the main
// frame and its id, whether the browser is closed, and what the UI thread last saw of the
// main frame's URL, navigation, loading, window handle and zoom. Plain C++ with one lock,
// no Qt, so ThreadSanitizer can judge every access (Qt itself is not instrumented).
// Written on the UI thread; read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_frame.h"
#include "include/internal/cef_types.h"

namespace cefshim {

class BrowserState {
 public:
  struct Navigation {
    bool can_go_back = false;
    bool can_go_forward = false;
    bool has_document = false;
  };

  // The browser's main frame, set once when the browser is made.
  void SetMainFrame(CefRefPtr<CefFrame> frame, int64_t id);
  // The main frame while the browser is open; null once it is closed.
  CefRefPtr<CefFrame> MainFrame() const;
  // The main frame's id, which stays the same after the close.
  int64_t main_frame_id() const;
  // The frames an open browser has (its main frame); none once closed.
  std::vector<int64_t> FrameIdentifiers() const;

  // Marks the browser closed and lets go of the main frame (the frame keeps its browser
  // alive, so the browser must not keep the frame). Answers true the first time only.
  bool Close();
  bool closed() const;

  void SetMainFrameUrl(const std::string& url);
  std::string main_frame_url() const;

  void SetNavigation(const Navigation& navigation);
  Navigation navigation() const;

  void SetLoading(bool loading);
  bool loading() const;

  void SetWindowHandle(CefWindowHandle handle);
  // The last window handle seen; 0 once closed.
  CefWindowHandle window_handle() const;

  void SetZoomLevel(double level);
  double zoom_level() const;

 private:
  mutable std::mutex mutex_;
  CefRefPtr<CefFrame> main_frame_;
  int64_t main_frame_id_ = 0;
  bool closed_ = false;
  std::string main_frame_url_;
  Navigation navigation_;
  bool loading_ = false;
  CefWindowHandle window_handle_ = 0;
  double zoom_level_ = 0.0;
};

}  // namespace cefshim
