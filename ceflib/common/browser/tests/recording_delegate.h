// A CefBrowserDelegate that writes every call as one text line ("OnBrowserCreated(1)").
#pragma once

#include <string>
#include <vector>

#include "ceflib/common/browser/cef_browser_delegate.h"

namespace browserhost_test {

// The arguments are written in the order of the parameters, which differs between methods:
// OnBrowserLoadEnd has the URL first, OnBrowserLoadError the id. A delegate call that is not
// overridden here leaves no line. Text pointers must not be null, as they are appended to strings.
class RecordingDelegate : public CefBrowserDelegate {
 public:
  void OnBrowserCreated(int id) override { Add("OnBrowserCreated(" + std::to_string(id) + ")"); }
  void OnBrowserBeforeClose(int id) override {
    Add("OnBrowserBeforeClose(" + std::to_string(id) + ")");
  }
  void OnBrowserLoadEnd(const char* url, int id, int status) override {
    Add("OnBrowserLoadEnd(" + std::string(url) + "," + std::to_string(id) + "," +
        std::to_string(status) + ")");
  }
  void OnBrowserLoadError(int id, const char* url) override {
    Add("OnBrowserLoadError(" + std::to_string(id) + "," + url + ")");
  }
  void OnRenderCrashed(const char* url) override {
    Add("OnRenderCrashed(" + std::string(url) + ")");
  }
  void OnTitleChange(int id, const char* title) override {
    Add("OnTitleChange(" + std::to_string(id) + "," + title + ")");
  }
  void OnFullscreenChange(bool fullscreen) override {
    Add(std::string("OnFullscreenChange(") + (fullscreen ? "1" : "0") + ")");
  }
  // The three flags run together in the order ctrl, shift, alt, without commas: ctrl+shift with
  // key 73 gives "OnShortcut(110,73)".
  void OnShortcut(bool ctrl, bool shift, bool alt, int key) override {
    Add(std::string("OnShortcut(") + (ctrl ? "1" : "0") + (shift ? "1" : "0") + (alt ? "1" : "0") +
        "," + std::to_string(key) + ")");
  }
  // std::to_string writes six decimals, so 0.5 is recorded as 0.500000.
  void OnLoadingProgress(double progress) override {
    Add("OnLoadingProgress(" + std::to_string(progress) + ")");
  }

  std::vector<std::string> calls;

 private:
  void Add(const std::string& call) { calls.push_back(call); }
};

}  // namespace browserhost_test
