// SimpleHandler: raw keys. Every raw key-down reaches the host as a shortcut; Escape leaves
// full screen, Ctrl+Shift+I opens the developer tools, F5 reloads in debug mode. No key is
// consumed: the page sees them all.
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/config.h"
#include "include/wrapper/cef_helpers.h"

namespace {

constexpr int kVkEscape = 27;
constexpr int kVkI = 73;
constexpr int kVkF5 = 116;

}  // namespace

bool SimpleHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                                  const CefKeyEvent& event,
                                  CefEventHandle os_event,
                                  bool* is_keyboard_shortcut) {
  CEF_REQUIRE_UI_THREAD();
  const bool raw_down = event.type == KEYEVENT_RAWKEYDOWN;
  const bool ctrl = (event.modifiers & EVENTFLAG_CONTROL_DOWN) != 0;
  const bool shift = (event.modifiers & EVENTFLAG_SHIFT_DOWN) != 0;
  const bool alt = (event.modifiers & EVENTFLAG_ALT_DOWN) != 0;
  if (raw_down && delegate_)
    delegate_->OnShortcut(ctrl, shift, alt, event.windows_key_code);
  if (!raw_down)
    return false;
  switch (event.windows_key_code) {
    case kVkEscape:
      if (fullscreen_ && delegate_) {
        // The page leaves its full screen too: a document left in it would never ask for
        // full screen again (its request would find it already there).
        if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
          host->ExitFullscreen(true);
        delegate_->OnFullscreenChange(false);
      }
      break;
    case kVkI:
      if (ctrl && shift)
        OpenDevTools(browser, CefPoint(100, 100));
      break;
    case kVkF5:
      if (util::IsDebug())
        browser->Reload();
      break;
    default:
      break;
  }
  return false;
}

bool SimpleHandler::OnKeyEvent(CefRefPtr<CefBrowser> browser,
                               const CefKeyEvent& event,
                               CefEventHandle os_event) {
  return false;
}
