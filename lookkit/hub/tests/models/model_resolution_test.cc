// Model resolution for the host's effect engine: the answers of resource_finder (stored
// file, built-in file, MD5 mismatch, missing, refused names, before initialisation, running
// out of memory), the engine handle and the releasers, and the adapter over the host's
// requirements peeker.
#include <cstdlib>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/models/model_fixture.h"
#include "lookkit/storage/tests/store_fixtures.h"
#include "lookkit/task/algorithm/resource_finder.h"
#include "lookkit/task/algorithm/use_algorithm_cache.h"

namespace lookhub::models {
namespace {

using algorithm::AlgorithmResourceManager;

// resource_finder's answer as a string; the text is given back through its releaser.
std::string Find(void* handle, const char* folder, const char* name) {
  char* answer = algorithm::resource_finder(handle, folder, name);
  std::string text = answer ? answer : "(null)";
  algorithm::resource_pointer_releaser(answer);
  return text;
}

// What the test peekers saw and stored.
struct PeekerLog {
  std::vector<std::string> requirements;
  char** stored = nullptr;
  int32_t storedCount = 0;
  char** released = nullptr;
  int32_t releasedCount = -1;
};
PeekerLog gPeeker;

int32_t NoNamesPeeker(const char** requirements, int32_t count, char***, int32_t*) {
  for (int32_t i = 0; i < count; ++i)
    gPeeker.requirements.push_back(requirements[i]);
  return 0;
}

int32_t ThreeNamesPeeker(const char**, int32_t, char*** names, int32_t* count) {
  static char a[] = "face";
  static char b[] = "hand";
  static char* list[] = {a, nullptr, b};
  *names = list;
  *count = 3;
  gPeeker.stored = list;
  gPeeker.storedCount = 3;
  return 0;
}

void RecordingReleaser(char** names, int32_t count) {
  gPeeker.released = names;
  gPeeker.releasedCount = count;
}

class ModelResolution : public ModelTest {
 protected:
  std::string faceBytes_ = ModelBytes("face");
};

TEST_F(ModelResolution, ResourceFinderAnswers) {
  EXPECT_FALSE(AlgorithmResourceManager::getInstance().hasInitialized());
  EXPECT_EQ(Find(nullptr, "dir", "face"), "asset://not_initialized");

  Decide({{"faceReq", {Served("face", "2.0", 3, faceBytes_)}}});
  ASSERT_EQ(RunModelTask({"face"}), "");
  const std::string stored = store_->getLocalModelInfoByName("face")->get_filePath();
  AddBuiltIn("hand_v1.0.model");
  AddBuiltIn("face_v9.0.model");
  Initialize();
  EXPECT_TRUE(AlgorithmResourceManager::getInstance().hasInitialized());

  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"face", "file://" + stored},
      {"models/face_v2.0_size3.model", "file://" + stored},
      {"face_v9.0.model", "file://" + stored},
      {"hand_v1.0.model", "file://" + assetRoot_ + "/hand_v1.0.model"},
      {"ghost", "asset://not_found"},
      {"../face", "asset://not_found"},
      {"/etc/face", "asset://not_found"},
      {"../hand_v1.0.model", "asset://not_found"},
      {nullptr, "asset://not_found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    EXPECT_EQ(Find(nullptr, "dir", c.name), c.expected);
  }
}

// Running out of memory during a lookup is not answered as a missing model: it leaves the
// call (through the function table, the slot's guard then ends the process).
TEST_F(ModelResolution, RunningOutOfMemoryIsNotAnsweredAsNotFound) {
  Initialize();
  storetest::ScopedLog log;
  log->RunOutOfMemoryOn("findResourceUri() called");
  EXPECT_THROW(algorithm::resource_finder(nullptr, nullptr, "face"), std::bad_alloc);
}

TEST_F(ModelResolution, StoredModelWithAnotherMd5IsAnMd5Error) {
  Decide({{"faceReq", {Served("face", "2.0", 3, faceBytes_)}}});
  ASSERT_EQ(RunModelTask({"face"}), "");
  Initialize();
  const std::string md5 = testsupport::Md5Hex(faceBytes_);
  const std::string other(32, 'a');
  Decide({{"faceReq", {{"face", "2.0", 3, other, {"u"}, {}}}}});
  EXPECT_EQ(Find(nullptr, nullptr, "face"), "asset://md5_error");
  ASSERT_FALSE(events_->events().empty());
  EXPECT_EQ(events_->events().back(),
            "notfound model not found neither in asset nor disk face md5 = " + md5 +
                " expectedMd5 = " + other);
  auto finder = algorithm::algorithmResourceFinder().get();
  EXPECT_FALSE(finder->isResourceAvailable("face"));
  EXPECT_FALSE(finder->isResourceAvailable("ghost"));

  // Without a server list nothing is checked.
  ModelConfigArbiter::sDecidedConfig().clear();
  testsupport::Reply missing;
  missing.status = 404;
  service_.SetReply(kListPath, missing);
  EXPECT_EQ(Find(nullptr, nullptr, "face"),
            "file://" + store_->getLocalModelInfoByName("face")->get_filePath());
}

TEST_F(ModelResolution, EngineHandleAndReleasers) {
  Initialize();
  auto finder = algorithm::algorithmResourceFinder().get();
  int engine = 0;
  Find(&engine, nullptr, "ghost");
  EXPECT_EQ(finder->getEffectHandle(), static_cast<int64_t>(reinterpret_cast<intptr_t>(&engine)));
  algorithm::resource_finder_releaser(&engine);
  EXPECT_EQ(finder->getEffectHandle(), 0);
  algorithm::resource_pointer_releaser(nullptr);

  auto& useCache = algorithm::UseAlgorithmCache::getInstance();
  EXPECT_FALSE(useCache.get_useCache()->get());
  useCache.get_useCache()->set(true);
  EXPECT_TRUE(useCache.get_useCache()->get());
  useCache.get_useCache()->set(false);
}

TEST_F(ModelResolution, PeekerAdapterRows) {
  using Names = std::shared_ptr<std::vector<std::string>>;
  auto requirements =
      std::make_shared<std::vector<std::string>>(std::vector<std::string>{"faceReq", "handReq"});

  gPeeker = PeekerLog();
  auto none = AlgorithmResourceManager::adaptPeeker(&NoNamesPeeker, &RecordingReleaser);
  EXPECT_EQ(none(nullptr), nullptr);
  EXPECT_TRUE(gPeeker.requirements.empty());
  Names empty = none(requirements);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(gPeeker.requirements, *requirements);
  EXPECT_EQ(gPeeker.releasedCount, -1);

  gPeeker = PeekerLog();
  Names three =
      AlgorithmResourceManager::adaptPeeker(&ThreeNamesPeeker, &RecordingReleaser)(requirements);
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, (std::vector<std::string>{"face", "", "hand"}));
  EXPECT_EQ(gPeeker.released, gPeeker.stored);
  EXPECT_EQ(gPeeker.releasedCount, 3);

  // Installed by initialize, the adapter is what the requirement mapper asks. A decided list
  // first, so initialize starts no model-list fetch in the background that would outlive the
  // test (and its folder, or the process).
  Decide({});
  Initialize();
  Names mapped =
      algorithm::RequirementResourceMapper::getInstance().peekResourcesNeededByRequirements(
          requirements);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(*mapped, (std::vector<std::string>{"face", "hand"}));
}

}  // namespace
}  // namespace lookhub::models
