/*
 * Registers a GoogleTest environment during static initialisation, so its SetUp runs before the
 * first test and its TearDown after the last. Both helper functions reach the shared state through
 * one pointer, so they may be called only between those two points.
 */
#include "ceflib/common/browser/tests/browser_host_env.h"

#include <gtest/gtest.h>

#include <memory>

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"
#include "tests/support/temp_dir.h"

namespace browserhost_test {
namespace {

struct State {
  testsupport::TempHome home;
  testsupport::ScopedEnv env;
  std::string program_dir;
};
State* g_state = nullptr;

class BrowserHostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must exist before WriteConfig(), which writes through g_state.
    g_state = new State;
    g_state->program_dir = g_state->home.dir().MakeDir("prog");
    g_state->env.Set("PLAT_PROGRAM_DIR", g_state->program_dir);
    WriteConfig();
    const std::string cloud =
        "{\"message\":\"ok\",\"data\":{\"settings\":{\"starttime_report\":{\"enable\":1}}}}";
    std::string path = ConfigCloud::CachePath();
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f) << path;
    fwrite(cloud.data(), 1, cloud.size(), f);
    fclose(f);
  }
  void TearDown() override {
    delete g_state;
    g_state = nullptr;
  }
};

// GoogleTest takes ownership of the environment and deletes it; the constant exists to make the
// registration run.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BrowserHostEnvironment);

}  // namespace

std::string ProgramDir() {
  return g_state->program_dir;
}

void WriteConfig(const std::string& members) {
  // The extra members follow the last base member directly, so a non-empty text must begin with a
  // comma.
  g_state->home.dir().WriteFile("prog/config.json",
                                "{\"app\":\"Tutorly_Vararor\",\"version\":\"3.3.0\","
                                "\"tls_insecure_host\":\"127.0.0.1\"" +
                                    members + "}");
  util::LoadConfig(true);
}

}  // namespace browserhost_test
