/*
 * Keeps a browser's frames in a map by id and passes frame messages and browser commands to a
 * shared outbox. Each frame holds a reference to its browser while the map holds the frame, so
 * they keep each other alive until the frame leaves the map. Browser and frame each guard their
 * changing state with their own mutex; where both are held, the browser's is taken first, and no
 * frame method calls the browser while holding its own. An invalidated frame never becomes valid
 * again.
 */
#include "renderer/renderer_browser.h"

namespace cefshim {

RendererFrame::RendererFrame(CefRefPtr<RendererBrowser> browser,
                             int64_t id,
                             int64_t parent_id,
                             bool is_main,
                             const CefString& name,
                             const CefString& url)
    : browser_(browser),
      id_(id),
      parent_id_(parent_id),
      is_main_(is_main),
      name_(name),
      url_(url) {}

void RendererFrame::set_url(const CefString& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  url_ = url;
}

void RendererFrame::Invalidate() {
  std::lock_guard<std::mutex> lock(mutex_);
  valid_ = false;
}

bool RendererFrame::IsValid() {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

CefRefPtr<CefFrame> RendererFrame::GetParent() {
  if (is_main_ || !browser_)
    return nullptr;
  // Looked up on each call, so the answer is null once the parent has been removed or the browser
  // closed.
  return browser_->GetFrame(parent_id_);
}

CefString RendererFrame::GetURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() {
  return browser_.get();
}

void RendererFrame::SendProcessMessage(CefProcessId target_process,
                                       CefRefPtr<CefProcessMessage> message) {
  // A renderer talks to the browser process only.
  if (target_process != PID_BROWSER || !message || !IsValid())
    return;
  // The raw pointer holds for the call: browser_ keeps the browser alive, and the browser shares
  // ownership of the outbox.
  if (RendererOutbox* outbox = browser_->outbox())
    outbox->SendProcessMessage(browser_->GetIdentifier(), id_, message);
}

RendererBrowser::RendererBrowser(int id, bool is_popup, std::shared_ptr<RendererOutbox> outbox)
    : id_(id), is_popup_(is_popup), outbox_(std::move(outbox)) {}

CefRefPtr<RendererFrame> RendererBrowser::AddFrame(int64_t id,
                                                   int64_t parent_id,
                                                   bool is_main,
                                                   const CefString& name,
                                                   const CefString& url) {
  CefRefPtr<RendererFrame> frame = new RendererFrame(this, id, parent_id, is_main, name, url);
  std::lock_guard<std::mutex> lock(mutex_);
  // A frame added after Close comes back invalid rather than null, and stays out of the map, so no
  // new reference cycle forms.
  if (closed_) {
    frame->Invalidate();
    return frame;
  }
  // Adding id 5 twice leaves one entry: the first frame turns invalid for whoever still holds it,
  // and the second takes its place.
  auto it = frames_.find(id);
  if (it != frames_.end())
    it->second->Invalidate();
  frames_[id] = frame;
  return frame;
}

void RendererBrowser::RemoveFrame(int64_t id) {
  CefRefPtr<RendererFrame> frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = frames_.find(id);
    if (it == frames_.end())
      return;
    // This reference keeps the frame alive past the erase, so it can be invalidated after the lock
    // is released.
    frame = it->second;
    frames_.erase(it);
  }
  frame->Invalidate();
}

void RendererBrowser::Close() {
  std::map<int64_t, CefRefPtr<RendererFrame>> frames;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    frames.swap(frames_);
  }
  for (auto& entry : frames)
    entry.second->Invalidate();
}

bool RendererBrowser::HasDocument() {
  return GetMainFrame() != nullptr;
}

CefRefPtr<CefFrame> RendererBrowser::GetMainFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : frames_) {
    if (entry.second->IsMain())
      return entry.second.get();
  }
  return nullptr;
}

CefRefPtr<CefFrame> RendererBrowser::GetFrame(int64_t identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = frames_.find(identifier);
  return it == frames_.end() ? nullptr : it->second.get();
}

CefRefPtr<CefFrame> RendererBrowser::GetFrame(const CefString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The map is ordered by id, so among frames sharing a name the lowest id wins.
  for (auto& entry : frames_) {
    if (entry.second->GetName() == name)
      return entry.second.get();
  }
  return nullptr;
}

size_t RendererBrowser::GetFrameCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

void RendererBrowser::GetFrameIdentifiers(std::vector<int64_t>& identifiers) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : frames_)
    identifiers.push_back(entry.first);
}

void RendererBrowser::GetFrameNames(std::vector<CefString>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : frames_)
    names.push_back(entry.second->GetName());
}

void RendererBrowser::Command(const std::string& command) {
  bool closed;
  {
    // Only the flag is read under the lock; the outbox is called without it, so it may call back
    // into this browser.
    std::lock_guard<std::mutex> lock(mutex_);
    closed = closed_;
  }
  if (!closed && outbox_)
    outbox_->SendBrowserCommand(id_, command);
}

}  // namespace cefshim
