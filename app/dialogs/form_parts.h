// Small builders for the dialogs' forms, which are put together in code the way a form
// designer would lay them out: named widgets with their style sheets, fixed sizes and
// spacers. GUI thread only.
#pragma once

#include <QSize>
#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QMargins;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace formparts {

// A named plain widget.
QWidget* Widget(QWidget* parent, const char* objectName);
// A named box layout on |on| (none: to be added to another layout).
QVBoxLayout* VBox(QWidget* on, const char* objectName, int spacing, const QMargins& margins);
QHBoxLayout* HBox(QWidget* on, const char* objectName, int spacing, const QMargins& margins);

QLabel* Label(QWidget* parent, const char* objectName, const QString& styleSheet = QString());
// A push button of a fixed size (no fixed size when size is empty).
QPushButton* Button(QWidget* parent,
                    const char* objectName,
                    const QSize& size,
                    const QString& styleSheet = QString());
// A fixed-size widget or label.
void FixSize(QWidget* widget, int width, int height);
void FixedSpacer(QBoxLayout* layout, int width, int height);
void FixedHeightSpacer(QBoxLayout* layout, int width, int height);
void ExpandingHSpacer(QBoxLayout* layout, int width = 40, int height = 20);
void ExpandingVSpacer(QBoxLayout* layout, int width = 20, int height = 40);

// The update dialogs' two button looks: white (secondary) and red (primary).
QString WhiteButtonStyle();
QString RedButtonStyle();

}  // namespace formparts
