// DialogChooseConfig: the hidden maintenance dialog (Ctrl+Shift+Alt+C in the page) that
// switches the installation between its two prepared environments. The program folder's
// config/<env>/ holds a config.json and a crash_reporter.cfg per environment; applying
// copies both over those in the program folder and closes every window; the program starts
// again with "IgnoreMutex" once this instance has shut its engine down
// (relaunchAfterConfigSwitch). GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QComboBox;
class QPushButton;

class Ui_DialogChooseConfig {
 public:
  QComboBox* comboBox = nullptr;
  QPushButton* pushButton = nullptr;
  void setupUi(QDialog* dialog);
};

class DialogChooseConfig : public QDialog {
  Q_OBJECT

 public:
  explicit DialogChooseConfig(QWidget* parent = nullptr);
  ~DialogChooseConfig() override;

  const Ui_DialogChooseConfig& form() const { return *ui; }

  // Replaces one file of the program folder by its copy from config/<env>/: the copy is
  // written beside the target and renamed over it, so a failed copy keeps the old file.
  // Writes "<file> del failed" when the target is missing, "<file> copy failed" otherwise.
  static bool replaceFile(const QString& dir, const QString& env, const QString& name);

 private slots:
  void applyConfig();

 private:
  void initItems();

  std::unique_ptr<Ui_DialogChooseConfig> ui;
};
