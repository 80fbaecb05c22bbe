/*
 * Keeps plain pointers in the order added. A widget must be taken out through onWidgetDestroyed
 * before it is gone, because closeAll calls each listed pointer.
 */
#include "app/dialogs/widget_registry.h"

#include <QWidget>

#include <algorithm>

WidgetRegistry* WidgetRegistry::instance() {
  static WidgetRegistry registry;
  return &registry;
}

void WidgetRegistry::add(QWidget* widget) {
  if (!widget || std::find(widgets_.begin(), widgets_.end(), widget) != widgets_.end())
    return;
  widgets_.push_back(widget);
}

void WidgetRegistry::onWidgetDestroyed(QWidget* widget) {
  if (!widget)
    return;
  auto it = std::find(widgets_.begin(), widgets_.end(), widget);
  if (it != widgets_.end())
    widgets_.erase(it);
}

void WidgetRegistry::closeAll() {
  std::vector<QWidget*> taken;
  // Emptied before the loop, so a close that calls back into add or onWidgetDestroyed cannot
  // disturb the iteration.
  taken.swap(widgets_);
  for (QWidget* widget : taken) {
    if (widget)
      widget->close();
  }
}
