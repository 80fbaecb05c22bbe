// SimpleHandler: the context menu. In debug mode every menu gets a "DevTools" entry;
// otherwise the page's plain menus (5 items or fewer) are suppressed and larger ones (such
// as the one over editable text) are shown as the engine built them.
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/config.h"
#include "include/cef_menu_model.h"
#include "include/wrapper/cef_helpers.h"

namespace {

constexpr int kMaxSuppressedMenuItems = 5;

}  // namespace

void SimpleHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefContextMenuParams> params,
                                        CefRefPtr<CefMenuModel> model) {
  CEF_REQUIRE_UI_THREAD();
  if (util::IsDebug()) {
    model->AddItem(kDevToolsCommandId, "DevTools");
    return;
  }
  if (model->GetCount() <= kMaxSuppressedMenuItems)
    model->Clear();
}

bool SimpleHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefContextMenuParams> params,
                                         int command_id,
                                         EventFlags event_flags) {
  CEF_REQUIRE_UI_THREAD();
  if (command_id != kDevToolsCommandId)
    return false;
  OpenDevTools(browser, CefPoint(100, 100));
  return true;
}
