// Built-in resources under an asset root, names that leave it, and the inert model memory
// cache.
#include <string>

#include <gtest/gtest.h>

#include "lookkit/exec/built_in_resource_manager.h"
#include "lookkit/task/algorithm_model_info_memory_cache.h"
#include "tests/support/temp_dir.h"

namespace lookhub::algorithm {
namespace {

const char kConfig[] = "model/effect_local_config.json";

TEST(BuiltInResources, ReadsInsideTheAssetRootOnly) {
  testsupport::TempDir dir;
  // The two bytes C3 A9 are one non-ASCII letter in UTF-8, and reading must return them unchanged.
  dir.WriteFile("assets/model/effect_local_config.json", "{\"caf\xC3\xA9\":1}");
  dir.WriteFile("secret.txt", "outside");
  // The root is tried with and without a trailing slash. Both must give a model path with exactly
  // one slash between root and name.
  for (const std::string& root : {dir.Path("assets"), dir.Path("assets") + "/"}) {
    BuiltInResourceManager manager(nullptr, std::nullopt, root);
    EXPECT_EQ(manager.readFile(kConfig), "{\"caf\xC3\xA9\":1}") << root;
    EXPECT_TRUE(manager.exists(kConfig));
    EXPECT_EQ(manager.getBuiltInModelPath(kConfig), dir.Path("assets/") + kConfig);
  }
  BuiltInResourceManager manager(nullptr, std::nullopt, dir.Path("assets"));
  EXPECT_FALSE(manager.readFile("missing.json"));
  // secret.txt does exist beside the asset folder, so a refusal cannot come from a missing file.
  // "model/../../secret.txt" enters model, returns to assets and then leaves it. The absolute path
  // and the empty name must be refused as well.
  for (const std::string& name : {std::string("../secret.txt"), dir.Path("secret.txt"),
                                  std::string("model/../../secret.txt"), std::string("")}) {
    EXPECT_FALSE(manager.exists(name)) << name;
    EXPECT_FALSE(manager.readFile(name)) << name;
    EXPECT_EQ(manager.getBuiltInModelPath(name), "") << name;
  }
  // Without a root, the path getters return the name as given, while reading, existence checks and
  // listing find nothing.
  BuiltInResourceManager noRoot(nullptr, std::nullopt);
  EXPECT_FALSE(noRoot.readFile(kConfig));
  EXPECT_FALSE(noRoot.exists(kConfig));
  EXPECT_EQ(noRoot.getBuiltInModelPath("face.model"), "face.model");
  EXPECT_EQ(noRoot.getBuiltInPath("x"), "x");
  EXPECT_FALSE(noRoot.list("model"));
}

TEST(ModelMemoryCache, InertOnThisPlatformType) {
  auto& cache = AlgorithmModelInfoMemoryCache::getInstance();
  // A real list is passed in, yet the cache must still report itself as not built afterwards.
  cache.buildCache(std::make_shared<model::LoadedModelList>(), nullptr);
  cache.writeModelInfo(nullptr);
  EXPECT_FALSE(cache.hasBuiltCache());
  EXPECT_FALSE(cache.isModelReady(std::string("face")));
  auto local = model::LocalModelInfo::fromFile("face_v1_size2_md5ab_model");
  ModelInfoCache record(local, nullptr);
  // The copy is a separate object, so equality has to come from its contents. It lives until the
  // end of this statement, which covers the use of its raw pointer.
  EXPECT_TRUE(record.equals(record.copy(local, nullptr).get()));
  EXPECT_EQ(record.toString(),
            "ModelInfoCache(localModelInfo=LocalModelInfo{name=face,version=1,size=0}, "
            "serverModelInfo=null)");
}

}  // namespace
}  // namespace lookhub::algorithm
