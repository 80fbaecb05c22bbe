/*
 * Runs the Util helpers against real widgets, pixmaps, temporary folders and the log file, then
 * checks the images and translations built into the program. The tests have no fixture, but they
 * share the state of the process: the log, the GUI thread mark and the quitting flag. SmallQueries
 * expects the last two unset, so no test that sets them may run before it in the same process.
 */
#include "app/util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QTranslator>

#include "app/local_log.h"
#include "app/tests/app_test_env.h"
#include "base/common/utf8.h"
#include "tests/support/temp_dir.h"

namespace {

// The two empty names add no rule, and each rule written ends in a space, which the comparison
// includes.
TEST(UtilTest, BorderImageStyleReplacesTheOldRule) {
  QPushButton button;
  button.setStyleSheet("QPushButton{border-image: url(:/imgs/old);}");
  Util::setBorderImageStyle(&button, "btn_close_n", "btn_close_h", "btn_close_s", "", "");
  // The folder depends on the screen, so the expected text is built for whichever one applies.
  const QString folder = Util::isHighDpi() ? "imgs-2" : "imgs";
  EXPECT_EQ(button.styleSheet().toStdString(),
            QString("QPushButton{border-image: url(:/%1/btn_close_n);} "
                    "QPushButton:hover{border-image: url(:/%1/btn_close_h);} "
                    "QPushButton:pressed{border-image: url(:/%1/btn_close_s);} ")
                .arg(folder)
                .toStdString());
}

TEST(UtilTest, NineSliceScale) {
  QPixmap source(9, 9);
  source.fill(Qt::red);
  {
    // The inner block ends the painter before the pixmap is read.
    QPainter painter(&source);
    painter.fillRect(3, 3, 3, 3, Qt::blue);
  }
  // A target without width is refused.
  QPixmap empty_target(0, 10);
  EXPECT_FALSE(Util::nineSliceScale(source, {3, 3}, {3, 3}, empty_target));
  QPixmap target(30, 20);
  ASSERT_TRUE(Util::nineSliceScale(source, {3, 3}, {3, 3}, target));
  const QImage image = target.toImage();
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
  // With 3-pixel borders kept, the blue centre stretches to x 3 to 26 and y 3 to 16 of the 30 by
  // 20 target, so (15, 10) is blue and the corners stay red.
  EXPECT_EQ(image.pixelColor(15, 10), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(29, 19), QColor(Qt::red));
}

TEST(UtilTest, DelDirRows) {
  testsupport::TempDir root;
  testsupport::TempDir outside;
  outside.WriteFile("keep.txt", "k");

  // A missing folder: reported and true.
  EXPECT_TRUE(Util::DelDir(QString::fromStdString(root.Path("missing"))));
  // The message holds the folder's name alone, without its path.
  EXPECT_NE(testsupport::ReadFile(CLocalLog::instance()->logFilePath().toStdString())
                .find("qos event_id=app_Util_DelDir_path_wrong, msg=missing\r\n"),
            std::string::npos);
  // Unlike a missing folder, an empty path answers false.
  EXPECT_FALSE(Util::DelDir(""));

  // Files, a sub-folder and a link to an outside folder: all gone, the parent and the
  // link's target stay.
  root.WriteFile("parent/tree/a.txt", "a");
  root.WriteFile("parent/tree/sub/b.txt", "b");
  // The link has to be removed as a link: following it would delete keep.txt in the other folder.
  ASSERT_EQ(symlink(outside.path().c_str(), root.Path("parent/tree/link").c_str()), 0);
  EXPECT_TRUE(Util::DelDir(QString::fromStdString(root.Path("parent/tree"))));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root.Path("parent/tree"))));
  EXPECT_TRUE(QDir(QString::fromStdString(root.Path("parent"))).exists());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(outside.Path("keep.txt"))));

  // A dot-file is not listed: its folder stays and the call answers false.
  root.WriteFile("dotted/.hidden", "h");
  root.WriteFile("dotted/seen.txt", "s");
  EXPECT_FALSE(Util::DelDir(QString::fromStdString(root.Path("dotted"))));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(root.Path("dotted/.hidden"))));
  // The listed file is gone although the call failed; nothing is put back.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root.Path("dotted/seen.txt"))));
}

TEST(UtilTest, SmallQueries) {
  // The tolerance lies between these two differences, 1e-7 and 1e-5.
  EXPECT_TRUE(Util::fuzzyEqual(1.0, 1.0 + 1e-7));
  EXPECT_FALSE(Util::fuzzyEqual(1.0, 1.00001));
  EXPECT_FALSE(Util::setProcessDpiAwareness(2));
  EXPECT_GT(Util::monitorDpi(nullptr), 0);
  const std::string data_home = apptest::Home().data_home();
  EXPECT_EQ(Util::appDataPath(), plat::Utf8ToWide(data_home));
  // Must come before setGuiThread(), which marks the calling thread for the rest of the process.
  EXPECT_FALSE(Util::isGuiThread());
  Util::setGuiThread();
  EXPECT_TRUE(Util::isGuiThread());
  EXPECT_FALSE(Util::isQuitting());
  EXPECT_EQ(Util::imagePath("loading"), QString(":/imgs/loading"));
}

}  // namespace

namespace {

TEST(ResourcesTest, ImagesIconAndCatalogue) {
  const QString path = Util::imagePath("btn_close_n");
  const QPixmap one(":/imgs/btn_close_n");
  const QPixmap two(":/imgs-2/btn_close_n");
  EXPECT_FALSE(QPixmap(path).isNull());
  EXPECT_EQ(one.size(), QSize(24, 24));
  EXPECT_EQ(two.size(), QSize(48, 48));
  const QPixmap loading(":/imgs/loading");
  EXPECT_EQ(loading.width(), 16 * loading.height());
  // This strip has one size in both folders, while btn_close_n doubles from 24 to 48.
  EXPECT_EQ(QPixmap(":/imgs-2/loading").size(), loading.size());
  EXPECT_FALSE(QPixmap(":/imgs/pop_shadow").isNull());
  EXPECT_FALSE(QPixmap(":/icon/icon").isNull());
  // 44 for the windows and pages, 10 for the dialogs.
  EXPECT_EQ(QDir(":/imgs").entryList().size(), 54);
  // Both folders hold the same number of images, so a new one goes into each and both totals
  // change.
  EXPECT_EQ(QDir(":/imgs-2").entryList().size(), 54);
  QTranslator translator;
  ASSERT_TRUE(translator.load(":/language.qm"));
  EXPECT_FALSE(translator.translate("MAC_APPLICATION_MENU", "Quit %1").isEmpty());
  EXPECT_FALSE(translator.translate("MAC_APPLICATION_MENU", "Preferences...").isEmpty());
  // QTranslator gives an empty text for an unknown entry, so getting the source text back shows
  // that the entry exists.
  EXPECT_EQ(translator.translate("DialogUpdate", "Update Now"), "Update Now");
}

}  // namespace
