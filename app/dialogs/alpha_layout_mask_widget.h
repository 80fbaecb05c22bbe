// AlphaLayoutMaskWidget: a frameless, translucent dialog that lays a colour at an opacity
// over the window below it (the main window's masks). It never takes focus. GUI thread.
#pragma once

#include <QColor>
#include <QDialog>

class AlphaLayoutMaskWidget : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
  Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

 public:
  explicit AlphaLayoutMaskWidget(QWidget* parent = nullptr);

  QColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& color);
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor backgroundColor_ = Qt::transparent;
  double opacity_ = 1.0;
};
