// The fixture the separate-mode tests share: a temporary HOME and program folder (with a
// debug config.json, extra members given by the test), the loopback engine's environment,
// the renderer thread, one fake page, and the process log in a file the test reads back.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/config.h"
#include "ceflib/common/logging.h"
#include "ceflib/common/sc_reporter.h"
#include "ceflib/common/util/files.h"
#include "pagehost/tests/fake_page_values.h"
#include "platform/velaengine/tests/engine_test_support.h"
#include "tests/support/temp_dir.h"

class LiveClassPageTest : public testing::Test {
 protected:
  explicit LiveClassPageTest(const std::string& config = R"({"debug": true})") : page_(1) {
    SCReporter::SetSuppressed(true);
    env_.Set("PLAT_PROGRAM_DIR", program_.path());
    program_.WriteFile("config.json", config);
    util::LoadConfig(true);
    InitLogging("live_class.log", "t/", "debug");
    log_path_ = util::GetLogDir() + "t/live_class.log";
    log_start_ = ReadAll(log_path_).size();
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log written since the test began.
  std::string Log() const { return ReadAll(log_path_).substr(log_start_); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  std::vector<std::string> Heard(int64_t id) { return HeardBy(page_, id); }

  velatest::EngineEnv engine_env_;
  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  ScopedRendererThread renderer_;
  FakeRendererPage page_;
  std::string log_path_;
  size_t log_start_ = 0;
};
