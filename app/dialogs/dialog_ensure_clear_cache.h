// DialogEnsureClearCache: asks whether to clear the cache, which needs a restart. Run
// modally: accepted = continue; its caption close button closes it (result 0). Reports
// nothing. GUI thread only.
#pragma once

#include <memory>

#include "app/dialogs/dialog_base.h"

class Ui_DialogEnsureClearCache;

class DialogEnsureClearCache : public CDialogBase {
  Q_OBJECT

 public:
  explicit DialogEnsureClearCache(QWidget* parent = nullptr);
  ~DialogEnsureClearCache() override;

 private:
  std::unique_ptr<Ui_DialogEnsureClearCache> ui;
};
