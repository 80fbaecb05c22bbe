// An in-memory context menu: the model handlers edit and the browser layer shows.
#include <vector>

#include "include/cef_menu_model.h"

namespace cefshim {
namespace {

// An ordered list of items addressed by position or by command id. Calls by id first look up the
// position with GetIndexOf; an unknown id gives -1, which Valid() refuses, so such calls end in
// false or a default value instead of touching an item.
class MenuModelImpl : public CefMenuModel {
 public:
  MenuModelImpl(CefRefPtr<CefMenuModelDelegate> delegate, bool submenu)
      : delegate_(delegate), submenu_(submenu) {}

  bool IsSubMenu() override { return submenu_; }
  bool Clear() override {
    // Drops the menu's references to its submenus; one that somebody else still holds lives on.
    items_.clear();
    return true;
  }
  int GetCount() override { return static_cast<int>(items_.size()); }
  // Separators carry the id -1 and are skipped by id lookups, so they can be reached by position
  // only.
  bool AddSeparator() override { return Insert(GetCount(), MakeItem(MENUITEMTYPE_SEPARATOR, -1)); }
  bool AddItem(int command_id, const CefString& label) override {
    return Insert(GetCount(), MakeItem(MENUITEMTYPE_COMMAND, command_id, label));
  }
  bool AddCheckItem(int command_id, const CefString& label) override {
    return Insert(GetCount(), MakeItem(MENUITEMTYPE_CHECK, command_id, label));
  }
  bool AddRadioItem(int command_id, const CefString& label, int group_id) override {
    Item item = MakeItem(MENUITEMTYPE_RADIO, command_id, label);
    // The group decides which radio items exclude each other in SetChecked.
    item.group_id = group_id;
    return Insert(GetCount(), item);
  }
  CefRefPtr<CefMenuModel> AddSubMenu(int command_id, const CefString& label) override {
    Item item = MakeItem(MENUITEMTYPE_SUBMENU, command_id, label);
    // The item and the caller share one submenu object, so entries the caller adds after this call
    // appear in this menu. The submenu gets the same delegate.
    item.submenu = new MenuModelImpl(delegate_, true);
    Insert(GetCount(), item);
    return item.submenu;
  }
  bool InsertSeparatorAt(int index) override {
    return Insert(index, MakeItem(MENUITEMTYPE_SEPARATOR, -1));
  }
  bool InsertItemAt(int index, int command_id, const CefString& label) override {
    return Insert(index, MakeItem(MENUITEMTYPE_COMMAND, command_id, label));
  }
  bool Remove(int command_id) override { return RemoveAt(GetIndexOf(command_id)); }
  bool RemoveAt(int index) override {
    if (!Valid(index))
      return false;
    // Later items move down by one, so positions obtained earlier are stale after this.
    items_.erase(items_.begin() + index);
    return true;
  }
  int GetIndexOf(int command_id) override {
    // Ids are not kept unique: the first match in menu order wins, and a duplicate behind it is
    // hidden from calls by id. Submenus are not searched.
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].type != MENUITEMTYPE_SEPARATOR && items_[i].command_id == command_id)
        return static_cast<int>(i);
    }
    return -1;
  }
  int GetCommandIdAt(int index) override { return Valid(index) ? items_[index].command_id : -1; }
  bool SetCommandIdAt(int index, int command_id) override {
    // A separator keeps its -1, as it is no command.
    if (!Valid(index) || items_[index].type == MENUITEMTYPE_SEPARATOR)
      return false;
    items_[index].command_id = command_id;
    return true;
  }
  CefString GetLabel(int command_id) override { return GetLabelAt(GetIndexOf(command_id)); }
  CefString GetLabelAt(int index) override {
    return Valid(index) ? items_[index].label : CefString();
  }
  bool SetLabel(int command_id, const CefString& label) override {
    return SetLabelAt(GetIndexOf(command_id), label);
  }
  bool SetLabelAt(int index, const CefString& label) override {
    if (!Valid(index))
      return false;
    items_[index].label = label;
    return true;
  }
  MenuItemType GetType(int command_id) override { return GetTypeAt(GetIndexOf(command_id)); }
  MenuItemType GetTypeAt(int index) override {
    // MENUITEMTYPE_NONE stands for "no such item".
    return Valid(index) ? items_[index].type : MENUITEMTYPE_NONE;
  }
  CefRefPtr<CefMenuModel> GetSubMenu(int command_id) override {
    return GetSubMenuAt(GetIndexOf(command_id));
  }
  CefRefPtr<CefMenuModel> GetSubMenuAt(int index) override {
    // Null both for a bad position and for an item that is not a submenu.
    return Valid(index) ? items_[index].submenu : nullptr;
  }
  bool IsVisible(int command_id) override {
    int i = GetIndexOf(command_id);
    // An unknown id counts as not visible; the enabled and checked queries follow the same rule.
    return Valid(i) && items_[i].visible;
  }
  bool SetVisible(int command_id, bool visible) override {
    int i = GetIndexOf(command_id);
    if (!Valid(i))
      return false;
    items_[i].visible = visible;
    return true;
  }
  bool IsEnabled(int command_id) override {
    int i = GetIndexOf(command_id);
    return Valid(i) && items_[i].enabled;
  }
  bool SetEnabled(int command_id, bool enabled) override {
    int i = GetIndexOf(command_id);
    if (!Valid(i))
      return false;
    items_[i].enabled = enabled;
    return true;
  }
  bool IsChecked(int command_id) override {
    int i = GetIndexOf(command_id);
    return Valid(i) && items_[i].checked;
  }
  bool SetChecked(int command_id, bool checked) override {
    int i = GetIndexOf(command_id);
    // Only check and radio items have a mark to set.
    if (!Valid(i) || (items_[i].type != MENUITEMTYPE_CHECK && items_[i].type != MENUITEMTYPE_RADIO))
      return false;
    // Clears the whole group, the chosen item included, before the line below marks that item.
    // Unchecking a radio item leaves the others alone, so a group can end up with none checked.
    if (checked && items_[i].type == MENUITEMTYPE_RADIO) {
      for (auto& item : items_) {
        if (item.type == MENUITEMTYPE_RADIO && item.group_id == items_[i].group_id)
          item.checked = false;
      }
    }
    items_[i].checked = checked;
    return true;
  }

 private:
  // A fresh item is visible, enabled and unchecked; MakeItem relies on these defaults and fills in
  // just type, id and label.
  struct Item {
    MenuItemType type = MENUITEMTYPE_NONE;
    int command_id = -1;
    CefString label;
    int group_id = -1;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    CefRefPtr<CefMenuModel> submenu;
  };

  static Item MakeItem(MenuItemType type, int command_id, const CefString& label = CefString()) {
    Item item;
    item.type = type;
    item.command_id = command_id;
    item.label = label;
    return item;
  }

  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
  bool Insert(int index, const Item& item) {
    // Unlike Valid(), this accepts an index equal to the size, which means appending; the Add
    // calls depend on it.
    if (index < 0 || index > static_cast<int>(items_.size()))
      return false;
    items_.insert(items_.begin() + index, item);
    return true;
  }

  CefRefPtr<CefMenuModelDelegate> delegate_;
  bool submenu_;
  std::vector<Item> items_;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

}  // namespace
}  // namespace cefshim

CefRefPtr<CefMenuModel> CefMenuModel::CreateMenuModel(CefRefPtr<CefMenuModelDelegate> delegate) {
  // The top-level menu; submenus come from AddSubMenu.
  return new cefshim::MenuModelImpl(delegate, false);
}
