// The key-value cache and the cache registry over real folders.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "lookkit/foundation/encryption/md5.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/storage/disk_lru_cache_impl.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "tests/support/temp_dir.h"

namespace {

using lookhub::cache::DiskLruCacheImpl;
using lookhub::cache::EffectCacheManager;
using lookhub::exception::CurrentEditingException;
using lookhub::exception::MD5Exception;
using tessel::foundation::encryption::MD5;
using tessel::foundation::io::file::FileInputStream;
using tessel::foundation::io::file::FileManager;
using testsupport::ReadFile;
using testsupport::TempDir;

FileManager& Files() {
  return FileManager::getInstance();
}

// The source file lies beside the cache folder "fx", not inside it, so it never counts as an entry
// of the cache under test.
std::shared_ptr<FileInputStream> StreamOf(const TempDir& dir, const std::string& content) {
  return Files().openFileInputStream(dir.WriteFile("source.bin", content));
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold.
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(KeyValueCache, MapsKeysCapitalsIncluded) {
  TempDir dir;
  DiskLruCacheImpl cache(dir.Path("fx"), 0, 1, 1 << 20);
  EXPECT_EQ(cache.save("Panel.A", "list"), 4);
  // The capitals and the dot each become "_", so "Panel.A" is kept in the file "_anel__".
  EXPECT_EQ(ReadFile(dir.Path("fx/_anel__")), "list");
  EXPECT_TRUE(cache.has("Panel.A"));
  // Capitals are replaced, not folded to lower case: "panel.a" maps to "panel_a", which is another
  // key than "_anel__".
  EXPECT_FALSE(cache.has("panel.a"));
  EXPECT_EQ(cache.queryToValue("Panel.A"), "list");
  // An empty value is stored and read back as empty text, not as none.
  EXPECT_EQ(cache.save("empty", ""), 0);
  EXPECT_EQ(cache.queryToValue("empty"), "");
  // A key that was never saved gives no value at all, so callers can tell it from a stored empty
  // text.
  EXPECT_EQ(cache.queryToValue("missing"), std::nullopt);
}

TEST(KeyValueCache, StartsOverWhenTheFolderIsDeletedByHand) {
  TempDir dir;
  const std::string folder = dir.Path("fx");
  DiskLruCacheImpl cache(folder, 0, 1, 1 << 20);
  ASSERT_GT(cache.save("a", "1"), 0);
  // The folder goes away behind the cache's back, while the cache object still knows "a" from the
  // save above.
  ASSERT_TRUE(Files().remove(folder));
  EXPECT_FALSE(cache.has("a"));
  // The lookup just above is the only cache call since the removal, so it must already have made a
  // new journal, before any save.
  EXPECT_TRUE(Files().exists(folder + "/journal"));
  EXPECT_EQ(cache.save("b", "22"), 2);
  EXPECT_EQ(cache.queryToValue("b"), "22");
}

TEST(KeyValueCache, SaveWhileAnotherWriterHoldsTheKeyWritesNothing) {
  TempDir dir;
  DiskLruCacheImpl cache(dir.Path("fx"), 0, 1, 1 << 20);
  // The editor stays in scope to the end of the test, so "k" is held during both attempts below.
  auto editor = cache.get_diskLruCache()->edit(std::string("k"));
  ASSERT_TRUE(editor);
  // The same refusal shows in two ways: save answers 0 bytes, while writeInputStreamToDisk throws.
  EXPECT_EQ(cache.save("k", "v"), 0);
  auto source = StreamOf(dir, "bytes");
  // Digest and length both fit the bytes, so the exception can come only from the held key.
  EXPECT_THROW(cache.writeInputStreamToDisk("k", *source, MD5::hexOf("bytes"), 5, nullptr),
               CurrentEditingException);
}

TEST(KeyValueCache, WritesOnlyWhenTheLowerCaseDigestMatches) {
  const std::string bytes = "effect archive bytes";
  const std::string md5 = MD5::hexOf(bytes);
  struct Case {
    const char* name;
    // The digest handed to the write; nullopt stands for a caller that has none.
    std::optional<std::string> expected;
    // Whether the key holds "old" beforehand, which shows that a refused write keeps the former
    // value.
    bool hadValue;
    bool written;
  };
  const Case cases[] = {
      {"lower case matches", md5, false, true},
      {"upper case never matches, new key", Upper(md5), false, false},
      {"upper case never matches, old value kept", Upper(md5), true, false},
      {"no digest never matches", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DiskLruCacheImpl cache(dir.Path("fx"), 0, 1, 1 << 20);
    if (c.hadValue) {
      ASSERT_EQ(cache.save("fx_1", "old"), 3);
    }
    auto source = StreamOf(dir, bytes);
    // -1 is no valid percentage, so the 100 expected below proves that the callback ran.
    int32_t lastPercent = -1;
    auto progress = [&](int32_t percent, int64_t) { lastPercent = percent; };
    if (c.written) {
      // The total passed in is the real length of the source, so the last report has to reach 100
      // percent.
      auto [path, ok] = cache.writeInputStreamToDisk("fx_1", *source, c.expected,
                                                     static_cast<int64_t>(bytes.size()), progress);
      EXPECT_TRUE(ok);
      EXPECT_EQ(path, dir.Path("fx/fx_1"));
      EXPECT_EQ(lastPercent, 100);
      EXPECT_EQ(cache.queryToValue("fx_1"), bytes);
    } else {
      // The bytes are the same as in the accepted case; only the expected digest differs. Even the
      // right digest in capitals is refused, because the comparison is exact.
      EXPECT_THROW(cache.writeInputStreamToDisk("fx_1", *source, c.expected,
                                                static_cast<int64_t>(bytes.size()), progress),
                   MD5Exception);
      // A refused write must leave the key as it was: "old" where a value existed, none for a new
      // key.
      EXPECT_EQ(cache.queryToValue("fx_1"),
                c.hadValue ? std::optional<std::string>("old") : std::nullopt);
      // The temporary file of the refused write must not stay behind either.
      EXPECT_FALSE(Files().exists(dir.Path("fx/fx_1.tmp")));
    }
  }
}

TEST(KeyValueCache, RemovesKeysMatchingAPatternWhole) {
  struct Case {
    const char* name;
    std::optional<std::string> pattern;
    // The keys expected to remain, in the order they were saved, since the vectors are compared
    // element by element.
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"pattern around panel", std::string("(.*)panel(.*)"), {"pane"}},
      {"partial match removes nothing", std::string("panel"), {"panel_a", "x_panel", "pane"}},
      {"no pattern", std::nullopt, {"panel_a", "x_panel", "pane"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DiskLruCacheImpl cache(dir.Path("fx"), 0, 1, 1 << 20);
    for (const char* key : {"panel_a", "x_panel", "pane"})
      cache.save(key, "v");
    // The pattern has to cover the whole key. "(.*)panel(.*)" takes "panel_a" with an empty first
    // group and "x_panel" with an empty second, but not "pane", which lacks the "l". A bare
    // "panel" equals none of the three keys.
    cache.removePattern(c.pattern);
    EXPECT_EQ(cache.get_diskLruCache()->get_lruEntryKeys(), c.left);
  }
}

TEST(KeyValueCache, ClearLeavesOnlyAFreshJournal) {
  TempDir dir;
  const std::string folder = dir.Path("fx");
  DiskLruCacheImpl cache(folder, 0, 1, 1 << 20);
  cache.save("a", "1");
  cache.save("b", "2");
  cache.clear();
  EXPECT_FALSE(cache.has("a"));
  EXPECT_FALSE(Files().exists(folder + "/a"));
  // The header is the magic line, the journal format version 1, then the 0 and 1 given to the
  // constructor, then an empty line. No entry lines follow, so nothing of "a" or "b" is left to be
  // read back.
  EXPECT_EQ(ReadFile(folder + "/journal"), "libcore.io.DiskLruCache\n1\n0\n1\n\n");
}

TEST(KeyValueCache, MaxSizeZeroAnswersNeutrally) {
  TempDir dir;
  // The last argument is the size limit; with 0 the cache keeps nothing, yet its calls must still
  // be answered.
  DiskLruCacheImpl cache(dir.Path("fx"), 0, 1, 0);
  EXPECT_EQ(cache.save("a", "1"), 0);
  EXPECT_FALSE(cache.has("a"));
  EXPECT_FALSE(cache.remove("a"));
  EXPECT_EQ(cache.queryToStream("a"), nullptr);
  EXPECT_EQ(cache.queryToValue("a"), std::nullopt);
  // These two return nothing, so the test is that they do not throw.
  cache.removePattern(std::string(".*"));
  cache.clear();
  auto source = StreamOf(dir, "x");
  EXPECT_EQ(cache.save("a", *source), 0);
  // This is the one call here that throws instead of giving a neutral answer, with the same
  // exception as for a held key.
  EXPECT_THROW(cache.writeInputStreamToDisk("a", *source, MD5::hexOf("x"), 1, nullptr),
               CurrentEditingException);
}

TEST(EffectCacheManager, RegistersByName) {
  TempDir dir;
  auto cache = std::make_shared<DiskLruCacheImpl>(dir.Path("fx"), 0, 1, 1 << 20);
  // The manager is one instance for the whole process, so a registration left behind would be
  // visible to later tests; "effect" is taken out again below.
  EffectCacheManager& manager = EffectCacheManager::getInstance();
  manager.setCache("", cache);
  EXPECT_EQ(manager.getCache(""), nullptr);
  manager.setCache("none", nullptr);
  EXPECT_EQ(manager.getCache("none"), nullptr);
  manager.setCache("effect", cache);
  EXPECT_EQ(manager.getCache("effect"), cache);
  cache->save("kept", "v");
  // Clearing by name drops only the registration. The cache object and its entries live on, as the
  // read of "kept" through the test's own pointer shows.
  manager.clearCache("effect");
  EXPECT_EQ(manager.getCache("effect"), nullptr);
  EXPECT_EQ(cache->queryToValue("kept"), "v");
}

}  // namespace
