// The model store in a temporary folder: one version per model name, MD5-checked writes
// that keep the older version when they fail, zipped models, names and lookups.
#include <gtest/gtest.h>

#include "lookkit/model/exceptions.h"
#include "lookkit/runtime/value_hash.h"
#include "lookkit/storage/algorithm_model_cache.h"
#include "lookkit/storage/tests/store_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace lookhub::cache {
namespace {

using model::algorithm::ExtendedUrlModel;
using model::algorithm::FetchModelType;
using model::algorithm::ModelInfo;
using storetest::Listing;
using storetest::Md5;
using storetest::OpenFile;
using tessel::foundation::io::file::FileManager;
using testsupport::ReadFile;
using testsupport::TempDir;

FileManager& Files() {
  return FileManager::getInstance();
}

// Builds a model record with empty URL lists, as the tests hand over the bytes themselves. With
// withUrl false the record has no URL object, so md5 is lost with it. The 3 appears as "size3" in
// stored names whatever the real length: "inner" has five bytes and is still stored with size3.
std::shared_ptr<ModelInfo> Info(const std::string& name,
                                const std::string& version,
                                std::optional<std::string> md5,
                                bool withUrl = true) {
  auto url = withUrl ? std::make_shared<ExtendedUrlModel>(
                           std::make_shared<std::vector<std::string>>(), std::move(md5),
                           std::make_shared<std::vector<std::string>>())
                     : nullptr;
  return std::make_shared<ModelInfo>(name, "", version, url, 0, 3, 1);
}

// Passes the bytes through a real file, as a download would. When writeModel throws, the close is
// skipped and the stream is released with its shared pointer.
std::optional<std::string> Write(AlgorithmModelCache& cache,
                                 const TempDir& dir,
                                 FetchModelType::Entry type,
                                 ModelInfo& info,
                                 const std::string& bytes) {
  auto stream = OpenFile(dir.WriteFile("download.bin", bytes));
  std::optional<std::string> path = cache.writeModel(type, info, *stream);
  stream->close();
  return path;
}

TEST(ModelStore, ANewVersionReplacesTheOlderOnlyOnceStored) {
  TempDir dir;
  const std::string models = dir.Path("fx/algorithm");
  // The folder is given with a trailing slash, yet the stored path below must hold only one.
  AlgorithmModelCache cache(models + "/", 0, nullptr);
  auto v1 = Info("hand", "1.2", Md5("one"));
  const std::optional<std::string> first = Write(cache, dir, FetchModelType::ORIGIN, *v1, "one");
  // The dot of the version becomes "_", so "1.2" reads "1_2". The name also carries size and
  // digest, so another version gets another file.
  ASSERT_EQ(first, models + "/hand_v1_2_size3_md5" + Md5("one") + "_model");
  EXPECT_EQ(cache.getLocalModelInfoByName("hand")->get_filePath(), *first);

  // A mismatch keeps the stored version in use.
  auto bad = Info("hand", "1.3", Md5("two"));
  // The record promises the digest of "two" but the bytes differ, so the write throws before
  // version 1.2 is given up.
  EXPECT_THROW(Write(cache, dir, FetchModelType::ORIGIN, *bad, "not two"), exception::MD5Exception);
  EXPECT_EQ(cache.getLocalModelInfoByName("hand")->get_filePath(), *first);

  auto v2 = Info("hand", "1.3", Md5("two"));
  const std::optional<std::string> second = Write(cache, dir, FetchModelType::ORIGIN, *v2, "two");
  // The older file goes only after a successful write, which leaves one version for each name.
  EXPECT_FALSE(Files().exists(*first));
  EXPECT_EQ(ReadFile(*second), "two");
  EXPECT_EQ(cache.getLocalModelInfoByName("hand")->get_filePath(), *second);
  EXPECT_EQ(cache.getLocalModelInfoList().size(), 1u);
}

TEST(ModelStore, AModelWithoutDigestIsRefused) {
  TempDir dir;
  AlgorithmModelCache cache(dir.Path("m"), 0, nullptr);
  const std::string zip = dir.Path("model.zip");
  ASSERT_TRUE(WriteZip(zip, {{"hand.model", "m"}}));
  for (auto type : FetchModelType::values()) {
    // No URL object is made here, so there is no place a digest could come from.
    auto info = Info("hand", "1", std::nullopt, false);
    // The ZIP type gets a real archive, so its refusal comes from the lacking digest and not from
    // bytes that cannot be unpacked.
    EXPECT_THROW(Write(cache, dir, type, *info, type == FetchModelType::ZIP ? ReadFile(zip) : "m"),
                 exception::MD5Exception);
  }
  EXPECT_TRUE(cache.getLocalModelInfoList().empty());
}

TEST(ModelStore, AZippedModelMustHoldExactlyOneFile) {
  struct Case {
    const char* what;
    // Names ending in "/" are folders and do not count as files, so "d/" with one file in it is
    // accepted and "d/" alone is not.
    std::vector<ZipEntry> entries;
    bool stored;
  } cases[] = {
      {"one file", {{"hand.model", "inner"}}, true},
      {"one file in a folder", {{"d/", ""}, {"d/hand.model", "inner"}}, true},
      {"two files", {{"a.model", "inner"}, {"b.model", "inner"}}, false},
      {"no file", {{"d/", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string models = dir.Path("m");
    AlgorithmModelCache cache(models, 0, nullptr);
    const std::string zip = dir.Path("model.zip");
    ASSERT_TRUE(WriteZip(zip, c.entries));
    // The digest is that of the unpacked file, not of the archive around it.
    auto info = Info("hand", "1", Md5("inner"));
    const std::optional<std::string> path =
        Write(cache, dir, FetchModelType::ZIP, *info, ReadFile(zip));
    if (c.stored) {
      EXPECT_EQ(ReadFile(path.value_or("")), "inner");
      // The stored file is named from the model record; neither "hand.model" nor the folder "d"
      // survives from the archive. The journal is left out of the listing because it is always
      // there.
      EXPECT_EQ(Listing(models, "journal"),
                std::vector<std::string>{"hand_v1_size3_md5" + Md5("inner") + "_model"});
    } else {
      // A wrong number of files gives an empty path rather than an exception or nullopt, so
      // callers have to check the text too.
      EXPECT_EQ(path, "");
      EXPECT_EQ(Listing(models, "journal"), std::vector<std::string>{});
    }
  }
}

TEST(ModelStore, NamesAndLookups) {
  TempDir dir;
  AlgorithmModelCache cache(dir.Path("m"), 0, nullptr);
  // Both lookups must work on a store that has never been written to.
  EXPECT_TRUE(cache.getLocalModelInfoList().empty());
  EXPECT_EQ(cache.getLocalModelInfoByName("hand"), nullptr);

  auto dotted = Info("hand.pose", "1", Md5("a"));
  const std::string first = *Write(cache, dir, FetchModelType::ORIGIN, *dotted, "a");
  // "hand.pose" and "hand_pose" both map to "hand_pose", so the store takes them for one model and
  // the second write replaces the first.
  auto underscored = Info("hand_pose", "1", Md5("b"));
  Write(cache, dir, FetchModelType::ORIGIN, *underscored, "b");
  EXPECT_FALSE(Files().exists(first));
  auto capital = Info("Face", "2", Md5("c"));
  Write(cache, dir, FetchModelType::ORIGIN, *capital, "c");

  // Lookups map the asked name in the same way as writes do, so the name as the caller spells it
  // finds its file.
  EXPECT_EQ(ReadFile(cache.getLocalModelInfoByName("Face")->get_filePath()), "c");
  // Asking with the dot gives "b", the bytes written under the underscored name.
  EXPECT_EQ(ReadFile(cache.getLocalModelInfoByName("hand.pose")->get_filePath()), "b");
  const AlgorithmModelCache::ModelMap all = cache.getLocalModelInfoList();
  ASSERT_EQ(all.size(), 2u);
  // The list is keyed by mapped names, so "Face" is found as "_ace".
  EXPECT_EQ(all.count("hand_pose"), 1u);
  EXPECT_EQ(all.count("_ace"), 1u);
  for (const auto& [name, info] : all)
    EXPECT_FALSE(info->get_builtIn());
}

TEST(ModelStore, AnotherVersionStartsEmpty) {
  TempDir dir;
  // An absent version counts as 0; a given one is turned into a number by the string hash.
  EXPECT_EQ(AlgorithmModelCache::versionOf(std::nullopt), 0);
  EXPECT_EQ(AlgorithmModelCache::versionOf(std::string("2.1.0")),
            core::stringHash(std::string("2.1.0")));
  {
    // The inner scope ends this cache before the folder is opened again, so the next one has to
    // read its state from disk.
    AlgorithmModelCache cache(dir.Path("m"), AlgorithmModelCache::versionOf("2.1.0"), nullptr);
    auto info = Info("hand", "1", Md5("a"));
    Write(cache, dir, FetchModelType::ORIGIN, *info, "a");
  }
  // The same version number accepts the journal on disk and keeps its entry.
  AlgorithmModelCache same(dir.Path("m"), AlgorithmModelCache::versionOf("2.1.0"), nullptr);
  EXPECT_EQ(same.getLocalModelInfoList().size(), 1u);
  // Another number makes the store start over, so models of "2.1.0" are not offered to "2.2.0".
  AlgorithmModelCache other(dir.Path("m"), AlgorithmModelCache::versionOf("2.2.0"), nullptr);
  EXPECT_TRUE(other.getLocalModelInfoList().empty());
}

}  // namespace
}  // namespace lookhub::cache
