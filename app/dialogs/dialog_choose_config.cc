/*
 * Shows a small form with a list and a button and, on a click, replaces two files of the program
 * folder by the chosen environment's copies. The constructor builds the widgets before it connects
 * the button and fills the list, since both steps use them. applyConfig hands the files one by one
 * to replaceFile and returns at the first failure, so the relaunch flag and the closing of the
 * windows depend on both replacements having worked.
 */
#include "app/dialogs/dialog_choose_config.h"

#include <stdio.h>

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QPushButton>

#include "app/app_config.h"
#include "app/app_state.h"
#include "base/os/program_dir.h"

void Ui_DialogChooseConfig::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty())
    dialog->setObjectName(QStringLiteral("DialogChooseConfig"));
  dialog->resize(400, 300);
  comboBox = new QComboBox(dialog);
  comboBox->setObjectName(QStringLiteral("comboBox"));
  comboBox->setGeometry(QRect(140, 70, 111, 26));
  pushButton = new QPushButton(dialog);
  pushButton->setObjectName(QStringLiteral("pushButton"));
  pushButton->setGeometry(QRect(140, 200, 112, 32));
  dialog->setWindowTitle(QString::fromUtf8("切换配置"));
  pushButton->setText(QString::fromUtf8("切换"));
}

DialogChooseConfig::DialogChooseConfig(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_DialogChooseConfig>()) {
  qDebug() << "DialogChooseConfig create";
  ui->setupUi(this);
  connect(ui->pushButton, &QPushButton::clicked, this, &DialogChooseConfig::applyConfig);
  initItems();
}

DialogChooseConfig::~DialogChooseConfig() = default;

void DialogChooseConfig::initItems() {
  ui->comboBox->addItem(QStringLiteral("stg"));
  ui->comboBox->addItem(QStringLiteral("online"));
  AppConfig* config = AppConfig::instance();
  if (!config)
    return;
  // The index follows the order of the addItem calls above, and applyConfig reads it the same way:
  // 0 is stg, 1 is online. A start URL without "stg" selects 1.
  ui->comboBox->setCurrentIndex(config->startUrl().toUtf8().contains("stg") ? 0 : 1);
}

bool DialogChooseConfig::replaceFile(const QString& dir, const QString& env, const QString& name) {
  const QString target = dir + "/" + name;
  if (!QFile::exists(target)) {
    qDebug() << name << "del failed";
    return false;
  }
  const QString source = dir + "/config/" + env + "/" + name;
  const QString temporary = target + ".switching";
  // QFile::copy does not overwrite, so a leftover temporary file would make the copy below fail.
  QFile::remove(temporary);
  // QFile::rename refuses an existing target, so the C function does the renaming.
  if (!QFile::copy(source, temporary) || ::rename(QFile::encodeName(temporary).constData(),
                                                  QFile::encodeName(target).constData()) != 0) {
    QFile::remove(temporary);
    qDebug() << name << "copy failed";
    return false;
  }
  return true;
}

void DialogChooseConfig::applyConfig() {
  const QString env =
      ui->comboBox->currentIndex() != 0 ? QStringLiteral("online") : QStringLiteral("stg");
  const QString dir = QString::fromStdString(plat::ProgramDir());
  for (const char* name : {"config.json", "crash_reporter.cfg"}) {
    if (!replaceFile(dir, env, QString::fromLatin1(name)))
      return;
  }
  // The new instance starts once this one has shut its engine down (runApp).
  relaunchAfterConfigSwitch = true;
  close();
  closeAllWindows();
}
