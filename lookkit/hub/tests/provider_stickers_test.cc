// Provider stickers over the loopback effect service: the recommendation (query, local
// paths, the stored page under the provider's key), the search (query, tracking values of a
// failure) and the sticker download (file, progress, status checks, retries, refused names).
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/storage/cache.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace lookhub::e2e {
namespace {

using Page = std::shared_ptr<model::ProviderEffectModel>;
using Sticker = std::shared_ptr<model::ProviderEffect>;
using StringMap = std::map<std::string, std::string>;
using testsupport::EffectService;

constexpr const char* kRecommend = "/effect/api/stickers/recommend";
constexpr const char* kSearch = "/effect/api/stickers/search";

// Gives the comparisons below the exact type QueryValue() and the getters are compared as. The
// text must not be null, since a std::string is built from it.
std::optional<std::string> Some(const char* text) {
  return std::optional<std::string>(text);
}

// The ids go into the JSON unescaped, so they must not contain quotes or backslashes. The page's
// cursor is 20, different from the 0 and 5 the requests send, so a test can tell an answered
// cursor from a requested one.
std::string StickerPage(const std::vector<std::string>& ids) {
  std::string list;
  for (const std::string& id : ids) {
    // The comma is put before an item once the list has text: {"s1", "../x"} gives two objects
    // with one comma between them, and an empty vector gives an empty list.
    list += std::string(list.empty() ? "" : ",") + "{\"id\":\"" + id +
            "\",\"title\":\"t\",\"sticker\":{\"url\":\"https://cdn/" + id + ".gif\"}}";
  }
  return testsupport::Envelope("{\"cursor\":20,\"has_more\":true,\"sticker_list\":[" + list + "]}");
}

// A sticker download's listener: progress, then one outcome.
class StickerAnswer : public listener::IDownloadProviderEffectProgressListener {
 public:
  void onSuccess(Sticker sticker) override { answer.onSuccess(std::move(sticker)); }
  // The sticker is passed on with a failure too, so value() is set in both outcomes and tests can
  // check which sticker failed.
  void onFail(Sticker sticker, std::shared_ptr<model::ExceptionResult> failure) override {
    answer.onFail(std::move(sticker), std::move(failure));
  }
  void onProgress(Sticker, int32_t progress, int64_t total) override {
    // Progress callbacks and the test's reads can run on different threads, so both sides take the
    // lock.
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.push_back(progress);
    total_ = total;
  }
  std::vector<int32_t> progress() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, which the test can inspect while more progress arrives.
    return progress_;
  }
  int64_t total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }

  Answer<Sticker> answer;

 private:
  // Guards progress_ and total_; the outcome goes through answer, outside this lock.
  std::mutex mutex_;
  std::vector<int32_t> progress_;
  int64_t total_ = 0;
};

// recommend() and search() use the fixture's facade, while download() builds one of its own to
// vary the number of attempts. All three return only after the wait for the outcome.
class ProviderStickers : public FacadeTest {
 protected:
  std::shared_ptr<Answer<Page>> recommend(const std::optional<std::string>& library,
                                          std::shared_ptr<StringMap> extra) {
    auto answer = std::make_shared<Answer<Page>>();
    // Cursor 0 and count 20 are fixed here and are what the query shows unless an extra parameter
    // replaces them.
    hub_->get_lookHub()->fetchProviderEffect(library, true, 0, 20, std::move(extra), answer);
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(answer->thread(), MainLooperThread());
    return answer;
  }
  std::shared_ptr<Answer<Page>> search(const std::optional<std::string>& word,
                                       const std::optional<std::string>& library) {
    auto answer = std::make_shared<Answer<Page>>();
    // Cursor 5 and count 10 are fixed here; the search test expects them in the query.
    hub_->get_lookHub()->searchProviderEffect(word, library, 5, 10, answer);
    EXPECT_TRUE(answer->wait());
    return answer;
  }
  // Downloads through a facade whose configuration makes |attempts| attempts.
  std::shared_ptr<StickerAnswer> download(Sticker sticker, int32_t attempts = 1) {
    // The effect folder is the fixture's, so tests can look for the written files under
    // config_->get_effectDir().
    auto config = EffectConfig::Builder()
                      .hosts(service_.Host())
                      .jsonConverter(std::make_shared<bridge::jsonconverter::IJsonConverter>())
                      .effectDir(config_->get_effectDir())
                      .channel(std::string("online"))
                      .retryCount(attempts)
                      .build();
    auto hub = std::make_shared<NativeLookHub>(config);
    hub->setNetworkClient(&testsupport::CurlNetworkFunction);
    auto answer = std::make_shared<StickerAnswer>();
    hub->get_lookHub()->downloadProviderEffect(std::move(sticker), answer);
    // The facade is destroyed only after the outcome has arrived; destroying it earlier could cut
    // off the download under test.
    EXPECT_TRUE(answer->answer.wait());
    EXPECT_EQ(answer->answer.thread(), MainLooperThread());
    hub->destroy();
    // Runs callbacks still queued on the main looper, so the progress list is settled before the
    // test reads it.
    FlushMainLooper();
    return answer;
  }
  Sticker sticker(const std::string& id, const std::string& url) {
    return model::json::decodeFromString<model::ProviderEffect>(
        "{\"id\":\"" + id + "\",\"sticker\":{\"url\":\"" + url + "\"}}");
  }
  // Empty when nothing is stored under the key, which the search test uses to show that a page was
  // not kept.
  std::optional<std::string> stored(const std::string& key) {
    return config_->get_cache()->get()->queryToValue(key);
  }
};

TEST_F(ProviderStickers, RecommendationQueryPathsAndStoredPage) {
  testsupport::Reply reply;
  // One plain id and one that would climb out of the effect folder, to compare their paths in the
  // same answer.
  reply.body = StickerPage({"s1", "../x"});
  service_.SetReply(kRecommend, reply);
  // The key is "effectchannel", then the library or "null", then the channel "online". The count
  // is not part of it: the second case sends 7 instead of 20, yet its key holds only the library.
  struct Case {
    std::optional<std::string> library;
    std::shared_ptr<StringMap> extra;
    const char* key;    // the cache key
    const char* count;  // the count sent
  } cases[] = {
      {std::nullopt, nullptr, "effectchannelnullonline", "20"},
      {Some("lib"), std::make_shared<StringMap>(StringMap{{"count", "7"}}),
       "effectchannellibonline", "7"},
  };
  for (const Case& c : cases) {
    auto answer = recommend(c.library, c.extra);
    ASSERT_TRUE(answer->succeeded());
    const testsupport::RecordedRequest request = service_.Requests().back();
    EXPECT_EQ(request.path, kRecommend);
    // A null library must leave the parameter out altogether, not send it empty or as "null".
    EXPECT_EQ(EffectService::QueryValue(request, "library"), c.library ? c.library : std::nullopt);
    EXPECT_EQ(EffectService::QueryValue(request, "cursor"), Some("0"));
    EXPECT_EQ(EffectService::QueryValue(request, "count"), Some(c.count));
    Page page = answer->value();
    EXPECT_EQ(page->get_cursor(), 20);
    ASSERT_EQ(page->get_sticker_list()->size(), 2u);
    // The path is the effect folder, the id and ".gif". It is filled in before any download, so it
    // does not mean that the file exists.
    EXPECT_EQ(page->get_sticker_list()->at(0)->get_path(),
              Some((config_->get_effectDir() + "/s1.gif").c_str()));
    // An id that is not a plain name gets no path.
    EXPECT_EQ(page->get_sticker_list()->at(1)->get_path(), std::nullopt);
    // The page is stored with every field, the paths included.
    const std::optional<std::string> text = stored(c.key);
    ASSERT_TRUE(text) << c.key;
    // Encoding the delivered model again must give the stored text exactly, so a field lost on the
    // way to the cache would show.
    EXPECT_EQ(*text, model::json::encodeToString(*page));
  }
}

TEST_F(ProviderStickers, SearchQueryAndFailureTracking) {
  testsupport::Reply reply;
  reply.body = StickerPage({"s2"});
  service_.SetReply(kSearch, reply);
  struct Case {
    std::optional<std::string> word;
    std::optional<std::string> library;
  } cases[] = {{std::nullopt, std::nullopt}, {Some("cat"), Some("lib")}};
  // An absent word or library is compared as an empty optional, so the first case also proves that
  // neither parameter is sent.
  for (const Case& c : cases) {
    auto answer = search(c.word, c.library);
    ASSERT_TRUE(answer->succeeded());
    const testsupport::RecordedRequest request = service_.Requests().back();
    EXPECT_EQ(request.path, kSearch);
    EXPECT_EQ(EffectService::QueryValue(request, "word"), c.word);
    EXPECT_EQ(EffectService::QueryValue(request, "library"), c.library);
    EXPECT_EQ(EffectService::QueryValue(request, "cursor"), Some("5"));
    EXPECT_EQ(EffectService::QueryValue(request, "count"), Some("10"));
    EXPECT_EQ(answer->value()->get_sticker_list()->at(0)->get_path(),
              Some((config_->get_effectDir() + "/s2.gif").c_str()));
  }
  // Nothing is stored for a search.
  EXPECT_FALSE(stored("effectchannelnullonline"));

  reply.body = "{\"status_code\":2004,\"message\":\"gone\"}";
  service_.SetReply(kSearch, reply);
  auto answer = search(Some("cat"), std::nullopt);
  ASSERT_FALSE(answer->succeeded());
  EXPECT_EQ(answer->failure()->get_errorCode(), 2004);
  const std::string text = answer->failure()->toString();
  // Only the start of the address is matched, since the query follows it; the closing quote is
  // therefore left out here but present for the host.
  EXPECT_NE(text.find("requestUrl='" + service_.Host() + kSearch), std::string::npos) << text;
  EXPECT_NE(text.find("selectedHost='" + service_.Host() + "'"), std::string::npos) << text;
}

TEST_F(ProviderStickers, DownloadWritesTheImageWithProgress) {
  const std::string image(20000, 'g');
  testsupport::Reply reply;
  reply.body = image;
  service_.SetReply("/files/s1.gif", reply);
  // The folder of a preset path is created beforehand, so the test makes no demand that the
  // download create it.
  const std::string inside = config_->get_effectDir() + "/given/s1.gif";
  ASSERT_TRUE(std::filesystem::create_directories(config_->get_effectDir() + "/given"));
  // Without a preset the file is named after the id in the effect folder; a preset inside that
  // folder is kept as it is.
  struct Case {
    std::optional<std::string> preset;
    std::string written;
  } cases[] = {
      {std::nullopt, config_->get_effectDir() + "/s1.gif"},
      {inside, inside},
  };
  for (const Case& c : cases) {
    Sticker item = sticker("s1", service_.FileUrl("s1.gif"));
    item->set_path(c.preset);
    auto answer = download(item);
    ASSERT_TRUE(answer->answer.succeeded());
    // Compares pointers: the caller gets back the very object it passed in, now with its path set.
    EXPECT_EQ(answer->answer.value(), item);
    EXPECT_EQ(item->get_path(), std::optional<std::string>(c.written));
    EXPECT_EQ(testsupport::ReadFile(c.written), image);
    ASSERT_FALSE(answer->progress().empty());
    // Only the final value is fixed at 100; how many steps come before it is left open. The total
    // is the body's 20000 bytes.
    EXPECT_EQ(answer->progress().back(), 100);
    EXPECT_EQ(answer->total(), static_cast<int64_t>(image.size()));
  }
}

TEST_F(ProviderStickers, DownloadFailuresAreReported) {
  const std::string folder = config_->get_effectDir();
  // An empty message means the text is not checked. The refused cases cover a bad id, a preset
  // that leaves the folder through "..", and a preset that names a place outside it directly.
  struct Case {
    const char* name;
    std::string id;
    std::optional<std::string> preset;
    std::string url;
    int32_t attempts;
    int32_t code;
    std::optional<std::string> message;
    size_t requests;  // requests made for the sticker's address
  } cases[] = {
      // Only 200 is written: the last attempt's status is the failure.
      {"404", "s404", std::nullopt, service_.FileUrl("s404.gif"), 3, 404,
       Some("status code is 404"), 3},
      // Names from outside may not leave the effect folder: no request at all.
      {"id", "../x", std::nullopt, service_.FileUrl("x.gif"), 1, 10014, std::nullopt, 0},
      {"preset", "s3", folder + "/../s3.gif", service_.FileUrl("s3.gif"), 1, 10014, std::nullopt,
       0},
      {"outside", "s3", dir_.Path("s3.gif"), service_.FileUrl("s3.gif"), 1, 10014, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cuts the host off the address, leaving a path such as "/files/s404.gif", the form in which
    // the service counts requests.
    const std::string path = c.url.substr(service_.Host().size());
    // Two cases share the address of s3.gif, so the count is taken as a difference and does not
    // depend on the order of the table.
    const size_t before = service_.CountRequests(path);
    Sticker item = sticker(c.id, c.url);
    item->set_path(c.preset);
    auto answer = download(item, c.attempts);
    ASSERT_FALSE(answer->answer.succeeded());
    EXPECT_EQ(answer->answer.value(), item);
    EXPECT_EQ(answer->answer.failure()->get_errorCode(), c.code);
    if (c.message) {
      EXPECT_EQ(answer->answer.failure()->get_msg(), c.message);
    }
    // Three attempts give three requests for the 404 case, so a bad status is retried; a refused
    // name gives 0, so it is turned down before the network is used.
    EXPECT_EQ(service_.CountRequests(path) - before, c.requests);
    // The failure names the request address only where a request was made, so refused names skip
    // this check.
    if (c.requests) {
      EXPECT_NE(answer->answer.failure()->toString().find("requestUrl='" + c.url + "'"),
                std::string::npos);
    }
    // Neither kind of failure may leave a file behind. For the id "../x" this path itself points
    // outside the effect folder.
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + c.id + ".gif"));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("s3.gif")));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("x.gif")));
  }
}

TEST_F(ProviderStickers, DownloadWithoutAnyAnswerFails) {
  // A port nobody listens on: every attempt ends without an answer, and the caller hears so.
  testsupport::LoopbackHttpServer closed;
  ASSERT_TRUE(closed.Start());
  // The address is taken while the server is running and the server is stopped afterwards, so the
  // port is a real one that no longer answers.
  const std::string url = closed.Url("/s.gif");
  closed.Stop();
  auto answer = download(sticker("s5", url), 2);
  ASSERT_FALSE(answer->answer.succeeded());
  // The code is 0 here although the download failed, so a caller must go by onFail and not by a
  // nonzero code.
  EXPECT_EQ(answer->answer.failure()->get_errorCode(), 0);
  EXPECT_TRUE(answer->answer.failure()->get_msg());
}

}  // namespace
}  // namespace lookhub::e2e
