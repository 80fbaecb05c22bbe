// Downloads from a network client that serves bytes and statuses from memory into the effect
// and model stores in a temporary folder: the manager's outcomes, the effect writer and
// unzipper (with and without a registered store), and the model downloader.
#include <map>

#include <gtest/gtest.h>

#include "lookkit/exec/writable_byte_read_stream.h"
#include "lookkit/model/exceptions.h"
#include "lookkit/storage/download/algorithm_downloader.h"
#include "lookkit/storage/download/download_manager.h"
#include "lookkit/storage/download/effect_unzipper.h"
#include "lookkit/storage/download/effect_write_disk.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/storage/effect_disk_lru_cache.h"
#include "lookkit/storage/tests/store_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace lookhub::download {
namespace {

using bridge::network::NetRequest;
using bridge::network::NetResponse;
using cache::EffectCacheManager;
using cache::EffectDiskLruCache;
using storetest::Listing;
using storetest::MakeConfig;
using storetest::MakeEffect;
using storetest::Md5;
using storetest::ZipBytes;
using tessel::foundation::io::file::FileManager;
using testsupport::ReadFile;
using testsupport::TempDir;

// Shorthand for the shared file manager the tests use to look at the disk.
FileManager& Files() {
  return FileManager::getInstance();
}

// What the client should answer for one URL. The constructors are spelled out so that a case can
// be written as {404, ""} and {} still means status 200 with an empty body.
struct Answer {
  Answer() = default;
  Answer(int32_t s, std::string b, std::optional<std::string> e = std::nullopt, bool n = false)
      : status(s), body(std::move(b)), error(std::move(e)), none(n) {}
  int32_t status = 200;
  std::string body;
  std::optional<std::string> error;
  bool none = false;  // no response at all
};

// Serves each URL's answer from memory and keeps the URLs asked for.
class MemoryClient : public bridge::network::INetworkClient {
 public:
  std::shared_ptr<NetResponse> fetchFromNetwork(const NetRequest& request) override {
    // Recorded before the answer is chosen, so requests that end without a response are counted
    // too.
    urls.push_back(request.get_url());
    // operator[] creates a default Answer for an unknown URL, so a mistyped address in a test
    // gives a 200 with an empty body rather than an error.
    const Answer& answer = answers[request.get_url()];
    if (answer.none)
      return nullptr;
    auto buffer = std::make_shared<tessel::foundation::io::file::ByteArrayOutputStream>();
    buffer->write(reinterpret_cast<const uint8_t*>(answer.body.data()), answer.body.size(), 0,
                  static_cast<int32_t>(answer.body.size()));
    // The stated content length is the body's real size, so progress totals in the tests equal the
    // number of bytes served.
    return std::make_shared<NetResponse>(static_cast<int64_t>(answer.body.size()), answer.status,
                                         std::make_shared<WritableByteReadStream>(buffer),
                                         answer.error);
  }
  std::map<std::string, Answer> answers;
  std::vector<std::string> urls;
};

// Writes the callbacks down as strings in the order they arrive, so a test can compare the whole
// sequence at once, and keeps the result for later checks.
class RecordingListener : public DownloadListener {
 public:
  void onStart() override { events.push_back("start"); }
  void onFinish(const std::shared_ptr<DownloadResult>& finished) override {
    events.push_back("finish");
    result = finished;
  }
  void onProgress(int32_t progress, int64_t total) override {
    events.push_back("progress " + std::to_string(progress) + "/" + std::to_string(total));
  }
  // The failure's type name and message; "" without one.
  std::string Failure() const {
    // An absent result also gives "", so an empty string alone does not prove success; the event
    // list shows whether onFinish came.
    if (!result || !result->get_exception())
      return "";
    // An exception_ptr cannot be inspected directly, so it is rethrown and sorted by type. The
    // std::exception handler stands last so that it cannot take the named types first.
    try {
      std::rethrow_exception(result->get_exception());
    } catch (const exception::NetException& e) {
      return "NetException " + std::to_string(e.get_status_code()) + " " + e.what();
    } catch (const exception::UrlNotExistException& e) {
      return std::string("UrlNotExistException ") + e.what();
    } catch (const exception::UnzipException& e) {
      return std::string("UnzipException ") + e.what();
    } catch (const tessel::foundation::io::file::IOException& e) {
      return std::string("IOException ") + e.what();
    } catch (const std::exception& e) {
      return std::string("other ") + e.what();
    }
  }
  std::vector<std::string> events;
  std::shared_ptr<DownloadResult> result;
};

// An effect store on a fresh folder, registered for the test's duration.
struct RegisteredStore {
  // Members are initialised in declaration order, folder before store. The cache manager is a
  // process-wide instance, so the entry made here is visible to the code under test without being
  // passed to it.
  explicit RegisteredStore(std::shared_ptr<EffectConfig> config)
      : folder(config->get_effectDir()), store(std::make_shared<EffectDiskLruCache>(config)) {
    EffectCacheManager::getInstance().setCache(folder, store);
  }
  // Takes the entry out again; otherwise a later test could find a store for a folder that no
  // longer exists.
  ~RegisteredStore() { EffectCacheManager::getInstance().clearCache(folder); }
  std::string folder;
  std::shared_ptr<EffectDiskLruCache> store;
};

// Goes through the four combinations of client and writer. The first case, with neither set, fixes
// the order of the checks: the client's message wins.
TEST(DownloadManagerBuilder, NeedsAClientThenAWriter) {
  auto client = std::make_shared<MemoryClient>();
  auto writer = std::make_shared<EffectWriteDisk>(std::make_shared<model::Effect>());
  struct Case {
    bool client, writer;
    const char* error;
  } cases[] = {
      {false, false, "networkClient is required to setup!"},
      {false, true, "networkClient is required to setup!"},
      {true, false, "cacheStrategy is required to setup!"},
      {true, true, nullptr},
  };
  for (const Case& c : cases) {
    DownloadManager::Builder builder;
    if (c.client)
      builder.setNetworkClient(client);
    if (c.writer)
      builder.setWriteDisk(writer);
    if (!c.error) {
      EXPECT_TRUE(builder.build());
      continue;
    }
    try {
      builder.build();
      // Reached only if build did not throw, which would otherwise let a failing case pass
      // unnoticed.
      ADD_FAILURE() << c.error;
    } catch (const tessel::foundation::IllegalArgumentException& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Covers the ways a download can fail before the writer is called. Each case fixes the failure
// text, the callbacks seen and the number of requests made: a missing or empty URL makes none and
// skips "start", while a bad response follows one request and does report "start".
TEST(DownloadManager, FailuresBeforeAnythingIsWritten) {
  struct Case {
    std::optional<std::string> url;
    Answer answer;
    std::string failure;
    std::vector<std::string> events;
    size_t requests;
  } cases[] = {
      {std::nullopt, {}, "UrlNotExistException invalid url", {"finish"}, 0},
      {"", {}, "UrlNotExistException invalid url", {"finish"}, 0},
      {"http://fx/a.zip",
       {404, "", std::nullopt},
       "NetException 404 status code is 404",
       {"start", "finish"},
       1},
      {"http://fx/a.zip",
       {500, "", "host down"},
       "NetException 500 host down",
       {"start", "finish"},
       1},
      {"http://fx/a.zip",
       {200, "", std::nullopt, true},
       "NetException -2 net response returned null!",
       {"start", "finish"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    TempDir dir;
    const std::string fx = dir.MakeDir("fx");
    RegisteredStore registered(MakeConfig(fx));
    auto client = std::make_shared<MemoryClient>();
    // A case without a URL has no key to store an answer under.
    if (c.url)
      client->answers[*c.url] = c.answer;
    auto manager = DownloadManager::Builder()
                       .setNetworkClient(client)
                       .setWriteDisk(std::make_shared<EffectWriteDisk>(MakeEffect(fx, "1", "10")))
                       .setDownloadType(DownloadType::EFFECT)
                       .build();
    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(manager->download(c.url, listener), -1);
    EXPECT_EQ(listener->Failure(), c.failure);
    EXPECT_EQ(listener->events, c.events);
    EXPECT_EQ(client->urls.size(), c.requests);
    // The fetch cost is set only after a 200 response and the file size only after a write, so
    // both keep their initial 0 here.
    EXPECT_EQ(listener->result->get_fetchTimeMillsCost(), 0);
    EXPECT_EQ(listener->result->get_fileSize(), 0);
    // The store's own effectid_map is all there is in the folder, which shows that no archive or
    // part of one was written.
    EXPECT_EQ(Listing(fx), std::vector<std::string>{"effectid_map"});
  }
}

// Follows a successful download through all the steps: fetch, store with a matching digest, unpack
// through the registered store, and report.
TEST(DownloadManager, DownloadsAnEffectIntoItsStoreAndUnpacksIt) {
  storetest::ScopedLog log;
  TempDir dir;
  const std::string fx = dir.MakeDir("fx");
  auto monitor = std::make_shared<storetest::RecordingMonitor>();
  auto config = MakeConfig(fx, std::nullopt, nullptr, monitor);
  RegisteredStore registered(config);
  const std::string archive = ZipBytes(dir, {{"config.json", std::string(50000, 'c')}});
  // The effect's folder is given with a trailing slash while the store is registered without one,
  // so the test also depends on both spellings leading to the same store.
  auto effect = MakeEffect(fx + "/", "12345", "52310", Md5(archive));
  auto client = std::make_shared<MemoryClient>();
  client->answers["http://fx/12345.zip"] = {200, archive};
  auto manager = DownloadManager::Builder()
                     .setNetworkClient(client)
                     .setWriteDisk(std::make_shared<EffectWriteDisk>(effect))
                     .setUnZipper(std::make_shared<EffectUnZipper>(effect, fx + "/", config))
                     .setDownloadType(DownloadType::EFFECT)
                     .build();
  auto listener = std::make_shared<RecordingListener>();

  // The answer is the archive's size, not the 50000 bytes of the file unpacked from it.
  EXPECT_EQ(manager->download("http://fx/12345.zip", listener),
            static_cast<int64_t>(archive.size()));
  EXPECT_EQ(listener->Failure(), "");
  EXPECT_EQ(listener->events.front(), "start");
  EXPECT_EQ(listener->events.back(), "finish");
  // The last event is "finish", so the one before it must be the final progress call, at 100
  // percent of the archive. Earlier progress steps are left open, as their number is not part of
  // the check.
  EXPECT_EQ(listener->events[listener->events.size() - 2],
            "progress 100/" + std::to_string(archive.size()));
  EXPECT_EQ(listener->result->get_fileSize(), static_cast<int64_t>(archive.size()));
  EXPECT_EQ(ReadFile(fx + "/12345/config.json"), std::string(50000, 'c'));
  // The archive and any "_tmp" folder are gone after unpacking; the effect's folder and the
  // store's two bookkeeping files remain.
  EXPECT_EQ(Listing(fx), (std::vector<std::string>{"12345", "effectid_map", "journal"}));
  EXPECT_TRUE(registered.store->has("12345"));
  EXPECT_TRUE(log->Has("EFFECT-->unzip success! url: http://fx/12345.zip , cost "));
  EXPECT_TRUE(log->Has("EFFECT-->download success! url: http://fx/12345.zip , cost "));
  // A single event means the unpack was reported and no folder mismatch was, although the expected
  // folder was written with a trailing slash.
  ASSERT_EQ(monitor->events().size(), 1u);
  EXPECT_EQ(monitor->events()[0].service, "effect_resource_unzip_success_rate");
}

// Cases in which the fetch succeeds but the download does not end in an unpacked effect. "PK not a
// zip" is 12 bytes long, hence the total in "progress 100/12" and the result 12 when no unzipper
// is set. That last case counts as a success: the bytes are stored and nothing tries to open them.
TEST(DownloadManager, StoredBodiesWithoutSuccess) {
  struct Case {
    const char* what;
    std::string body;
    bool md5Matches;
    bool registerStore;
    bool unzipper;
    int64_t result;  // -2: the archive's size
    std::string failure;
    std::vector<std::string> events;
  } cases[] = {
      {"empty body",
       "",
       true,
       true,
       true,
       0,
       "IOException write file to disk failed!",
       {"start", "progress 100/0", "finish"}},
      {"corrupt archive",
       "PK not a zip",
       true,
       true,
       true,
       -1,
       "UnzipException unzip file failed!",
       {"start", "progress 100/12", "finish"}},
      {"no store for the folder", "PK not a zip", true, false, true, -1, "", {"start"}},
      {"no unzipper",
       "PK not a zip",
       true,
       true,
       false,
       12,
       "",
       {"start", "progress 100/12", "finish"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storetest::ScopedLog log;
    TempDir dir;
    const std::string fx = dir.MakeDir("fx");
    auto config = MakeConfig(fx);
    // Optional so that a case can run without a registered store. Declared after the temporary
    // folder, it is destroyed first, so the store is unregistered before its folder goes away.
    std::optional<RegisteredStore> registered;
    if (c.registerStore)
      registered.emplace(config);
    // The digest is taken from the served body, so even the corrupt archive passes the store's
    // check and fails at the unpacking step.
    auto effect = MakeEffect(fx, "8", "80", Md5(c.body));
    auto client = std::make_shared<MemoryClient>();
    client->answers["http://fx/8.zip"] = {200, c.body};
    DownloadManager::Builder builder;
    builder.setNetworkClient(client).setWriteDisk(std::make_shared<EffectWriteDisk>(effect));
    if (c.unzipper)
      builder.setUnZipper(std::make_shared<EffectUnZipper>(effect, fx, config));
    auto listener = std::make_shared<RecordingListener>();
    EXPECT_EQ(builder.build()->download("http://fx/8.zip", listener), c.result);
    EXPECT_EQ(listener->Failure(), c.failure);
    EXPECT_EQ(listener->events, c.events);
    // None of the cases may leave an unpacked folder or a temporary one behind.
    EXPECT_FALSE(Files().exists(fx + "/8"));
    EXPECT_FALSE(Files().exists(fx + "/8_tmp"));
    if (!c.registerStore) {
      // Without a store the writer refuses to write, so the folder stays completely empty.
      EXPECT_EQ(Listing(fx), std::vector<std::string>{});
    }
    if (!c.unzipper) {
      // No download type was set on this builder, so the log prefix is "null".
      EXPECT_TRUE(log->Has("null-->unnecessary to unzip, download success , cost "));
      // With no unzipper the archive stays in the store's folder under the name "8_zip", byte for
      // byte as served.
      EXPECT_EQ(ReadFile(fx + "/8_zip"), c.body);
    }
  }
}

// The served body is "archive" but the effect carries the digest of "other". The store's exception
// has to come out of download unchanged rather than being turned into a result.
TEST(DownloadManager, AWrongDigestReachesTheCaller) {
  TempDir dir;
  const std::string fx = dir.MakeDir("fx");
  RegisteredStore registered(MakeConfig(fx));
  auto client = std::make_shared<MemoryClient>();
  client->answers["http://fx/8.zip"] = {200, "archive"};
  auto manager =
      DownloadManager::Builder()
          .setNetworkClient(client)
          .setWriteDisk(std::make_shared<EffectWriteDisk>(MakeEffect(fx, "8", "80", Md5("other"))))
          .build();
  auto listener = std::make_shared<RecordingListener>();
  EXPECT_THROW(manager->download("http://fx/8.zip", listener), exception::MD5Exception);
  // Progress reaches all 7 bytes before the failure, and there is no "finish", since an exception
  // from the writer bypasses the listener.
  EXPECT_EQ(listener->events, (std::vector<std::string>{"start", "progress 100/7"}));
  EXPECT_FALSE(registered.store->has("8.zip"));
}

// No store is registered here, so execUnZip takes the old-cache path and unpacks into the effect's
// unzipPath itself. The cases cover a good archive, a corrupt one, and a target that does not lie
// in the archive's folder.
TEST(EffectUnZipper, UnpacksBesideTheArchiveWithoutAStore) {
  struct Case {
    const char* what;
    bool corrupt;
    bool outside;
    bool result;
  } cases[] = {
      {"good archive", false, false, true},
      {"corrupt archive", true, false, false},
      {"target outside the archive's folder", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string fx = dir.MakeDir("fx");
    // Stands for unrelated data: the refused case aims the effect at this folder, and the file
    // must survive.
    dir.WriteFile("outside/keep.txt", "mine");
    auto monitor = std::make_shared<storetest::RecordingMonitor>();
    auto config = MakeConfig(fx, std::nullopt, nullptr, monitor);
    auto effect = MakeEffect(fx, "5", "50");
    if (c.outside)
      effect->set_unzipPath(dir.Path("outside"));
    const std::string zip = dir.WriteFile(
        "fx/5.zip", c.corrupt ? std::string("PK broken") : ZipBytes(dir, {{"a", "b"}}));

    EXPECT_EQ(EffectUnZipper(effect, fx, config).execUnZip(zip), c.result);
    // The archive is removed after an unpack attempt, successful or not, and stays only when the
    // target is refused beforehand.
    EXPECT_EQ(Files().exists(zip), c.outside);
    EXPECT_FALSE(Files().exists(effect->get_unzipPath() + "_tmp"));
    // The test expects "" when the effect's file was not unpacked, so one comparison serves all
    // the cases.
    EXPECT_EQ(ReadFile(fx + "/5/a"), c.result ? "b" : "");
    EXPECT_EQ(Listing(dir.Path("outside")), std::vector<std::string>{"keep.txt"});
    // Both attempts send one report, for success or failure; a refusal returns before any report
    // is made.
    EXPECT_EQ(monitor->events().size(), c.outside ? 0u : 1u);
  }
}

// The fetch expects the folder "elsewhere" while the archive lies in "fx". The mismatch must be
// reported but must not stop the unpacking.
TEST(EffectUnZipper, ReportsAFetchWhoseFolderDiffers) {
  TempDir dir;
  const std::string fx = dir.MakeDir("fx");
  auto monitor = std::make_shared<storetest::RecordingMonitor>();
  auto config = MakeConfig(fx, std::nullopt, nullptr, monitor);
  RegisteredStore registered(config);
  auto effect = MakeEffect(fx, "5", "50");
  const std::string zip = dir.WriteFile("fx/5_zip", ZipBytes(dir, {{"a", "b"}}));

  EXPECT_TRUE(EffectUnZipper(effect, dir.Path("elsewhere"), config).execUnZip(zip));
  const auto events = monitor->events();
  // The mismatch comes first because it is reported before the store is looked up; the second
  // event follows from the unpacking.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].service, "effect_download_error");
  EXPECT_EQ(events[0].status, 1);
  // The whole map is compared, so an extra or missing field fails the test. "EffectDir" holds the
  // expected folder and "zippath" the folder the archive was found in, not the archive's own path.
  const monitor::MonitorFields expected = {{"app_id", "app"},
                                           {"access_key", "key"},
                                           {"effect_id", "50"},
                                           {"EffectDir", dir.Path("elsewhere")},
                                           {"zippath", fx}};
  EXPECT_EQ(events[0].fields, expected);
  EXPECT_EQ(ReadFile(fx + "/5/a"), "b");
}

// Uses the same manager with a model writer instead of an effect writer: first a failing fetch,
// then a successful one, then two incomplete downloaders.
TEST(AlgorithmDownloader, StoresModelsAndKeepsAFailedAttempt) {
  TempDir dir;
  auto store = std::make_shared<cache::AlgorithmModelCache>(dir.Path("m"), 0, nullptr);
  // The digest belongs to the body "model" that the client serves for the good URL, so the store
  // can accept it.
  auto info = std::make_shared<model::algorithm::ModelInfo>(
      "hand", "", "1",
      std::make_shared<model::algorithm::ExtendedUrlModel>(
          std::make_shared<std::vector<std::string>>(), Md5("model"),
          std::make_shared<std::vector<std::string>>()),
      0, 3, 1);
  auto client = std::make_shared<MemoryClient>();
  client->answers["http://m/ok"] = {200, "model"};
  client->answers["http://m/missing"] = {404, ""};
  AlgorithmDownloader downloader(store, info, model::algorithm::FetchModelType::ORIGIN);
  auto manager = DownloadManager::Builder()
                     .setNetworkClient(client)
                     .setWriteDisk(downloader.writer())
                     .setDownloadType(DownloadType::ALGORITHM)
                     .build();
  // Starts with a null exception inside the slot. The listener made from it fills the slot, which
  // lets the test read the failure after download has returned.
  auto failure = std::make_shared<AlgorithmDownloader::FailureSlot>(nullptr);

  // A bad response is not thrown by download, so the slot is where the caller finds the
  // NetException behind the -1.
  EXPECT_EQ(manager->download("http://m/missing", AlgorithmDownloader::listener(failure)), -1);
  ASSERT_TRUE(failure->get());
  EXPECT_THROW(std::rethrow_exception(failure->get()), exception::NetException);
  // The same manager and slot are used again after the failure, which shows that the earlier
  // attempt does not get in the way. The result 5 is the length of "model".
  EXPECT_EQ(manager->download("http://m/ok", AlgorithmDownloader::listener(failure)), 5);
  EXPECT_EQ(ReadFile(store->getLocalModelInfoByName("hand")->get_filePath()), "model");

  // The empty optional and the null pointer are written with their full types because both tuples
  // must have the same type to form one list.
  for (auto [type, model, message] :
       {std::tuple{std::optional<model::algorithm::FetchModelType::Entry>(), info,
                   "fetchModelType is required!"},
        std::tuple{std::optional(model::algorithm::FetchModelType::ORIGIN),
                   std::shared_ptr<model::algorithm::ModelInfo>(), "modelInfo is required!"}}) {
    // Stands outside the try block, so creating a writer from incomplete parts must not throw; the
    // error is expected from the download itself. The downloader is a temporary, so its writer
    // also has to work after it is gone.
    auto incomplete = DownloadManager::Builder()
                          .setNetworkClient(client)
                          .setWriteDisk(AlgorithmDownloader(store, model, type).writer())
                          .build();
    try {
      // Passing no listener is allowed. The fetch succeeds, and the writer's exception reaches the
      // caller directly.
      incomplete->download("http://m/ok", nullptr);
      ADD_FAILURE() << message;
    } catch (const tessel::foundation::IllegalArgumentException& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace lookhub::download
