// DialogUpdate: offers a new version ("A new version is available!", the release notes,
// "Update Later" and "Update Now"). Accepted = update now, rejected = later or closed. In
// its forced form neither "Update Later" nor the caption close button is there, and Escape
// does nothing. Opened
// without a modal run by the update window manager. GUI thread only.
#pragma once

#include <memory>

#include "app/dialogs/dialog_base.h"

class Ui_DialogUpdate;

class DialogUpdate : public CDialogBase {
  Q_OBJECT

 public:
  explicit DialogUpdate(QWidget* parent = nullptr);
  ~DialogUpdate() override;

  void fillOffer(const QString& version, const QString& details);
  void fillForced(const QString& version, const QString& details);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill(const QString& version, const QString& details, bool forced);

  std::unique_ptr<Ui_DialogUpdate> ui;
  bool forced = false;
};
