// The process-wide list of extra top-level windows (the pop-up browser windows), so that
// the main window can close them all before it closes itself. Holds no ownership.
#pragma once

#include <vector>

class QWidget;

class WidgetRegistry {
 public:
  static WidgetRegistry* instance();

  // Appends the widget unless it is null or listed already.
  void add(QWidget* widget);
  // Removes the widget's entry, when it has one.
  void onWidgetDestroyed(QWidget* widget);
  // Empties the registry, then closes every widget that was listed, in list order.
  void closeAll();
  std::vector<QWidget*> widgets() const { return widgets_; }

 private:
  WidgetRegistry() = default;

  std::vector<QWidget*> widgets_;
};
