#include "app/app_config.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QUrl>

#include "app/crash/crash_settings.h"
#include "app/local_log.h"
#include "app/tests/app_test_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Each case writes its own config.json into a program folder of its own.
class AppConfigTest : public ::testing::Test {
 protected:
  // |folder|: the program folder below the case's own folder, empty for that folder itself.
  // Answers the program folder's path.
  std::string Load(const std::string* content, const std::string& folder = "") {
    AppConfig::release();
    const std::string path = folder.empty() ? dir_.path() : dir_.MakeDir(folder);
    if (content)
      dir_.WriteFile(folder.empty() ? "config.json" : folder + "/config.json", *content);
    env_.Set("PLAT_PROGRAM_DIR", path);
    return path;
  }
  void TearDown() override { AppConfig::release(); }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv env_;
};

TEST_F(AppConfigTest, EdgeRows) {
  const std::string full =
      "{\"url\":\"test\",\"version\":\"3.1\",\"cache\":7,\"vls2flash\":false,"
      "\"dynamic_ppt_domain_list\":{\"a\":[\"x.example\",\"y.example\"],\"b\":[]},"
      "\"service\":{\"s\":\"v\"},\"flash2na\":\"yes\"}";
  Load(&full);
  AppConfig* config = AppConfig::instance();
  EXPECT_EQ(config->startUrl(), QString::fromStdString("file://" + dir_.path() + "/h5/index.html"));
  EXPECT_EQ(config->version(), "3.1");
  EXPECT_EQ(config->cache(), "");  // a number where a string is expected
  EXPECT_FALSE(config->ignoreProxy());
  EXPECT_FALSE(config->vls2flash());
  EXPECT_FALSE(config->flash2na());
  QStringList domains = config->dynamicPptDomains("a");
  domains.sort();
  EXPECT_EQ(domains, QStringList({"x.example", "y.example"}));
  EXPECT_TRUE(config->dynamicPptDomains("b").isEmpty());
  EXPECT_EQ(config->serviceValue("s"), "v");

  const std::string plain = "{\"url\":\"https://start.example/\"}";
  Load(&plain);
  EXPECT_EQ(AppConfig::instance()->startUrl(), "https://start.example/");
  EXPECT_TRUE(AppConfig::instance()->vls2flash());
  EXPECT_FALSE(AppConfig::instance()->ignoreProxy());

  const std::string not_object = "[1,2]";
  Load(&not_object);
  EXPECT_TRUE(AppConfig::instance()->ignoreProxy());
}

// The bundled page of a program folder whose name holds URL delimiters: the URL the browser
// view reads from it names that folder's page, not a fragment, query or escape of a shorter path.
TEST_F(AppConfigTest, TheBundledPageOfAFolderWithUrlDelimitersInItsName) {
  const std::string bundled = "{\"url\":\"test\"}";
  const std::string folder = Load(&bundled, "C# 100%41 ?x");
  const QUrl url(AppConfig::instance()->startUrl());
  EXPECT_TRUE(url.isLocalFile());
  EXPECT_FALSE(url.hasFragment());
  EXPECT_FALSE(url.hasQuery());
  EXPECT_EQ(url.toLocalFile().toStdString(), folder + "/h5/index.html");
}

// A value saved in another encoding (a title in a legacy code page) costs that value only:
// the rest of the file still configures the program and its crash handler, as PageCore
// reads it too.
TEST_F(AppConfigTest, BytesThatAreNotUtf8SpoilOnlyTheirValue) {
  const std::string cases[] = {
      "\xD1\xA7\xC9\xFA",  // GBK
      "caf\xE9",           // Latin-1
      "\xED\xA0\x80",      // an encoded surrogate
      "\xC0\xAF",          // an overlong form
      "cut \xE2\x82",      // a truncated sequence
  };
  for (const std::string& title : cases) {
    SCOPED_TRACE(title);
    const std::string content = "{\"title\":\"" + title +
                                "\",\"url\":\"https://start.example/\",\"version\":\"3.1\","
                                "\"tls_insecure_host\":\"127.0.0.1\"}";
    Load(&content);
    AppConfig* config = AppConfig::instance();
    EXPECT_EQ(config->startUrl(), "https://start.example/");
    EXPECT_EQ(config->version(), "3.1");
    EXPECT_TRUE(config->title().contains(QChar(0xFFFD)));
    // The crash handler reads the same file.
    EXPECT_EQ(crashInsecureTestHost(), "127.0.0.1");
  }
}

TEST_F(AppConfigTest, MissingFileKeepsDefaultsAndLogs) {
  Load(nullptr);
  AppConfig* config = AppConfig::instance();
  EXPECT_TRUE(config->ignoreProxy());
  EXPECT_TRUE(config->vls2flash());
  EXPECT_EQ(config->startUrl(), "");
  const std::string text =
      testsupport::ReadFile(CLocalLog::instance()->logFilePath().toStdString());
  EXPECT_NE(text.find("can't find config.json\r\n"), std::string::npos);
}

}  // namespace
