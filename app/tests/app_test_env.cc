/*
 * Registers a gtest environment that builds one shared fixture before the first test and takes it
 * down after the last. SetUp starts the collector, writes its address into config.json, points the
 * environment at that folder, and only then creates the Qt application and calls PageCore. The
 * accessors and EventCount dereference the globals filled there, so they may be called only
 * between SetUp and TearDown, not from static initialisers.
 */
#include "app/tests/app_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <chrono>
#include <memory>
#include <thread>

#include "app/local_config.h"
#include "app/local_log.h"
#include "ceflib/common/browser/page_core_api.h"

namespace apptest {
namespace {

testsupport::LoopbackHttpServer* g_collector = nullptr;
testsupport::TempHome* g_home = nullptr;
testsupport::ScopedEnv* g_env = nullptr;
QApplication* g_app = nullptr;

class AppTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_collector = new testsupport::LoopbackHttpServer();
    ASSERT_TRUE(g_collector->Start());
    g_home = new testsupport::TempHome();
    g_home->dir().WriteFile("prog/config.json",
                            "{\"vesper_host\":\"" + g_collector->BaseUrl() +
                                "\",\"vesper_bid\":\"b1\",\"version\":\"1.2.3\","
                                "\"cache\":\"TestCache\",\"tls_insecure_host\":\"127.0.0.1\"}");
    g_env = new testsupport::ScopedEnv();
    // Both variables must be set before the QApplication below, since Qt picks its platform plugin
    // during construction.
    g_env->Set("PLAT_PROGRAM_DIR", g_home->dir().Path("prog"));
    g_env->Set("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "app_services_test";
    static char* argv[] = {name, nullptr};
    g_app = new QApplication(argc, argv);
    // PageCore reads its configuration once: from this program folder.
    char version[16] = {};
    PageCore_GetAppVersion(version, sizeof(version) - 1);
  }
  void TearDown() override {
    CLocalConfig::release();
    CLocalLog::release();
    PageCore_SetCloseStatus(true);
    delete g_app;
    delete g_env;
    delete g_home;
    delete g_collector;
  }
};

// Registration runs during static initialisation, ahead of RUN_ALL_TESTS; gtest owns and deletes
// the object.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppTestEnvironment);

}  // namespace

testsupport::LoopbackHttpServer& Collector() {
  return *g_collector;
}

const testsupport::TempHome& Home() {
  return *g_home;
}

std::string LogFolder() {
  return g_home->data_home() + "/APP/Logs";
}

std::string CacheFolder() {
  return g_home->data_home() + "/TestCache";
}

std::string ProgramFolder() {
  return g_home->dir().Path("prog");
}

size_t EventCount(const std::string& name) {
  size_t count = 0;
  for (const auto& request : g_collector->Requests()) {
    // The added ampersands let a first or last parameter match and force whole values:
    // "cm_name=open" becomes "&cm_name=open&", which a search for "op" misses.
    const std::string query = "&" + request.query + "&";
    if (query.find("&cm_name=" + name + "&") != std::string::npos)
      ++count;
  }
  return count;
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done())
      return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Catches a condition met during the last pump or sleep; with a timeout of 0 this is the sole
  // check.
  return done();
}

}  // namespace apptest
