// CefWindow: the frameless native window that parents a browser's own window inside a
// browser view (wrapped in a window container). It tells the view when it is exposed or
// resized so that the browser follows its size. GUI thread only.
#pragma once

#include <QWindow>

class CefWindow : public QWindow {
  Q_OBJECT

 public:
  explicit CefWindow(QWindow* parent = nullptr);

 signals:
  void signalResize();

 protected:
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};
