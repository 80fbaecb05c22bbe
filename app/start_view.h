// StartView: the plain coloured cover a browser view shows over its page until the first
// page has loaded, with a 16-frame loading animation in its middle. GUI thread only.
#pragma once

#include <QWidget>

#include <memory>

class QGridLayout;
class ApngLabelUtil;

// The view's form: a one-cell grid that centres the animation label.
class Ui_StartView {
 public:
  QGridLayout* gridLayout = nullptr;
  ApngLabelUtil* label = nullptr;

  void setupUi(QWidget* startView);
};

class StartView : public QWidget {
  Q_OBJECT

 public:
  explicit StartView(QWidget* parent = nullptr);
  ~StartView() override;

  ApngLabelUtil* label() const { return ui_->label; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<Ui_StartView> ui_;
};
