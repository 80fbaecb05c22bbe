// The engine's plain records: geometry, key events, cookies, URL parts, start-up and
// browser settings, window information and the process's main arguments.
#pragma once

#include <cstdint>

#include "include/internal/cef_string.h"
#include "include/internal/cef_time.h"
#include "include/internal/cef_types.h"

struct CefPoint {
  int x = 0;
  int y = 0;
  CefPoint() = default;
  CefPoint(int x, int y) : x(x), y(y) {}
  bool operator==(const CefPoint& o) const { return x == o.x && y == o.y; }
};

struct CefSize {
  int width = 0;
  int height = 0;
  CefSize() = default;
  CefSize(int w, int h) : width(w), height(h) {}
  bool operator==(const CefSize& o) const { return width == o.width && height == o.height; }
};

struct CefRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  CefRect() = default;
  CefRect(int x, int y, int w, int h) : x(x), y(y), width(w), height(h) {}
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const CefRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// A keyboard event as the engine reports it. windows_key_code is the Windows virtual-key
// code (see common/key_codes.h for how platform keys map to it).
struct CefKeyEvent {
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  uint32_t modifiers = 0;  // cef_event_flags_t bits
  int windows_key_code = 0;
  int native_key_code = 0;
  int is_system_key = 0;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  int focus_on_editable_field = 0;
};

// A cookie. A domain starting with "." is a domain cookie (it also matches subdomains); a
// domain without the dot is host-only.
struct CefCookie {
  CefString name;
  CefString value;
  CefString domain;
  CefString path;
  int secure = 0;
  int httponly = 0;
  CefTime creation;
  CefTime last_access;
  int has_expires = 0;
  CefTime expires;
};

// The parts of a URL as CefParseURL splits it; CefCreateURL builds one from them.
struct CefURLParts {
  CefString spec;
  CefString scheme;
  CefString username;
  CefString password;
  CefString host;
  CefString port;
  CefString origin;
  CefString path;
  CefString query;
  CefString fragment;
};

// Start-up settings of the browser process (CefInitialize).
struct CefSettings {
  int no_sandbox = 0;
  CefString browser_subprocess_path;
  int multi_threaded_message_loop = 0;
  int external_message_pump = 0;
  int windowless_rendering_enabled = 0;
  int command_line_args_disabled = 0;
  CefString cache_path;
  CefString root_cache_path;
  CefString user_data_path;
  int persist_session_cookies = 0;
  int persist_user_preferences = 0;
  CefString user_agent;
  CefString product_version;
  CefString locale;
  CefString log_file;
  cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
  CefString javascript_flags;
  CefString resources_dir_path;
  CefString locales_dir_path;
  int pack_loading_disabled = 0;
  int remote_debugging_port = 0;
  int uncaught_exception_stack_size = 0;
  int ignore_certificate_errors = 0;
  uint32_t background_color = 0;
  CefString accept_language_list;
};

// Per-browser settings (CefBrowserHost::CreateBrowser, pop-ups, DevTools).
struct CefBrowserSettings {
  int windowless_frame_rate = 0;
  CefString standard_font_family;
  CefString fixed_font_family;
  CefString serif_font_family;
  CefString sans_serif_font_family;
  int default_font_size = 0;
  int default_fixed_font_size = 0;
  int minimum_font_size = 0;
  CefString default_encoding;
  cef_state_t remote_fonts = STATE_DEFAULT;
  cef_state_t javascript = STATE_DEFAULT;
  cef_state_t javascript_close_windows = STATE_DEFAULT;
  cef_state_t javascript_access_clipboard = STATE_DEFAULT;
  cef_state_t javascript_dom_paste = STATE_DEFAULT;
  cef_state_t plugins = STATE_DEFAULT;
  cef_state_t universal_access_from_file_urls = STATE_DEFAULT;
  cef_state_t file_access_from_file_urls = STATE_DEFAULT;
  cef_state_t web_security = STATE_DEFAULT;
  cef_state_t image_loading = STATE_DEFAULT;
  cef_state_t local_storage = STATE_DEFAULT;
  cef_state_t databases = STATE_DEFAULT;
  cef_state_t webgl = STATE_DEFAULT;
  uint32_t background_color = 0;
  CefString accept_language_list;
};

// Where a new browser's window goes: a child of |parent_window| at the rectangle, or an
// owned top-level pop-up window named |window_name|.
struct CefWindowInfo {
  CefString window_name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  cef_window_handle_t parent_window = 0;
  int windowless_rendering_enabled = 0;
  int shared_texture_enabled = 0;
  int external_begin_frame_enabled = 0;
  // The browser's own window, filled in by the engine.
  cef_window_handle_t window = 0;
  // True for SetAsPopup: a top-level window owned by |parent_window|.
  bool popup = false;

  void SetAsChild(cef_window_handle_t parent, const CefRect& rect) {
    parent_window = parent;
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
    popup = false;
  }
  void SetAsPopup(cef_window_handle_t owner, const CefString& title) {
    parent_window = owner;
    window_name = title;
    x = y = width = height = 0;  // the window system's default position and size
    popup = true;
  }
  void SetAsWindowless(cef_window_handle_t parent) {
    parent_window = parent;
    windowless_rendering_enabled = 1;
  }
};

// Window features a page asked for with window.open.
struct CefPopupFeatures {
  int x = 0;
  int xSet = 0;
  int y = 0;
  int ySet = 0;
  int width = 0;
  int widthSet = 0;
  int height = 0;
  int heightSet = 0;
  int menuBarVisible = 1;
  int statusBarVisible = 1;
  int toolBarVisible = 1;
  int scrollbarsVisible = 1;
};

// The process's main arguments as main() received them.
struct CefMainArgs {
  int argc = 0;
  char** argv = nullptr;
  CefMainArgs() = default;
  CefMainArgs(int argc_arg, char** argv_arg) : argc(argc_arg), argv(argv_arg) {}
};
