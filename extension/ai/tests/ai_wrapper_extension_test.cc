// The AI extension: its methods' answers, and "OnProcessHand" from hand detection on local
// camera frames with the oracle models (a red-tinted square is a fist, gesture 11).
#include "extension/ai/ai_wrapper_extension.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ceflib/common/sc_reporter.h"
#include "orrery/tests/i420_frames.h"

namespace {

// Flattens each answer into one string, "ok <text>" or "error <code> <text>", so a test compares a
// single value. The text is cut by the given length and not by a NUL.
class RecordingCallback : public sdk::extension::IExtensionMethodCallback {
 public:
  void OnMethodError(int code, const char* message, int length) override {
    answers.push_back("error " + std::to_string(code) + " " + std::string(message, length));
  }
  void OnMethodSucceed(const char* message, int length) override {
    answers.push_back("ok " + std::string(message, length));
  }
  std::vector<std::string> answers;
};

// The mutex lets events arrive on a different thread from the one that reads them. Events returns
// a copy, which later notifications do not change.
class RecordingNotify : public sdk::extension::IExtensionEventNotify {
 public:
  void Notify(const char* name, int name_length, const char* data, int data_length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events.emplace_back(std::string(name, name_length), std::string(data, data_length));
  }
  std::vector<std::pair<std::string, std::string>> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events;
};

// Sends the expected JSON through the same styled writer as the answers, so spacing and line
// breaks agree and plain string comparison works.
std::string Styled(const char* json) {
  Json::Value value;
  Json::Reader().parse(json, value);
  return value.toStyledString();
}

// notify_ is declared before ai_ and so outlives it, which matters because ai_ keeps a raw pointer
// to it.
class AIWrapperExtensionTest : public testing::Test {
 protected:
  AIWrapperExtensionTest() {
    SCReporter::SetSuppressed(true);
    ai_.SetHost(nullptr, &notify_);
  }
  // The callback lives on this function's stack, so a method has to answer before CallMethod
  // returns. "none" stands for no answer, and more than one fails the test.
  std::string Call(const std::string& method, const std::string& args) {
    RecordingCallback callback;
    ai_.CallMethod(method.c_str(), static_cast<int>(method.size()), args.c_str(),
                   static_cast<int>(args.size()), &callback);
    EXPECT_LE(callback.answers.size(), 1u);
    return callback.answers.empty() ? "none" : callback.answers[0];
  }
  // A 320 x 240 camera frame with one square of |colour| (size 0: none).
  static std::vector<uint8_t> Square(int size, glint::testing::Rgb colour) {
    // Centres the square: size 72 starts at 160 - 36 = 124 across and 120 - 36 = 84 down.
    return orrery::testing::SquareFrame(320, 240, 160 - size / 2, 120 - size / 2, size, colour);
  }
  // The frame only points into |i420|, which must outlive it and keep its size. The Y plane takes
  // 320 * 240 = 76800 bytes and the next plane 160 * 120 = 19200, so the last begins at 96000,
  // which is 76800 * 5 / 4.
  static velartc::VideoFrame Frame(std::vector<uint8_t>* i420) {
    uint8_t* y = i420->data();
    return velartc::VideoFrame{0, 320, 240, 320, 160, 160, y, y + 320 * 240, y + 320 * 240 * 5 / 4,
                               0, 0};
  }

  RecordingNotify notify_;
  AIWrapperExtension ai_;
};

// Covers wrong argument types, methods that ignore their arguments, the two that give no answer,
// and an unknown name, which gives error 1 with an empty text. Hand destroy is also called without
// an earlier init and still succeeds.
TEST_F(AIWrapperExtensionTest, MethodAnswers) {
  const struct {
    const char* method;
    const char* args;
    std::string answer;
  } cases[] = {
      {"orrery_effect_setIntensity", R"({"intensityType": 2.5, "fIntensity": 0.5})",
       std::string("error 2 ") + R"({"intensityType": 2.5, "fIntensity": 0.5})"},
      {"orrery_effect_setIntensity", R"({"intensityType": 2, "fIntensity": 0.5})",
       "ok " + Styled(R"({"ret": 0})")},
      {"orrery_effect_destroy", "not json", "ok " + Styled(R"({"ret": 0})")},
      {"orrery_hand_init", R"({"modelDir": 5})", std::string("error 2 ") + R"({"modelDir": 5})"},
      {"orrery_effect_is_inited", "{}", "ok " + Styled(R"({"ret": false})")},
      {"orrery_effect_is_enable", "x", "ok " + Styled(R"({"ret": false})")},
      {"orrery_effect_enable", R"({"enable": 1})", std::string("error 2 ") + R"({"enable": 1})"},
      {"orrery_effect_openBeauty", R"({"effectDir": "/e"})", "ok " + Styled(R"({"ret": 0})")},
      {"orrery_effect_process", "{}", "none"},
      {"orrery_hand_detect", "{}", "none"},
      {"orrery_hand_destroy", "{}", "ok "},
      {"orrery_unknown", "{}", "error 1 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Call(c.method, c.args), c.answer) << c.method;
  EXPECT_EQ(ai_.method_count(), 13u);
}

// Needs GLINT_MODEL_DIR to name the model directory; without it the test fails and is not skipped.
TEST_F(AIWrapperExtensionTest, FistFramesBecomeHandEventsBetweenInitAndDestroy) {
  const char* models = std::getenv("GLINT_MODEL_DIR");
  ASSERT_NE(models, nullptr);
  std::vector<uint8_t> fist = Square(72, glint::testing::kFistRed);
  velartc::VideoFrame frame = Frame(&fist);
  // Before init: no event.
  ai_.DetectHand(&frame);
  EXPECT_TRUE(notify_.Events().empty());
  Json::Value args(Json::objectValue);
  args["modelDir"] = models;
  EXPECT_EQ(Call("orrery_hand_init", args.toStyledString()), "ok " + Styled(R"({"ret": 0})"));
  EXPECT_TRUE(ai_.hand_ready());
  // Results come from the library's worker one call late: feed frames until a fist shows.
  Json::Value hand;
  const auto start = std::chrono::steady_clock::now();
  // Gives the worker up to 60 seconds, with a 20 ms pause between frames. Only the newest event is
  // examined, and one showing another gesture just keeps the loop going.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    ai_.DetectHand(&frame);
    const auto events = notify_.Events();
    if (!events.empty()) {
      EXPECT_EQ(events.back().first, "OnProcessHand");
      Json::Value root;
      ASSERT_TRUE(Json::Reader().parse(events.back().second, root));
      EXPECT_EQ(root["data"]["hand_count"].asInt(), 1);
      EXPECT_EQ(root["data"]["video_height"].asInt(), 240);
      hand = root["data"]["OrreryHandInfo_array"][0];
      if (hand["action"].asInt() == 11)
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If time ran out with no event, |hand| is still null and its action reads as 0, so the test
  // stops here and prints what was last seen.
  ASSERT_EQ(hand["action"].asInt(), 11) << hand.toStyledString();
  EXPECT_EQ(hand["key_points"].size(), 22u);
  EXPECT_EQ(hand["key_points_extension"].size(), 2u);
  EXPECT_EQ(hand["segment"].asInt(), -1);
  // The square's left edge is at 124, so 108 to 140 is accepted.
  EXPECT_NEAR(hand["rect"]["left"].asInt(), 124, 16);
  // After destroy the events stop at the next frame.
  EXPECT_EQ(Call("orrery_hand_destroy", "{}"), "ok ");
  // Compares counts, since events from the loop are still recorded. DetectHand returns at the
  // cleared flag, so there is nothing to wait for.
  const size_t before = notify_.Events().size();
  ai_.DetectHand(&frame);
  EXPECT_EQ(notify_.Events().size(), before);
}

}  // namespace
