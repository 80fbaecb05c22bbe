/*
 * Supplies the building blocks the dialog forms are assembled from, and the style sheets of the
 * two update buttons. Widgets get their parent at creation and spacers are handed to a layout, so
 * Qt's ownership frees them. The box builders share MakeBox, and the two button styles share
 * StatesStyle.
 */
#include "app/dialogs/form_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

namespace formparts {
namespace {

template <typename Box>
Box* MakeBox(QWidget* on, const char* objectName, int spacing, const QMargins& margins) {
  // With no parent widget the layout has no owner until the caller adds it to another layout.
  Box* box = on ? new Box(on) : new Box();
  box->setObjectName(QString::fromLatin1(objectName));
  box->setSpacing(spacing);
  box->setContentsMargins(margins);
  return box;
}

// |rule| (its %1 the state, its %2 the background) for the plain, pressed and hovered
// button, one rule a line.
QString StatesStyle(const QString& rule,
                    const QString& plain,
                    const QString& pressed,
                    const QString& hovered) {
  // The two-argument arg fills both markers in one pass; the empty state yields plain
  // "QPushButton". In a Qt style sheet the later of two equally specific rules wins, so a button
  // both pressed and hovered takes the hover colour.
  return rule.arg(QString(), plain) + "\n" + rule.arg(QStringLiteral(":pressed"), pressed) + "\n" +
         rule.arg(QStringLiteral(":hover"), hovered);
}

}  // namespace

QWidget* Widget(QWidget* parent, const char* objectName) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QString::fromLatin1(objectName));
  return widget;
}

QVBoxLayout* VBox(QWidget* on, const char* objectName, int spacing, const QMargins& margins) {
  return MakeBox<QVBoxLayout>(on, objectName, spacing, margins);
}

QHBoxLayout* HBox(QWidget* on, const char* objectName, int spacing, const QMargins& margins) {
  return MakeBox<QHBoxLayout>(on, objectName, spacing, margins);
}

QLabel* Label(QWidget* parent, const char* objectName, const QString& styleSheet) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(objectName));
  if (!styleSheet.isEmpty())
    label->setStyleSheet(styleSheet);
  return label;
}

QPushButton* Button(QWidget* parent,
                    const char* objectName,
                    const QSize& size,
                    const QString& styleSheet) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(objectName));
  // A default QSize() is -1 by -1 and counts as empty, as does a size with just one side at zero.
  if (!size.isEmpty())
    FixSize(button, size.width(), size.height());
  if (!styleSheet.isEmpty())
    button->setStyleSheet(styleSheet);
  return button;
}

// Equal minimum and maximum leave a layout no room to resize the widget.
void FixSize(QWidget* widget, int width, int height) {
  widget->setMinimumSize(width, height);
  widget->setMaximumSize(width, height);
}

void FixedSpacer(QBoxLayout* layout, int width, int height) {
  layout->addItem(new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Fixed));
}

// Minimum lets the width grow beyond the given value, while the height stays put.
void FixedHeightSpacer(QBoxLayout* layout, int width, int height) {
  layout->addItem(new QSpacerItem(width, height, QSizePolicy::Minimum, QSizePolicy::Fixed));
}

// Expanding claims spare width, so the spacer pushes its neighbours apart.
void ExpandingHSpacer(QBoxLayout* layout, int width, int height) {
  layout->addItem(new QSpacerItem(width, height, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void ExpandingVSpacer(QBoxLayout* layout, int width, int height) {
  layout->addItem(new QSpacerItem(width, height, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// Pressed repeats the plain white; hovering alone changes the colour, to a light grey.
QString WhiteButtonStyle() {
  const QString rule = QStringLiteral(
      "QPushButton%1{ width:120px;height:32px;background:rgba(%2);border-radius:4px;border:1px "
      "solid rgba(218,220,223,1);font:14px; color:#2E3238;}");
  return StatesStyle(rule, QStringLiteral("255,255,255,1"), QStringLiteral("255,255,255,1"),
                     QStringLiteral("242, 242, 242,1"));
}

QString RedButtonStyle() {
  const QString rule = QStringLiteral(
      "QPushButton%1 \n{ width:120px;height:32px;background:rgba(%2);border-radius:4px;font:14px; "
      "color:#FFFFFF;}");
  return StatesStyle(rule, QStringLiteral("255,77,77,1"), QStringLiteral("255,77,77,1"),
                     QStringLiteral("255,104,104,1"));
}

}  // namespace formparts
