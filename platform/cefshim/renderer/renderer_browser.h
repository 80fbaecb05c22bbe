// CefBrowser and CefFrame as pagehost sees them: identifiers, names, URLs and the frame
// tree, and SendProcessMessage to the browser process. The browser process owns
// navigation and the window, so the host is null and navigation calls are forwarded as
// commands when the link offers a way (otherwise they do nothing).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"

namespace cefshim {

// Where a renderer browser's outgoing traffic goes: the link to the browser process, or a
// test's recorder. Called from any thread.
class RendererOutbox {
 public:
  virtual ~RendererOutbox() = default;
  virtual void SendProcessMessage(int browser_id,
                                  int64_t frame_id,
                                  CefRefPtr<CefProcessMessage> message) = 0;
  // "back", "forward", "reload", "reload_nocache", "stop".
  virtual void SendBrowserCommand(int browser_id, const std::string& command) {}
};

class RendererBrowser;

class RendererFrame : public CefFrame {
 public:
  RendererFrame(CefRefPtr<RendererBrowser> browser,
                int64_t id,
                int64_t parent_id,
                bool is_main,
                const CefString& name,
                const CefString& url);

  void set_url(const CefString& url);
  // The frame's page has gone; it stops sending.
  void Invalidate();

  // CefFrame:
  bool IsValid() override;
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void Delete() override {}
  void SelectAll() override {}
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override {}
  void GetText(CefRefPtr<CefStringVisitor> visitor) override {}
  void LoadRequest(CefRefPtr<CefRequest> request) override {}
  void LoadURL(const CefString& url) override {}
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override {}
  bool IsMain() override { return is_main_; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return name_; }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  CefRefPtr<RendererBrowser> browser_;
  const int64_t id_;
  const int64_t parent_id_;
  const bool is_main_;
  const CefString name_;
  std::mutex mutex_;
  CefString url_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(RendererFrame);
};

class RendererBrowser : public CefBrowser {
 public:
  RendererBrowser(int id, bool is_popup, std::shared_ptr<RendererOutbox> outbox);

  // Adds or replaces the frame |id|; answers it.
  CefRefPtr<RendererFrame> AddFrame(int64_t id,
                                    int64_t parent_id,
                                    bool is_main,
                                    const CefString& name,
                                    const CefString& url);
  void RemoveFrame(int64_t id);
  // The browser has gone: frames are invalidated and dropped (breaking the reference
  // cycle between the browser and its frames).
  void Close();
  RendererOutbox* outbox() const { return outbox_.get(); }

  // CefBrowser:
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override { Command("back"); }
  bool CanGoForward() override { return false; }
  void GoForward() override { Command("forward"); }
  bool IsLoading() override { return false; }
  void Reload() override { Command("reload"); }
  void ReloadIgnoreCache() override { Command("reload_nocache"); }
  void StopLoad() override { Command("stop"); }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return is_popup_; }
  bool HasDocument() override;
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override;
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override;
  void GetFrameNames(std::vector<CefString>& names) override;

 private:
  void Command(const std::string& command);

  const int id_;
  const bool is_popup_;
  std::shared_ptr<RendererOutbox> outbox_;
  std::mutex mutex_;
  std::map<int64_t, CefRefPtr<RendererFrame>> frames_;
  bool closed_ = false;
  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

}  // namespace cefshim
