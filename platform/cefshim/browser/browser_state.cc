/*
 * Keeps the last known state of one browser behind a single mutex. Setters overwrite a field, and
 * getters return copies, so no caller holds a reference into guarded data. Closing is one-way:
 * afterwards the frame, the frame list and the window handle read as empty, while the id, URL,
 * navigation, loading and zoom keep their last values.
 */
#include "browser/browser_state.h"

namespace cefshim {

void BrowserState::SetMainFrame(CefRefPtr<CefFrame> frame, int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  main_frame_ = frame;
  main_frame_id_ = id;
}

CefRefPtr<CefFrame> BrowserState::MainFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The returned pointer takes its own reference under the lock, so the frame stays valid for the
  // caller even if Close runs right after.
  return closed_ ? nullptr : main_frame_;
}

int64_t BrowserState::main_frame_id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return main_frame_id_;
}

std::vector<int64_t> BrowserState::FrameIdentifiers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Before SetMainFrame there is no frame, so the list is empty rather than holding the initial id
  // 0.
  if (closed_ || !main_frame_)
    return {};
  return {main_frame_id_};
}

bool BrowserState::Close() {
  // Declared outside the locked block so that it is destroyed after the mutex is released.
  CefRefPtr<CefFrame> frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
      return false;
    closed_ = true;
    frame.swap(main_frame_);
  }
  // The last reference may go here, outside the lock: the frame's release may release the
  // browser, whose state this is.
  return true;
}

bool BrowserState::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void BrowserState::SetMainFrameUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  main_frame_url_ = url;
}

std::string BrowserState::main_frame_url() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return main_frame_url_;
}

void BrowserState::SetNavigation(const Navigation& navigation) {
  std::lock_guard<std::mutex> lock(mutex_);
  navigation_ = navigation;
}

BrowserState::Navigation BrowserState::navigation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return navigation_;
}

void BrowserState::SetLoading(bool loading) {
  std::lock_guard<std::mutex> lock(mutex_);
  loading_ = loading;
}

bool BrowserState::loading() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loading_;
}

void BrowserState::SetWindowHandle(CefWindowHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  window_handle_ = handle;
}

CefWindowHandle BrowserState::window_handle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_ ? 0 : window_handle_;
}

void BrowserState::SetZoomLevel(double level) {
  std::lock_guard<std::mutex> lock(mutex_);
  zoom_level_ = level;
}

double BrowserState::zoom_level() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return zoom_level_;
}

}  // namespace cefshim
