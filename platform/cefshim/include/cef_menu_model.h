// A context menu's items, as the context-menu handler edits them. CreateMenuModel makes an
// in-memory model (the layer's menus and test fakes use it).
#pragma once

#include "include/cef_base.h"

// Declares an editable menu whose items are addressed by command id or by position, and the
// delegate through which a command is run. During OnBeforeContextMenu of CefContextMenuHandler the
// client edits such a model. A submenu is itself a model, so menus can nest.
class CefMenuModelDelegate;

class CefMenuModel : public virtual CefBaseRefCounted {
 public:
  typedef cef_menu_item_type_t MenuItemType;

  static CefRefPtr<CefMenuModel> CreateMenuModel(CefRefPtr<CefMenuModelDelegate> delegate);

  virtual bool IsSubMenu() = 0;
  virtual bool Clear() = 0;
  // Items including separators.
  virtual int GetCount() = 0;
  virtual bool AddSeparator() = 0;
  virtual bool AddItem(int command_id, const CefString& label) = 0;
  virtual bool AddCheckItem(int command_id, const CefString& label) = 0;
  // Items sharing a group_id exclude one another: checking one unchecks the rest of its group.
  virtual bool AddRadioItem(int command_id, const CefString& label, int group_id) = 0;
  // Returns the new submenu's own model, which the caller then fills through these same methods.
  virtual CefRefPtr<CefMenuModel> AddSubMenu(int command_id, const CefString& label) = 0;
  virtual bool InsertSeparatorAt(int index) = 0;
  virtual bool InsertItemAt(int index, int command_id, const CefString& label) = 0;
  virtual bool Remove(int command_id) = 0;
  // Later items move down by one, so remove several from the highest index first: after
  // RemoveAt(0), the item that was at 1 is at 0.
  virtual bool RemoveAt(int index) = 0;
  // -1 when absent.
  virtual int GetIndexOf(int command_id) = 0;
  virtual int GetCommandIdAt(int index) = 0;
  virtual bool SetCommandIdAt(int index, int command_id) = 0;
  virtual CefString GetLabel(int command_id) = 0;
  virtual CefString GetLabelAt(int index) = 0;
  virtual bool SetLabel(int command_id, const CefString& label) = 0;
  virtual bool SetLabelAt(int index, const CefString& label) = 0;
  virtual MenuItemType GetType(int command_id) = 0;
  virtual MenuItemType GetTypeAt(int index) = 0;
  virtual CefRefPtr<CefMenuModel> GetSubMenu(int command_id) = 0;
  virtual CefRefPtr<CefMenuModel> GetSubMenuAt(int index) = 0;
  virtual bool IsVisible(int command_id) = 0;
  virtual bool SetVisible(int command_id, bool visible) = 0;
  virtual bool IsEnabled(int command_id) = 0;
  virtual bool SetEnabled(int command_id, bool enabled) = 0;
  virtual bool IsChecked(int command_id) = 0;
  virtual bool SetChecked(int command_id, bool checked) = 0;
};

class CefMenuModelDelegate : public virtual CefBaseRefCounted {
 public:
  // The model is passed in, so one delegate can serve several menus.
  virtual void ExecuteCommand(CefRefPtr<CefMenuModel> menu_model,
                              int command_id,
                              cef_event_flags_t event_flags) = 0;
};
