// The resource list over the loopback effect service, through the host's C callbacks: the
// list alone (query, failure), and with download: prefixes tried in order, the zip unpacked
// into resource_ex and removed, a name that would leave the folder refused without a
// request, and a failed unpacking reported with an empty path and nothing left behind.
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/hub/tests/host_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace lookhub::e2e {
namespace {

using StringMap = std::map<std::string, std::string>;
using testsupport::EffectService;

// serve() installs its reply under this path, and the prefix test drops it from the recorded
// requests so that what remains is the download attempts.
constexpr const char* kPath = "/effect/api/lumo/resource";

// What the host's download callback received, one row per resource.
class Downloads {
 public:
  // uri is nullopt when the handle gave no bean or the bean had no uri; an empty path stands for a
  // failed download.
  struct Row {
    std::optional<std::string> uri;
    std::string path;
  };
  // ctx1 is the Downloads that collects the row. The bean is taken out of the handle before the
  // handle is released, and the lines after that use bean and not resource.
  static void OnDownloaded(void* resource, const char* path, void* ctx1, void* ctx2) {
    auto bean = core::unpinAs<model::ResourceListModel::ResourceListBean>(resource);
    core::release(resource);
    auto* self = static_cast<Downloads*>(ctx1);
    // fetch() passes the same address for both contexts, so a difference means that one of them
    // was lost or mixed up on the way.
    EXPECT_EQ(ctx1, ctx2);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // A null bean still adds a row, so wait() can count it and the uri comparison fails instead of
    // the callback crashing. path goes straight into a std::string and so must not be null.
    self->rows_.push_back(Row{bean ? bean->get_resource_uri() : std::nullopt, path});
    self->changed_.notify_all();
  }
  // Returns false if fewer than n rows came within 60 seconds. Rows that arrived before the call
  // count too, because the predicate is tested before sleeping; more than n rows also satisfy it.
  bool wait(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return rows_.size() >= n; });
  }
  // Returns a copy made under the lock, so a test can walk the rows while a late callback adds
  // another.
  std::vector<Row> rows() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Row> rows_;
};

// Makes a JSON array of strings: {"a", "b"} gives ["a","b"] and an empty vector gives []. Nothing
// is escaped, so the items must hold no quotes or backslashes.
std::string Quoted(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items)
    out += std::string(out.empty() ? "" : ",") + "\"" + item + "\"";
  return "[" + out + "]";
}

// googletest builds a new fixture for each test, so events_ and downloads_ start empty and the
// waits count from zero.
class ResourceList : public FacadeTest {
 protected:
  // Every resource gets the same name and value, so the uri is what tells them apart. The uris are
  // put in unescaped.
  void serve(const std::vector<std::string>& prefixes, const std::vector<std::string>& uris) {
    std::string resources;
    for (const std::string& uri : uris) {
      resources += std::string(resources.empty() ? "" : ",") + "{\"name\":\"n\",\"value\":\"v\"," +
                   "\"resource_uri\":\"" + uri + "\"}";
    }
    testsupport::Reply reply;
    reply.body = testsupport::Envelope("{\"resource_list\":[" + resources +
                                       "],\"url_prefix\":" + Quoted(prefixes) + "}");
    service_.SetReply(kPath, reply);
  }
  void serveFile(const std::string& path, const std::string& bytes, int status = 200) {
    testsupport::Reply reply;
    reply.status = status;
    reply.body = bytes;
    service_.SetReply(path, reply);
  }
  // Fetches the list; returns once the list's outcome has arrived.
  void fetch(std::shared_ptr<StringMap> extra, bool withDownload) {
    // The success and failure callbacks share events_, while downloads go to downloads_. Both are
    // passed by address, so they have to outlive the callbacks.
    hub_->fetchResourceList(std::move(extra), withDownload, &HostEvents::OnSuccess, &events_,
                            &events_, &HostEvents::OnUpdateFailed, &events_, &events_,
                            &Downloads::OnDownloaded, &downloads_, &downloads_);
    // The outcome covers the list alone. Downloads may still be running here, so a test that
    // expects them also waits on downloads_.
    ASSERT_TRUE(events_.waitOutcomes(1));
  }
  // For a resource "f" the archive is stored here as f_zip and unpacked into the folder f.
  std::string resources() const { return config_->get_effectDir() + "/resource_ex"; }

  HostEvents events_;
  Downloads downloads_;
};

TEST_F(ResourceList, TheListAloneAndItsFailure) {
  // A usable prefix is served on purpose: that nothing is downloaded must then come from the false
  // flag, not from a missing address.
  serve({service_.Host() + "/p"}, {"f"});
  fetch(std::make_shared<StringMap>(StringMap{{"type", "t1"}}), false);
  const HostEvents::Event outcome = events_.outcome();
  ASSERT_EQ(outcome.kind, "success");
  auto model = std::dynamic_pointer_cast<model::ResourceListModel>(outcome.result);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->get_resource_list()->size(), 1u);
  EXPECT_EQ(model->get_resource_list()->at(0)->get_resource_uri(), std::string("f"));
  const testsupport::RecordedRequest request = service_.Requests().back();
  EXPECT_EQ(request.path, kPath);
  EXPECT_EQ(EffectService::QueryValue(request, "type"), std::string("t1"));
  // The extra parameters come after the common ones.
  EXPECT_GT(request.query.find("type=t1"), request.query.find("access_key="));
  // Runs the deliveries already posted to the main looper, so that a stray download callback would
  // show up in the empty check.
  FlushMainLooper();
  EXPECT_TRUE(downloads_.rows().empty());
  EXPECT_EQ(service_.CountRequests("/p/f"), 0u);

  testsupport::Reply reply;
  // The status is 0, yet the null data makes the answer a failure with code 10002.
  reply.body = "{\"status_code\":0,\"message\":\"none\",\"data\":null}";
  service_.SetReply(kPath, reply);
  // A second recorder is needed because events_ already holds an outcome, and waiting for one
  // there would return at once.
  HostEvents failed;
  // Download is asked for this time, so the empty rows below show that a failed list starts none.
  hub_->fetchResourceList(nullptr, true, &HostEvents::OnSuccess, &failed, &failed,
                          &HostEvents::OnUpdateFailed, &failed, &failed, &Downloads::OnDownloaded,
                          &downloads_, &downloads_);
  ASSERT_TRUE(failed.waitOutcomes(1));
  ASSERT_EQ(failed.outcome().kind, "fail");
  EXPECT_EQ(failed.outcome().failure->get_errorCode(), 10002);
  EXPECT_TRUE(failed.allOnMainLooper());
  FlushMainLooper();
  EXPECT_TRUE(downloads_.rows().empty());
}

TEST_F(ResourceList, PrefixesInOrderThenTheUnpackedFolder) {
  // One prefix ends without a slash and the other with one; the request paths checked below have a
  // single slash in both cases.
  serve({service_.Host() + "/p", service_.Host() + "/q/"}, {"f"});
  // The entry b/c.txt makes the unpacking create a subfolder as well.
  serveFile("/q/f", testsupport::ZipBytes({{"a.txt", "alpha"}, {"b/c.txt", "gamma"}}));
  // A zip left from before is replaced, not appended to.
  ASSERT_EQ(dir_.WriteFile("fx/resource_ex/f_zip", "stale bytes"), resources() + "/f_zip");
  fetch(nullptr, true);
  // The file checks below rely on the row arriving after the archive was unpacked and its zip
  // removed.
  ASSERT_TRUE(downloads_.wait(1));
  // The row is copied because the vector it comes from is a temporary that ends with this
  // statement.
  const Downloads::Row row = downloads_.rows()[0];
  EXPECT_EQ(row.uri, std::string("f"));
  EXPECT_EQ(row.path, resources() + "/f");
  // p/f answered 404, so q/f came next.
  std::vector<std::string> tried;
  for (const testsupport::RecordedRequest& request : service_.Requests()) {
    if (request.path != kPath)
      tried.push_back(request.path);
  }
  EXPECT_EQ(tried, (std::vector<std::string>{"/p/f", "/q/f"}));
  EXPECT_EQ(testsupport::ReadFile(resources() + "/f/a.txt"), "alpha");
  EXPECT_EQ(testsupport::ReadFile(resources() + "/f/b/c.txt"), "gamma");
  EXPECT_FALSE(std::filesystem::exists(resources() + "/f_zip"));
}

TEST_F(ResourceList, RefusedNamesAndFailedDownloadsReportAnEmptyPath) {
  // Three ways to fail: a name that climbs out of the folder, a body that is no zip, and a file
  // for which no reply is set.
  serve({service_.Host() + "/p"}, {"../x", "bad", "gone"});
  serveFile("/p/bad", "this is not a zip");
  fetch(nullptr, true);
  ASSERT_TRUE(downloads_.wait(3));
  std::map<std::string, std::string> paths;
  // Keyed by uri, so the order in which the downloads end does not matter. A row without a uri
  // would appear as "null" and break the comparison.
  for (const Downloads::Row& row : downloads_.rows())
    paths[row.uri.value_or("null")] = row.path;
  const std::map<std::string, std::string> expected = {{"../x", ""}, {"bad", ""}, {"gone", ""}};
  EXPECT_EQ(paths, expected);
  // "../x" was refused before any request and nothing was written beside the folder.
  EXPECT_EQ(service_.CountRequests("/x"), 0u);
  // Both spellings are checked: "/x" is the path once ".." is resolved, and this is the path as
  // written.
  EXPECT_EQ(service_.CountRequests("/p/../x"), 0u);
  // "../x" joined to resource_ex leads to the effect folder itself, so that is where a stray file
  // would be.
  EXPECT_FALSE(std::filesystem::exists(config_->get_effectDir() + "/x_zip"));
  EXPECT_FALSE(std::filesystem::exists(config_->get_effectDir() + "/x"));
  // The archive that did not unpack left neither its zip nor a folder.
  EXPECT_EQ(service_.CountRequests("/p/bad"), 1u);
  EXPECT_FALSE(std::filesystem::exists(resources() + "/bad_zip"));
  EXPECT_FALSE(std::filesystem::exists(resources() + "/bad"));
  EXPECT_FALSE(std::filesystem::exists(resources() + "/gone_zip"));
}

// Uses the C++ listeners instead of the C callbacks, since the download callback passes a path but
// no error code.
TEST_F(ResourceList, AFailedUnpackingIsAFailureWithTheBean) {
  serve({service_.Host() + "/p"}, {"bad"});
  serveFile("/p/bad", "this is not a zip");
  auto list = std::make_shared<Answer<LookHub::ResourceList>>();
  auto resource = std::make_shared<Answer<LookHub::ResourceDownloaded>>();
  hub_->get_lookHub()->fetchResourceListWithDownload(nullptr, list, resource);
  ASSERT_TRUE(list->wait());
  // The list stays a success even though its one resource fails afterwards.
  EXPECT_TRUE(list->succeeded());
  ASSERT_TRUE(resource->wait());
  ASSERT_FALSE(resource->succeeded());
  EXPECT_EQ(resource->failure()->get_errorCode(), 10013);
  // The failure still carries a value, whose bean tells the caller which resource it was about.
  ASSERT_TRUE(resource->value());
  EXPECT_EQ(resource->value()->get_localFilePath(), "");
  EXPECT_EQ(resource->value()->get_resourceBean(), list->value()->get_resource_list()->at(0));
  EXPECT_EQ(resource->thread(), MainLooperThread());
}

TEST_F(ResourceList, WithoutPrefixesNothingIsDownloaded) {
  serve({}, {"f"});
  fetch(nullptr, true);
  EXPECT_EQ(events_.outcome().kind, "success");
  // No row is expected, so there is nothing to wait for; the flush gives a wrong delivery the
  // chance to run first.
  FlushMainLooper();
  EXPECT_TRUE(downloads_.rows().empty());
  // With no prefix to try, not even the resource folder is created.
  EXPECT_FALSE(std::filesystem::exists(resources()));
}

TEST_F(ResourceList, AnArchiveThatCannotBeStoredIsAnIoFailureWithNothingLeft) {
  // Bytes that do not compress: the archive is as long as its content.
  std::string noise(64 << 10, '\0');
  // The fixed seed gives the same bytes on every run. The 64 KiB stay about that long in the zip,
  // well past the 16 KiB limit below, so the write breaks off partway.
  std::mt19937 random(7);
  for (char& c : noise)
    c = static_cast<char>(random());
  serve({service_.Host() + "/p"}, {"f"});
  serveFile("/p/f", testsupport::ZipBytes({{"a.bin", noise}}));
  struct Case {
    const char* name;
    bool fileForFolder;  // a file where the folder should be: nothing can be made in it
    off_t sizeLimit;     // 0: none; else no file may grow past it (a full disk)
  };
  const Case cases[] = {
      {"the folder takes no file", true, 0},
      {"the disk fills during the download", false, 16 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, be it a folder or the plain file that stood in its
    // place.
    std::filesystem::remove_all(resources());
    if (c.fileForFolder)
      dir_.WriteFile("fx/resource_ex", "not a folder");
    auto list = std::make_shared<Answer<LookHub::ResourceList>>();
    auto resource = std::make_shared<Answer<LookHub::ResourceDownloaded>>();
    {
      // The limit has to hold until both answers are in and is lifted at the end of this block,
      // before the checks. With sizeLimit 0 the optional stays empty.
      std::optional<testsupport::ScopedFileSizeLimit> full;
      if (c.sizeLimit)
        full.emplace(c.sizeLimit);
      hub_->get_lookHub()->fetchResourceListWithDownload(nullptr, list, resource);
      ASSERT_TRUE(list->wait());
      ASSERT_TRUE(resource->wait());
    }
    ASSERT_FALSE(resource->succeeded());
    // Failing to store the archive gives 10012, unlike the 10013 for an archive that was stored
    // but did not unpack.
    EXPECT_EQ(resource->failure()->get_errorCode(), 10012);
    ASSERT_TRUE(resource->value());
    EXPECT_EQ(resource->value()->get_localFilePath(), "");
    // In the second case this shows that the part of the zip written before the limit was reached
    // is removed.
    EXPECT_FALSE(std::filesystem::exists(resources() + "/f_zip"));
    EXPECT_FALSE(std::filesystem::exists(resources() + "/f"));
  }
}

}  // namespace
}  // namespace lookhub::e2e
