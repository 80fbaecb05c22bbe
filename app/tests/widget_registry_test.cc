#include "app/dialogs/widget_registry.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QWidget>

namespace {

// A window whose close handler refuses to close and re-registers itself.
class StubbornWindow : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override {
    ++closes;
    WidgetRegistry::instance()->add(this);
    event->ignore();
  }

 public:
  int closes = 0;
};

TEST(WidgetRegistryTest, Rows) {
  WidgetRegistry* registry = WidgetRegistry::instance();
  QWidget a;
  QWidget b;
  registry->add(&a);
  registry->add(&a);
  registry->add(nullptr);
  EXPECT_EQ(registry->widgets().size(), 1u);
  registry->onWidgetDestroyed(&a);
  EXPECT_TRUE(registry->widgets().empty());
  registry->onWidgetDestroyed(&b);
  registry->closeAll();  // empty: nothing happens
  EXPECT_TRUE(registry->widgets().empty());

  StubbornWindow stubborn;
  a.show();
  registry->add(&a);
  registry->add(&stubborn);
  registry->closeAll();
  EXPECT_FALSE(a.isVisible());
  EXPECT_EQ(stubborn.closes, 1);
  // Only the window that added itself during the loop is listed afterwards.
  EXPECT_EQ(registry->widgets(), std::vector<QWidget*>{&stubborn});
  registry->onWidgetDestroyed(&stubborn);
}

}  // namespace
