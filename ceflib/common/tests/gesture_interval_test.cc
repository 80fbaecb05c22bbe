#include "ceflib/common/gesture_interval.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ceflib/common/config.h"
#include "tests/support/file_open_counter.h"
#include "tests/support/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using Answer = util::GestureIntervalReader::ConfigAnswer;

// A program folder with the real configuration module behind a reader whose clock and cloud
// setting the test moves; the reader's tries of the file are counted.
class GestureIntervalTest : public ::testing::Test {
 protected:
  GestureIntervalTest() : reader_(MakeReader()) { env_.Set("PLAT_PROGRAM_DIR", program_.path()); }
  ~GestureIntervalTest() override {
    program_.WriteFile("config.json", "{}");
    util::LoadConfig(true);
  }
  // A reader on the test's clock and cloud setting that counts its tries of the file.
  std::unique_ptr<util::GestureIntervalReader> MakeReader() {
    return std::make_unique<util::GestureIntervalReader>(
        milliseconds(1000), [this] { return now_; },
        [this](bool may_read_file) {
          tries_ += may_read_file ? 1 : 0;
          return util::GestureIntervalReader::ReadConfig(may_read_file);
        },
        [this] { return cloud_; });
  }
  // Makes config.json (|text| null: none) and lets the configuration module forget it.
  void Config(const char* text) {
    if (text)
      program_.WriteFile("config.json", text);
    util::LoadConfig(true);
  }
  // |count| answers in a row, which must all be |expected|.
  void Ask(int count, int32_t expected) {
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(reader_->Get(), expected) << "answer " << i;
  }

  testsupport::TempHome home_;
  testsupport::TempDir program_;
  testsupport::ScopedEnv env_;
  std::chrono::steady_clock::time_point now_{};
  int32_t cloud_ = 300;
  int tries_ = 0;
  std::unique_ptr<util::GestureIntervalReader> reader_;
};

TEST_F(GestureIntervalTest, AnUnreadableFileIsTriedOncePerWindow) {
  const struct {
    const char* label;
    const char* text;  // null: no config.json
  } cases[] = {
      {"no file", nullptr},
      {"not JSON", R"({"gestureDetectTime":)"},
      {"not an object", R"([{"gestureDetectTime":450}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(program_.Path("config.json").c_str());
    Config(c.text);
    testsupport::FileOpenCounter opens(program_.Path("config.json"));
    ASSERT_EQ(opens.watching(), c.text != nullptr);
    std::unique_ptr<util::GestureIntervalReader> reader = MakeReader();
    tries_ = 0;
    const struct {
      milliseconds at;
      int tries;
    } steps[] = {{milliseconds(0), 1},
                 {milliseconds(999), 1},
                 {milliseconds(1000), 2},
                 {milliseconds(1999), 2},
                 {milliseconds(5000), 3}};
    for (const auto& step : steps) {
      SCOPED_TRACE(step.at.count());
      now_ = std::chrono::steady_clock::time_point(step.at);
      for (int i = 0; i < 100; ++i)
        ASSERT_EQ(reader->Get(), 300);
      EXPECT_EQ(tries_, step.tries);
      // Each try is one read of the file.
      if (c.text)
        EXPECT_EQ(opens.Opens(), step.tries);
    }
  }
}

TEST_F(GestureIntervalTest, AFileThatBecomesReadableIsSeenAfterTheWindow) {
  Config(R"({"gestureDetectTime":)");
  Ask(3, 300);
  program_.WriteFile("config.json", R"({"gestureDetectTime":450})");
  now_ += milliseconds(999);
  Ask(3, 300);
  now_ += milliseconds(1);
  Ask(3, 450);
  // Read now: the configuration module keeps its values and the file is not opened again.
  testsupport::FileOpenCounter opens(program_.Path("config.json"));
  now_ += milliseconds(5000);
  Ask(100, 450);
  EXPECT_EQ(opens.Opens(), 0);
}

TEST_F(GestureIntervalTest, AFileReadByAnotherReaderIsUsedAtOnce) {
  Config(R"({"gestureDetectTime":)");
  Ask(1, 300);
  Config(R"({"gestureDetectTime":0})");
  Ask(1, 0);
  EXPECT_EQ(tries_, 1);
  // Told to read again, a file without the key gives the cloud's value.
  Config("{}");
  Ask(1, 300);
}

TEST_F(GestureIntervalTest, TheCloudSettingIsAskedAtEveryAnswer) {
  const struct {
    const char* label;
    const char* text;
  } cases[] = {
      {"unreadable file, within its window", R"({"gestureDetectTime":)"},
      {"file without the key", R"({"debug":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Config(c.text);
    cloud_ = 300;
    Ask(2, 300);
    // Another cloud value is answered at once: the reader keeps none of its own.
    cloud_ = 800;
    Ask(2, 800);
    now_ += milliseconds(10);
    cloud_ = 0;
    Ask(1, 0);
  }
  // The file's own value wins over the cloud's.
  Config(R"({"gestureDetectTime":120})");
  now_ += milliseconds(5000);
  Ask(1, 120);
}

TEST_F(GestureIntervalTest, TheProcessReaderAnswersTheConfigurationElseTheCloud) {
  util::GestureIntervalReader reader;
  Config(R"({"gestureDetectTime":450})");
  EXPECT_EQ(reader.Get(), 450);
  Config("{}");
  EXPECT_EQ(reader.Get(), util::GestureIntervalReader::ReadCloud());
}

}  // namespace
