/*
 * Builds the page as one column of image, tips line and reload button, with the varying values
 * taken from the look. The expanding spacers at the top and bottom share the spare height and so
 * keep the group centred. The page is the parent of every widget made here, so Qt deletes them
 * with it and the public pointers must not be used after that.
 */
#include "app/dialogs/page_state_form.h"

#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The selector must match the object name that setupUi gives the button. The radius of 28 is half
// the fixed height of 56, which makes the ends round.
const char kReloadStyle[] =
    "#btnReload{margin:0px;border:none;border-radius:28px;background-color:#356AFF;"
    "color:#fff;font-size:24px;font-family:\"PingFang SC\",\"Microsoft YaHei\";outline:none;}"
    "#btnReload:hover{margin:0px;border:none;border-radius:28px;"
    "background-color:rgb(93,136,255);color:#fff;font-size:24px;"
    "font-family:\"PingFang SC\",\"Microsoft YaHei\";outline:none;}";

}  // namespace

void Ui_PageStateForm::setupUi(QWidget* page, const PageStateFormLook& look) {
  const QString name = QString::fromLatin1(look.objectName);
  // A name set beforehand is kept. The background rule below selects by look.objectName, so it
  // reaches the page only under that same name.
  if (page->objectName().isEmpty())
    page->setObjectName(name);
  page->resize(look.size);
  page->setStyleSheet(QStringLiteral("#%1{background:rgba(255,255,255,1);}").arg(name));
  verticalLayout = new QVBoxLayout(page);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  label = new QLabel(page);
  label->setObjectName(QStringLiteral("label"));
  label->setFixedSize(99, 160);
  label->setStyleSheet(
      QStringLiteral("#label{background:transparent;border-image: url(:/imgs-2/offline);}"));
  verticalLayout->addWidget(label, 0, Qt::AlignHCenter);
  verticalLayout->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed));

  label_tips = new QLabel(page);
  label_tips->setObjectName(QStringLiteral("label_tips"));
  label_tips->setFixedSize(look.tipsSize);
  label_tips->setAlignment(Qt::AlignCenter);
  // The extra style lands inside the braces of the rule, so it must be plain declarations without
  // a selector.
  label_tips->setStyleSheet(
      QStringLiteral("#label_tips{color:rgba(0,0,0,0.6);font-size:12px;"
                     "font-family:\"Helvetica Neue\",\"Microsoft YaHei\";text-align:center;%1}")
          .arg(QString::fromLatin1(look.tipsExtraStyle)));
  label_tips->setText(QString::fromUtf8(look.tipsText));
  verticalLayout->addWidget(label_tips, 0, Qt::AlignHCenter);
  verticalLayout->addItem(new QSpacerItem(20, 25, QSizePolicy::Minimum, QSizePolicy::Fixed));

  btnReload = new QPushButton(page);
  btnReload->setObjectName(QStringLiteral("btnReload"));
  btnReload->setFixedSize(200, 56);
  btnReload->setFlat(true);
  btnReload->setStyleSheet(QString::fromLatin1(kReloadStyle));
  btnReload->setText(QStringLiteral("reload"));
  verticalLayout->addWidget(btnReload, 0, Qt::AlignHCenter);
  verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  page->setWindowTitle(QStringLiteral("Form"));
}
