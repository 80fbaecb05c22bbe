// The engine's effect interface: kept settings, the effect handles, the resource
// finder's release, and the info stickers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/velaengine/tests/engine_test_support.h"
#include "velartc/vela_engine.h"
#include "velartc/vela_loopback.h"

namespace {

// Counts the CountRelease calls made in this process. It outlives each test, so a test that reads
// it has to zero it first.
int finderReleases = 0;
void* releasedHandle = nullptr;

// Answers every lookup with null. The finder test looks at when the releaser runs, so it needs no
// more than a finder of the right signature.
char* FindNothing(void*, const char*, const char*) {
  return nullptr;
}

// A plain function, as setResourceFinder is given function pointers and these cannot carry
// captured state; what it sees goes into the two globals above.
void CountRelease(void* handle) {
  finderReleases++;
  releasedHandle = handle;
}

class EffectTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use engine_ and effect_
  // without checking them again.
  void SetUp() override {
    engine_ = CreateVelaRtcEngine("app", &recorder_);
    ASSERT_NE(engine_, nullptr);
    effect_ = engine_->getVelaEffect();
    ASSERT_NE(effect_, nullptr);
    folder_ = dir_.MakeDir("sticker");
  }
  // engine_ is null when creation failed, and also when a test has destroyed the engine itself.
  void TearDown() override {
    if (engine_)
      DestroyVelaRtcEngine(engine_);
  }
  std::string CallLog() { return velatest::CallLogOf(engine_); }

  // Members are destroyed after TearDown and in reverse order, so recorder_ outlives the engine
  // that calls it and env_ goes last.
  velatest::EngineEnv env_;
  velatest::Recorder recorder_;
  testsupport::TempDir dir_;
  std::string folder_;
  velartc::IVelaRtcEngine* engine_ = nullptr;
  velartc::IVelaEffect* effect_ = nullptr;
};

TEST_F(EffectTest, SettingsAreKeptAndLoggedAndBadArgumentsRefused) {
  EXPECT_EQ(engine_->getVelaEffect(), effect_);
  const char* nodes[] = {"beauty", "filter"};
  const char* withNull[] = {"beauty", nullptr};
  // The op text is what the call log must hold, which ties the row to its log entry; result is
  // checked twice, as the return value and in the log.
  struct Case {
    const char* op;
    int result;
    std::function<int()> call;
  } cases[] = {
      {"effectEngineCall", 0, [&] { return effect_->effectEngineCall(1, 2); }},
      {"enableEffect", 0, [&] { return effect_->enableEffect(true); }},
      {"setInitModulePath", 0, [&] { return effect_->setInitModulePath("/models"); }},
      {"setInitModulePath", -2, [&] { return effect_->setInitModulePath(nullptr); }},
      {"setEffectNodes", 0, [&] { return effect_->setEffectNodes(nodes, 2); }},
      {"setEffectNodes", -2, [&] { return effect_->setEffectNodes(nodes, -1); }},
      {"addEffectNodes", -2, [&] { return effect_->addEffectNodes(nullptr, 1); }},
      {"addEffectNodes", -2, [&] { return effect_->addEffectNodes(withNull, 2); }},
      {"addEffectNodes", 0, [&] { return effect_->addEffectNodes(nodes, 1); }},
      {"removeEffectNodes", 0, [&] { return effect_->removeEffectNodes(nodes, 1); }},
      {"removeEffectNodes", 0, [&] { return effect_->removeEffectNodes(nullptr, 0); }},
      {"updateNode", 0, [&] { return effect_->updateNode("beauty", "smooth", 0.5f); }},
      {"updateNode", -2, [&] { return effect_->updateNode("beauty", nullptr, 0.5f); }},
      {"setColorFilter", 0, [&] { return effect_->setColorFilter("/filters/warm"); }},
      {"setColorFilter", -2, [&] { return effect_->setColorFilter(nullptr); }},
      {"setColorFilterIntensity", 0, [&] { return effect_->setColorFilterIntensity(0.8f); }},
      {"setCustomBackground", 0, [&] { return effect_->setCustomBackground("a", "b"); }},
      {"setCustomBackground", -2, [&] { return effect_->setCustomBackground(nullptr, "b"); }},
      {"startHandDetect", 0, [&] { return effect_->startHandDetect(1, 100); }},
      {"stopHandDetect", 0, [&] { return effect_->stopHandDetect(); }},
  };
  // All calls run before the log is read, so one copy of the log serves every row.
  for (const Case& c : cases)
    EXPECT_EQ(c.call(), c.result) << c.op;
  const std::string log = CallLog();
  for (const Case& c : cases) {
    const std::string entry =
        std::string("\"op\":\"") + c.op + "\",\"result\":" + std::to_string(c.result);
    // Refused calls must be logged too: the null path has to leave
    // "op":"setInitModulePath","result":-2 beside the entry with result 0.
    EXPECT_NE(log.find(entry), std::string::npos) << entry;
  }
  // Comes from setEffectNodes(nodes, 2): the log writes the names out as an array, followed by the
  // count as given.
  EXPECT_NE(log.find("[[\"beauty\",\"filter\"],2]"), std::string::npos) << log;
}

TEST_F(EffectTest, PeekerNamesOneModelPerRequirementAndItsReleaserFreesThem) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(effect_->getEffectHandles(&first, &second), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(effect_->getEffectHandles(nullptr, &second), -2);
  // getEffectHandles hands out untyped pointers that are really functions, so each must be cast
  // back to its own type before the call; the first is the peeker, the second the releaser.
  auto peek = reinterpret_cast<velartc::EffectRequirementsPeeker>(first);
  auto release = reinterpret_cast<velartc::EffectPeekResultReleaser>(second);

  std::string a = "a";
  std::string b = "b";
  const char* requirements[] = {a.c_str(), b.c_str()};
  char** names = nullptr;
  int count = -1;
  ASSERT_EQ(peek(requirements, 2, &names, &count), 0);
  ASSERT_EQ(count, 2);
  ASSERT_NE(names, nullptr);
  a = "x";  // the answers are copies: the requirements may go after the call
  b = "y";
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[1], "b");
  release(names, count);  // ASan: nothing left over, nothing freed twice

  // No requirements is a success with a null list and a zero count, and the releaser has to accept
  // that pair.
  ASSERT_EQ(peek(requirements, 0, &names, &count), 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(count, 0);
  release(names, count);
  // A null list with a count above zero, a negative count and a missing output are each refused.
  EXPECT_EQ(peek(nullptr, 1, &names, &count), -2);
  EXPECT_EQ(peek(requirements, -1, &names, &count), -2);
  EXPECT_EQ(peek(requirements, 1, nullptr, &count), -2);
}

TEST_F(EffectTest, FinderReleaserRunsOnceWhenReplacedAndOnceAtDestroy) {
  finderReleases = 0;
  // Setting the first finder replaces nothing that carries a releaser, so the count stays 0.
  ASSERT_EQ(effect_->setResourceFinder(&FindNothing, &CountRelease), 0);
  EXPECT_EQ(finderReleases, 0);
  ASSERT_EQ(effect_->setResourceFinder(&FindNothing, &CountRelease), 0);
  EXPECT_EQ(finderReleases, 1);  // the replaced one
  // Destroyed here instead of in TearDown so that the count can be read afterwards; clearing
  // engine_ keeps TearDown from destroying it again.
  DestroyVelaRtcEngine(engine_);
  engine_ = nullptr;
  // One release for the replaced finder and one for the finder still set: 1 + 1 = 2.
  EXPECT_EQ(finderReleases, 2);
  EXPECT_NE(releasedHandle, nullptr);
}

TEST_F(EffectTest, StickersAreNumberedPerEngineAndKeepWhatWasSet) {
  EXPECT_EQ(effect_->infoStickerAdd(folder_.c_str()), 1);
  EXPECT_EQ(effect_->infoStickerAdd(folder_.c_str()), 2);
  // Empty, null, missing and plain-file paths all answer -1 and use up no number: after these four
  // refusals the next good add, further down, gets 3.
  EXPECT_EQ(effect_->infoStickerAdd(""), -1);
  EXPECT_EQ(effect_->infoStickerAdd(nullptr), -1);
  EXPECT_EQ(effect_->infoStickerAdd(dir_.Path("missing").c_str()), -1);
  const std::string file = dir_.WriteFile("file", "x");
  EXPECT_EQ(effect_->infoStickerAdd(file.c_str()), -1);

  // A new sticker: centred, unscaled, z 0, unrotated, its box 0.2 x 0.2.
  float x = 0, y = 0, sx = 0, sy = 0, angle = 1, l = 0, t = 0, r = 0, b = 0;
  // Starts away from the expected 0, as angle does, so a getter that answers 0 without writing its
  // output fails the test.
  int32_t z = 7;
  ASSERT_EQ(effect_->infoStickerGetPosition(1, &x, &y), 0);
  EXPECT_FLOAT_EQ(x, 0.5f);
  EXPECT_FLOAT_EQ(y, 0.5f);
  ASSERT_EQ(effect_->infoStickerGetScale(1, &sx, &sy), 0);
  EXPECT_FLOAT_EQ(sx, 1.f);
  EXPECT_FLOAT_EQ(sy, 1.f);
  ASSERT_EQ(effect_->infoStickerGetZOrder(1, &z), 0);
  EXPECT_EQ(z, 0);
  ASSERT_EQ(effect_->infoStickerGetRotation(1, &angle), 0);
  EXPECT_FLOAT_EQ(angle, 0.f);
  // Half of 0.2 on each side of the centre: 0.5 - 0.1 = 0.4 on the left and 0.5 + 0.1 = 0.6 at the
  // bottom.
  ASSERT_EQ(effect_->infoStickerGetBoundingBox(1, &l, &t, &r, &b), 0);
  EXPECT_FLOAT_EQ(l, 0.4f);
  EXPECT_FLOAT_EQ(b, 0.6f);

  // Each setter, then its getter.
  ASSERT_EQ(effect_->infoStickerSetPosition(2, 0.25f, 0.75f), 0);
  ASSERT_EQ(effect_->infoStickerSetScale(2, 2.f, 2.f), 0);
  ASSERT_EQ(effect_->infoStickerSetZOrder(2, 3), 0);
  ASSERT_EQ(effect_->infoStickerSetRotation(2, 45.f), 0);
  ASSERT_EQ(effect_->infoStickerSetVisible(2, false), 0);
  ASSERT_EQ(effect_->infoStickerGetPosition(2, &x, &y), 0);
  EXPECT_FLOAT_EQ(x, 0.25f);
  EXPECT_FLOAT_EQ(y, 0.75f);
  ASSERT_EQ(effect_->infoStickerGetScale(2, &sx, &sy), 0);
  EXPECT_FLOAT_EQ(sx, 2.f);
  EXPECT_FLOAT_EQ(sy, 2.f);
  ASSERT_EQ(effect_->infoStickerGetZOrder(2, &z), 0);
  EXPECT_EQ(z, 3);
  ASSERT_EQ(effect_->infoStickerGetRotation(2, &angle), 0);
  EXPECT_FLOAT_EQ(angle, 45.f);
  // Scale 2 makes the half side 0.1 * 2 = 0.2, so around (0.25, 0.75) the box runs from 0.05 to
  // 0.45 and from 0.55 to 0.95. The 45 degree rotation and the hidden state do not change it.
  ASSERT_EQ(effect_->infoStickerGetBoundingBox(2, &l, &t, &r, &b), 0);
  EXPECT_NEAR(l, 0.05f, 1e-6);
  EXPECT_NEAR(t, 0.55f, 1e-6);
  EXPECT_NEAR(r, 0.45f, 1e-6);
  EXPECT_NEAR(b, 0.95f, 1e-6);
  EXPECT_EQ(effect_->infoStickerGetBoundingBox(2, nullptr, &t, &r, &b), -2);

  // An unknown handle, and removal.
  EXPECT_EQ(effect_->infoStickerSetPosition(99, 0.f, 0.f), -2);
  EXPECT_EQ(effect_->infoStickerGetScale(99, &sx, &sy), -2);
  EXPECT_EQ(effect_->infoStickerSetVisible(-1, true), -2);
  EXPECT_EQ(effect_->infoStickerRemove(1), 0);
  EXPECT_EQ(effect_->infoStickerRemove(1), -2);
  EXPECT_EQ(effect_->infoStickerGetPosition(1, &x, &y), -2);
  EXPECT_EQ(effect_->infoStickerAdd(folder_.c_str()), 3);  // numbers are not reused

  // Another engine numbers its own from 1.
  velatest::Recorder other;
  velartc::IVelaRtcEngine* second = CreateVelaRtcEngine("app", &other);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getVelaEffect()->infoStickerAdd(folder_.c_str()), 1);
  // Handle 2 is live in the first engine but was never given out by this one.
  EXPECT_EQ(second->getVelaEffect()->infoStickerGetZOrder(2, &z), -2);
  // Must come before other leaves scope, since the engine holds it as its handler; TearDown ends
  // only engine_.
  DestroyVelaRtcEngine(second);
}

}  // namespace
