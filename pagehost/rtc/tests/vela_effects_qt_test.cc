// The effect platform and info stickers of the live class end to end: pcb_host (Xvfb) runs
// the real pagehost on tests/e2e/pages/rtc/effects.html against the loopback effect service,
// with the engine in pagehost and with it in the extension program on pagehost's own channel.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pagehost/tests/pcb_page_test.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/bin_path.h"
#include "tests/support/effect_service.h"

namespace {

// The function table's slots the hosts need that are not bound yet ("" when all are).
std::string UnboundSlots() {
  std::ifstream index(LK_SLOT_INDEX);
  std::string line, missing;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string slot, group, member, kind, bound;
    std::getline(fields, slot, '\t');
    std::getline(fields, group, '\t');
    std::getline(fields, member, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, bound, '\t');
    for (const char* needed : {"1392", "1523", "1564", "1565"}) {
      if (slot == needed && bound != "1")
        missing += (missing.empty() ? "" : ", ") + slot + " " + member;
    }
  }
  return missing;
}

class VelaEffectsQtTest : public PcbPageTest {
 protected:
  void SetUp() override {
    const std::string unbound = UnboundSlots();
    if (!unbound.empty())
      GTEST_SKIP() << "function table slots not bound yet: " << unbound;
    ASSERT_TRUE(service_.Start());
    for (const char* id : {"e1", "e2"}) {
      testsupport::EffectSpec spec;
      spec.id = id;
      service_.AddEffect(spec);
    }
    service_.SetPanel("p", std::string("1"), {"e1", "e2"});
    program_.WriteFile("config.json",
                       R"({"debug": true, "cache": "lessons", "tls_insecure_host": "127.0.0.1"})");
  }
  // Enables the separate process in the cloud settings of the test's HOME.
  void Separate() {
    const std::string extension = program_.Path("extension");
    ASSERT_EQ(symlink(testsupport::BinPath("extension").c_str(), extension.c_str()), 0);
    const std::string cache = home_.path() + "/.local/share/lessons";
    for (const std::string& folder :
         {home_.path() + "/.local", home_.path() + "/.local/share", cache})
      mkdir(folder.c_str(), 0700);
    std::ofstream(cache + "/cloud_settings.json")
        << R"({"message":"success","data":{"settings":{"separation_process":{"enable":1}}}})";
    // The extension program starts only under a crash reporter's pipe name.
    engine_env_.env().Set("CHROME_CRASHPAD_PIPE_NAME", crash_.path());
  }
  std::string Page() const { return "rtc/effects.html?host=" + service_.Host(); }

  velatest::EngineEnv engine_env_;
  testsupport::TempDir crash_;
  testsupport::EffectService service_;
};

TEST_F(VelaEffectsQtTest, InProcess) {
  EXPECT_EQ(RunPage(Page(), {"--timeout-s=90"}), 0) << Record();
  EXPECT_GE(service_.CountRequests("/files/e1.zip"), 1u);
}

TEST_F(VelaEffectsQtTest, OnPagehostsOwnChannel) {
  Separate();
  EXPECT_EQ(RunPage(Page(), {"--timeout-s=90"}), 0) << Record();
  EXPECT_GE(service_.CountRequests("/files/e1.zip"), 1u);
}

}  // namespace
