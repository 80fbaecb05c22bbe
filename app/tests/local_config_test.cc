/*
 * Checks CLocalConfig by reading its JSON file back separately from the object. The object is
 * shared by the whole process: instance() loads the file on first use and release() saves what is
 * pending, so a test has to put its file in place before the first instance(). Two tests go
 * further, killing a child process in the middle of its saves and running the code as another
 * user.
 */
#include "app/local_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/tests/app_test_env.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

// Text that does not parse gives an empty object, so a torn file shows up as missing keys.
QJsonObject FileObject(const std::string& path) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::ReadFile(path))).object();
}

class LocalConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Release comes before the unlink because it can write pending changes, which would bring the
    // file back.
    CLocalConfig::release();
    path_ = apptest::CacheFolder() + "/config.json";
    ::unlink(path_.c_str());
  }
  void TearDown() override { CLocalConfig::release(); }

  std::string path_;
};

TEST_F(LocalConfigTest, FirstRunWritesOnlyTheStartMark) {
  CLocalConfig* config = CLocalConfig::instance();
  EXPECT_EQ(config->filePath().toStdString(), path_);
  EXPECT_EQ(config->lastStart(), "");
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  config->markStart();
  const QJsonObject root = FileObject(path_);
  // The whole key list is compared, so a default value written along with the mark would fail
  // here.
  ASSERT_EQ(root.keys(), QStringList({"General"}));
  // Milliseconds since the epoch do not fit an int, hence the way through QVariant to a 64-bit
  // number.
  const qint64 start = root.value("General").toObject().value("starttime").toVariant().toLongLong();
  EXPECT_GE(start, before);
  EXPECT_LE(start, QDateTime::currentMSecsSinceEpoch());
  EXPECT_FALSE(config->lastStart().isEmpty());
}

TEST_F(LocalConfigTest, ForeignKeysSurviveAndClearStartRemovesTheMark) {
  testsupport::TempDir scratch;
  // QFile::copy does not overwrite, so it relies on SetUp having removed the file.
  ASSERT_TRUE(QFile::copy(QString::fromStdString(scratch.WriteFile(
                              "c.json", "{\"other\":{\"k\":[1,2]},\"General\":{\"starttime\":5}}")),
                          QString::fromStdString(path_)));
  CLocalConfig* config = CLocalConfig::instance();
  EXPECT_EQ(config->lastStart(), QDateTime::fromMSecsSinceEpoch(5).toString("yyyyMMdd_hhmmss_zzz"));
  config->setCamera("cam A");
  config->markStart();
  config->clearStart();
  QJsonObject root = FileObject(path_);
  EXPECT_EQ(root.value("other").toObject().value("k").toArray().size(), 2);
  EXPECT_FALSE(root.value("General").toObject().contains("starttime"));
  EXPECT_EQ(root.value("device").toObject().value("camera").toString(), "cam A");
  // Setting the value already held is no change, so nothing becomes pending.
  config->setCamera("cam A");
  EXPECT_FALSE(config->isChanged());
  config->setMicphone("mic B");
  EXPECT_TRUE(config->isChanged());
  // The microphone was set without a save; release() is what brings it to the file.
  CLocalConfig::release();
  EXPECT_EQ(FileObject(path_).value("device").toObject().value("micphone").toString(), "mic B");
}

TEST_F(LocalConfigTest, AFailedWriteKeepsTheChange) {
  // A folder where the file goes, made after the start or already there at the start (it
  // holds no settings, so the file is written once the folder is gone).
  for (const bool folder_at_start : {false, true}) {
    SCOPED_TRACE(folder_at_start);
    CLocalConfig::release();
    ::unlink(path_.c_str());
    if (folder_at_start) {
      // Makes a folder named config.json. Unlike a permission bit, this stops the write even when
      // the test runs as root.
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path_)));
    }
    CLocalConfig* config = CLocalConfig::instance();
    if (!folder_at_start) {
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path_)));
    }
    config->markStart();
    // The write inside markStart() failed, so the change must stay pending for the save() below.
    EXPECT_TRUE(config->isChanged());
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(path_)));
    config->save();
    EXPECT_FALSE(config->isChanged());
    EXPECT_TRUE(FileObject(path_).value("General").toObject().contains("starttime"));
  }
}

TEST_F(LocalConfigTest, KillDuringSaveLeavesAWholeFile) {
  const QString path = QString::fromStdString(path_);
  // The large value makes each write long enough for a kill to land inside one.
  QVariantMap old_values{{"big", QString(200000, 'o')}};
  ASSERT_TRUE(CLocalConfig::writeValues(path, old_values));
  for (int round = 0; round < 5; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop; only the SIGKILL ends it, so it cannot run on into the
      // rest of the test.
      for (int i = 0;; ++i)
        CLocalConfig::writeValues(path, {{"big", QString(200000 + i % 7, 'n')}});
    }
    // Waits 20, 27, 34, 41 and 48 ms over the rounds, to hit different points of a write.
    usleep(20000 + round * 7000);
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped, nothing writes to the file while it is read.
    waitpid(child, &status, 0);
    const QString big = FileObject(path_).value("big").toString();
    // Either the old or a new value is fine, but it must be whole: a torn file would give a size
    // of 0.
    EXPECT_TRUE(big.size() >= 200000 && (big.startsWith('o') || big.startsWith('n')))
        << "round " << round;
  }
}

// A settings file this user cannot read (another account's, left by a start under sudo)
// holds settings this start cannot see: it stays as it is instead of being replaced by the
// start mark alone.
TEST_F(LocalConfigTest, AFileThatCannotBeReadIsNotReplaced) {
  if (!testsupport::CanActAsOtherUser())
    GTEST_SKIP() << "only root can act as another user";
  testsupport::TempDir scratch;
  // Lets the other user pass through the scratch folder to reach its data.
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  const std::string cache = apptest::CacheFolder();
  const std::string name = cache.substr(cache.rfind('/') + 1);
  const std::string data = scratch.Path("data");
  const std::string folder = data + "/" + name;
  const std::string kept = "{\"device\":{\"camera\":\"cam A\"},\"later\":{\"k\":1}}";
  const std::string file = scratch.WriteFile("data/" + name + "/config.json", kept);
  // The other user cannot read this file but owns its folder, so a rename over it would succeed.
  // Only CLocalConfig holding back keeps the file.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);  // root's own
  for (const std::string& owned : {data, folder})
    ASSERT_EQ(chown(owned.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
  const int code = testsupport::RunAsOtherUser([&] {
    // Must be set before the first instance(), which settles the file path.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    CLocalConfig* config = CLocalConfig::instance();
    if (config->filePath().toStdString() != file)
      return 10;
    config->markStart();
    config->setCamera("cam B");
    CLocalConfig::release();
    return 0;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(testsupport::ReadFile(file), kept);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // A file replaced by the other user would carry that user's id, whatever its content.
  EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
