/*
 * Checks image buttons and a mask widget mainly by the pixels they paint. Each button state gets
 * an image of one solid colour, so the centre pixel of a grabbed widget tells which image was
 * drawn. Mouse and hover events are delivered straight to the widgets, so no real pointer is
 * involved.
 */
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "app/dialogs/alpha_layout_mask_widget.h"
#include "app/dialogs/group_push_button.h"
#include "app/dialogs/my_push_button.h"

namespace {

// Four solid images, one colour per state.
struct StateImages {
  // Must stay the first member: the paths below are initialised in declaration order and Write()
  // already uses the folder. The folder goes with this object, so tests declare it before their
  // buttons.
  QTemporaryDir dir;
  QString normal = Write("normal.png", Qt::red);
  QString hover = Write("hover.png", Qt::green);
  QString pressed = Write("pressed.png", Qt::blue);
  QString inactive = Write("inactive.png", Qt::yellow);

  QString Write(const char* name, Qt::GlobalColor color) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = dir.filePath(QString::fromLatin1(name));
    image.save(path);
    return path;
  }
};

QColor CentrePixel(QWidget* widget) {
  // grab() paints the widget even if it was never shown. The centre is taken from the image's own
  // size, which can differ from the widget's on a scaled display.
  const QImage image = widget->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

void Send(QWidget* widget, QEvent::Type type) {
  // A bare QEvent carries no pointer position. sendEvent handles it before returning, so the new
  // state can be checked at once.
  QEvent event(type);
  QApplication::sendEvent(widget, &event);
}

struct GroupButton {
  std::unique_ptr<CGroupPushButton> button = std::make_unique<CGroupPushButton>();
  explicit GroupButton(const StateImages& images, bool withPressed = true) {
    button->resize(24, 24);
    button->setNormalImage(images.normal);
    button->setHoverImage(images.hover);
    // An empty path stands for a button that has no pressed image.
    button->setPressedImage(withPressed ? images.pressed : QString());
    button->setInactiveImage(images.inactive);
  }
};

TEST(GroupPushButton, DrawsTheImageOfItsState) {
  StateImages images;
  const struct {
    const char* name;
    bool withPressed;
    std::function<void(CGroupPushButton*)> act;
    QColor expected;
  } cases[] = {
      {"unfocused shows inactive", true, [](CGroupPushButton*) {}, Qt::yellow},
      {"focused shows normal", true, [](CGroupPushButton* b) { b->setGroupFocused(true); },
       Qt::red},
      {"hovered", true, [](CGroupPushButton* b) { Send(b, QEvent::Enter); }, Qt::green},
      {"pressed", true, [](CGroupPushButton* b) { QTest::mousePress(b, Qt::LeftButton); },
       Qt::blue},
      {"pressed without pressed image shows hover", false,
       [](CGroupPushButton* b) {
         Send(b, QEvent::Enter);
         // Hovered and pressed at once, with no pressed image to draw, the button has to stay
         // green.
         QTest::mousePress(b, Qt::LeftButton);
       },
       Qt::green},
      {"hover left again", true,
       [](CGroupPushButton* b) {
         Send(b, QEvent::Enter);
         Send(b, QEvent::Leave);
       },
       Qt::yellow},
  };
  for (const auto& c : cases) {
    // A new button for each case, so that no hover or press is carried into the next one.
    GroupButton g(images, c.withPressed);
    c.act(g.button.get());
    EXPECT_EQ(CentrePixel(g.button.get()), c.expected) << c.name;
  }
}

TEST(GroupPushButton, WithoutImagesPaintsNothing) {
  CGroupPushButton button;
  // The only image set is a file that does not exist, so there is no path to report.
  button.setNormalImage(QStringLiteral("/nonexistent/image.png"));
  EXPECT_TRUE(button.currentImagePath().isEmpty());
}

TEST(GroupPushButton, ReleaseAfterDraggingOffStillClicksWithFalse) {
  StateImages images;
  GroupButton g(images);
  QSignalSpy clicked(g.button.get(), &QAbstractButton::clicked);
  QTest::mousePress(g.button.get(), Qt::LeftButton, {}, QPoint(12, 12));
  // The button is 24 by 24, so the press at (12, 12) is inside and this release far outside. A
  // plain QAbstractButton would emit no click here; this one must emit one, with false as its
  // argument.
  QTest::mouseRelease(g.button.get(), Qt::LeftButton, {}, QPoint(200, 200));
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_FALSE(clicked.at(0).at(0).toBool());
  EXPECT_EQ(g.button->stateFlags() & 2, 0);
  // A release without a press before it clicks nothing.
  QTest::mouseRelease(g.button.get(), Qt::LeftButton, {}, QPoint(12, 12));
  EXPECT_EQ(clicked.count(), 1);
}

TEST(GroupPushButton, ButtonsOfAGroupShareHover) {
  StateImages images;
  // |other| is never given a group, which shows that hover is not shared with ungrouped buttons.
  GroupButton a(images), b(images), other(images);
  a.button->setGroup(QStringLiteral("caption"));
  b.button->setGroup(QStringLiteral("caption"));
  Send(a.button.get(), QEvent::Enter);
  EXPECT_TRUE(b.button->groupHovered());
  EXPECT_EQ(CentrePixel(b.button.get()), QColor(Qt::green));
  EXPECT_FALSE(other.button->groupHovered());
  // The pointer entered through |a| but leaves through |b|: the hover belongs to the group, so a
  // leave on either button clears both.
  Send(b.button.get(), QEvent::Leave);
  EXPECT_FALSE(a.button->groupHovered());
  EXPECT_EQ(a.button->stateFlags() & 1, 0);
  EXPECT_EQ(CentrePixel(a.button.get()), QColor(Qt::yellow));
  // A button that left the group no longer follows it.
  b.button->setGroup(QString());
  Send(a.button.get(), QEvent::Enter);
  EXPECT_FALSE(b.button->groupHovered());
}

TEST(GroupPushButton, SetHiddenClearsHoverAndHides) {
  StateImages images;
  QWidget parent;
  // The parent owns the button and deletes it at the end of the test.
  auto* button = new CGroupPushButton(&parent);
  button->setHoverImage(images.hover);
  parent.show();
  Send(button, QEvent::Enter);
  // Makes sure the hover bit was set, or the check after hiding would prove nothing.
  ASSERT_EQ(button->stateFlags() & 1, 1);
  button->setHidden(true);
  EXPECT_EQ(button->stateFlags() & 1, 0);
  EXPECT_TRUE(button->isHidden());
  button->setHidden(false);
  EXPECT_FALSE(button->isHidden());
}

TEST(MyPushButton, DrawsTheImageAndStyleOfItsMouseState) {
  StateImages images;
  MyPushButton button;
  button.resize(40, 20);
  // The three images come first, then the three style sheets, both in the order normal, hover,
  // pressed.
  button.setSkin({images.normal, images.hover, images.pressed, QStringLiteral("color:red;"),
                  QStringLiteral("color:green;"), QStringLiteral("color:blue;")});
  QSignalSpy pressed(&button, &MyPushButton::signal_MyPushButtonClicked);
  EXPECT_EQ(CentrePixel(&button), QColor(Qt::red));
  EXPECT_EQ(button.styleSheet(), QStringLiteral("color:red;"));
  Send(&button, QEvent::Enter);
  EXPECT_EQ(CentrePixel(&button), QColor(Qt::green));
  EXPECT_EQ(button.styleSheet(), QStringLiteral("color:green;"));
  QTest::mousePress(&button, Qt::LeftButton);
  // The signal is already out after the press; it does not wait for a release.
  EXPECT_EQ(pressed.count(), 1);
  EXPECT_EQ(CentrePixel(&button), QColor(Qt::blue));
  // No release handling: the pressed look stays until the pointer leaves.
  QTest::mouseRelease(&button, Qt::LeftButton);
  EXPECT_EQ(button.mouseState(), MyPushButton::kPressed);
  // Leaving goes from pressed straight back to normal, not by way of hover.
  Send(&button, QEvent::Leave);
  EXPECT_EQ(CentrePixel(&button), QColor(Qt::red));
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST(AlphaLayoutMaskWidget, PaintsItsColourAtItsOpacity) {
  AlphaLayoutMaskWidget mask;
  EXPECT_EQ(mask.backgroundColor(), QColor(Qt::transparent));
  EXPECT_DOUBLE_EQ(mask.opacity(), 1.0);
  EXPECT_TRUE(mask.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(mask.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(mask.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(mask.testAttribute(Qt::WA_X11DoNotAcceptFocus));
  mask.resize(50, 40);
  mask.setBackgroundColor(Qt::black);
  mask.setOpacity(0.6);
  QImage image(50, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  // DrawChildren alone leaves out the window background, so the white of the image is covered only
  // by what the mask paints itself.
  mask.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QColor pixel = image.pixelColor(25, 20);
  // Black at 0.6 over white leaves 255 * (1 - 0.6) = 102; the tolerance of 2 allows for rounding.
  EXPECT_NEAR(pixel.red(), 102, 2);  // white darkened by 0.6
  EXPECT_NEAR(pixel.blue(), 102, 2);
}

}  // namespace
