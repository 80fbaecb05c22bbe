// CDialogBase: the base of the main program's dialogs. A tool window of the main window:
// it re-centres over the main window when that window moves or resizes, hides while the
// main window is minimised (when opened with showDialog), closes with it, refuses the
// window manager's close (Alt+F4) and starts a modal run centred on its parent's screen.
// A dialog that binds a WindowHandler gets its frameless look, its shadow painting and
// the main window's dialog mask while it is shown. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>

class QLayout;
class WindowHandler;

class CDialogBase : public QDialog {
  Q_OBJECT

 public:
  explicit CDialogBase(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CDialogBase() override;

  // Whether the window manager's close (Alt+F4, the window menu) may close the dialog.
  virtual bool allowSystemClose();
  virtual bool isDialogShown();
  virtual void resetDialogShown();
  // Centres a visible dialog over the main window.
  virtual void placeOverMainWindow();

  // Centres the dialog in the available area of its parent's screen.
  void centerOnScreen();
  // The modeless open: shown, activated and raised.
  void showDialog();

  // The main window whose events the dialog follows; null when there was none.
  QWidget* followedWindow() const { return followed.data(); }
  WindowHandler* windowHandler() const { return handler; }

 public slots:
  int exec() override;

 protected:
  // Binds a WindowHandler (frameless, not resizable, shadow mode 2: a floating close
  // button, 3: none). Its shadow is painted, it sees native events first, and the dialog
  // asks for the main window's mask whenever it is shown.
  WindowHandler* bindWindowHandler(QLayout* rootLayout, int shadowMode);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> screenParent;
  QPointer<QWidget> followed;
  WindowHandler* handler = nullptr;
  bool dialogShown = false;
};
