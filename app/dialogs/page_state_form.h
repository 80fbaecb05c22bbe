// The form shared by the crash page and the network-error page of a browser view: an
// image, one line of text and a round "reload" button, centred in a column.
#pragma once

#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

struct PageStateFormLook {
  const char* objectName;
  QSize size;
  QSize tipsSize;
  const char* tipsText;
  const char* tipsExtraStyle;  // appended to the tips label's rule
};

class Ui_PageStateForm {
 public:
  QVBoxLayout* verticalLayout = nullptr;
  QLabel* label = nullptr;
  QLabel* label_tips = nullptr;
  QPushButton* btnReload = nullptr;

  void setupUi(QWidget* page, const PageStateFormLook& look);
};
