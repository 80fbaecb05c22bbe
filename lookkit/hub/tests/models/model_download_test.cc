// Model downloads over the loopback effect service: which models a run needs against the
// stored and built-in copies, the addresses it tries, the size floor, the failover to a
// stored copy of the same major version, built-in names without a model list, and the local
// models of a list of names.
#include <gtest/gtest.h>

#include "lookkit/hub/tests/models/model_fixture.h"

namespace lookhub::models {
namespace {

// Tests here put a model list into the process-wide decided state, run a fetch task against the
// loopback service, and judge the outcome by request counts, the store's content, recorded events
// and monitor reports. The list has to be decided before the task runs, because the arbiter hands
// it over from that shared state. Request counts add up within a test while the store persists
// between runs, so table-driven tests either empty the store for each row or expect totals that
// include the earlier rows.
class ModelDownload : public ModelTest {
 protected:
  // "face" 2.0 of size class 3, downloaded into the store.
  void StoreFace() {
    // The ASSERT lines leave only this helper when they fail; the calling test carries on, so a
    // broken setup also shows up as later failures there.
    Decide({{"faceReq", {Served("face", "2.0", 3, faceBytes_)}}});
    ASSERT_EQ(RunModelTask({"face"}), "");
    ASSERT_TRUE(store_->getLocalModelInfoByName("face"));
  }
  std::string faceBytes_ = ModelBytes("face");
};

TEST_F(ModelDownload, NeededModelsAgainstStoredAndBuiltInCopies) {
  StoreFace();
  AddBuiltIn("model/hand_v1.0.model");
  const std::string md5 = testsupport::Md5Hex(faceBytes_);
  // Each "face" row after the first changes one field against the stored copy: version, size class
  // or MD5, and any one difference makes the model needed. For the built-in file, served version
  // "1" matches the "1.0" in its name and the MD5 plays no part: the row carries the MD5 of the
  // face bytes, yet nothing is needed. Major version 2, or size class 5 for a name without a size,
  // does call for a download.
  struct Case {
    std::string name;
    ServedModel served;
    bool needed;
  } cases[] = {
      {"face", {"face", "2.0", 3, md5, {"u"}, {}}, false},
      {"face", {"face", "2.1", 3, md5, {"u"}, {}}, true},
      {"face", {"face", "2.0", 4, md5, {"u"}, {}}, true},
      {"face", {"face", "2.0", 3, std::string(32, '0'), {"u"}, {}}, true},
      {"hand_v1.0.model", {"hand", "1", 0, md5, {"u"}, {}}, false},
      {"hand_v1.0.model", {"hand", "2", 0, md5, {"u"}, {}}, true},
      {"hand_v1.0.model", {"hand", "1", 5, md5, {"u"}, {}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.served.name + " " + c.served.version + " " + std::to_string(c.served.type));
    auto list = Decide({{"req", {c.served}}});
    ASSERT_TRUE(list);
    // The names to check come in as an argument, so the task itself is built with none. A built-in
    // model is asked for by its file name while the list knows it as "hand", and the result
    // carries the served name.
    auto needed = ModelTask({})->collectNeedDownloadModelsListInternal(
        0, std::make_shared<std::vector<std::string>>(1, c.name), list);
    ASSERT_EQ(needed.size(), c.needed ? 1u : 0u);
    if (c.needed) {
      EXPECT_EQ(needed[0]->get_name(), c.served.name);
      EXPECT_EQ(needed[0]->get_version(), c.served.version);
      EXPECT_EQ(needed[0]->get_type(), c.served.type);
      EXPECT_EQ(needed[0]->get_totalSize(), 0);
      ASSERT_TRUE(needed[0]->get_file_url());
      // The uri field of a served record carries the MD5, not an address.
      EXPECT_EQ(needed[0]->get_file_url()->get_uri(), c.served.md5);
    }
  }
}

TEST_F(ModelDownload, NameMissingFromServerFailsTheRun) {
  Decide({{"faceReq", {Served("face", "2.0", 3, faceBytes_)}}});
  // The list holds only "face", so the run ends on the unknown name with this message and requests
  // no file.
  EXPECT_EQ(RunModelTask({"ghost"}), "model: ghost not exist in server");
  EXPECT_EQ(service_.CountRequests("/files/face.model"), 0u);
}

TEST_F(ModelDownload, EmptyAddressListFallsBackToTheOtherKind) {
  const std::string zipped = testsupport::ZipBytes({{"face.model", faceBytes_}});
  const std::string md5 = testsupport::Md5Hex(faceBytes_);
  // Each row configures the kind whose address list is empty, so the one expected path can be
  // reached only through the other kind. The record carries the MD5 of the plain model bytes in
  // both rows, also where a zip is served.
  struct Case {
    model::algorithm::FetchModelType::Entry configured;
    std::vector<std::string> urls, zipUrls;
    std::string expectedPath;
  } cases[] = {
      {model::algorithm::FetchModelType::ORIGIN,
       {},
       {ServeFile("face.zip", zipped)},
       "/files/face.zip"},
      {model::algorithm::FetchModelType::ZIP,
       {ServeFile("face.model", faceBytes_)},
       {},
       "/files/face.model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedPath);
    // Without emptying the store, the second row would find face 2.0 with the same size class and
    // MD5 from the first row and download nothing.
    store_->removePattern(".*");
    // The model type is set while building, so each row needs its own configuration; it borrows
    // the host, converter, folder and network worker of the fixture's one.
    auto typed = EffectConfig::Builder()
                     .hosts(service_.Host())
                     .jsonConverter(config_->get_jsonConverter())
                     .effectDir(config_->get_effectDir())
                     .modelType(c.configured)
                     .build();
    typed->get_effectNetWorker()->set(config_->get_effectNetWorker()->get());
    Decide({{"faceReq", {{"face", "2.0", 3, md5, c.urls, c.zipUrls}}}});
    const size_t before = service_.CountRequests(c.expectedPath);
    // Built by hand because ModelTask would pass the fixture's configuration and lose the row's
    // model type.
    task::algorithm::FetchModelTask task(typed, ModelConfigArbiter::getInstance(), builtIn_, store_,
                                         std::make_shared<std::vector<std::string>>(1, "face"), 0,
                                         std::nullopt);
    EXPECT_NO_THROW(task.run());
    EXPECT_EQ(service_.CountRequests(c.expectedPath), before + 1);
    EXPECT_TRUE(store_->getLocalModelInfoByName("face"));
  }
}

TEST_F(ModelDownload, SecondAddressOnlyAfterTheFirstGaveNoBytes) {
  const std::string md5 = testsupport::Md5Hex(faceBytes_);
  const std::string good = ServeFile("good.model", faceBytes_);
  const std::string missing = ServeFile("missing.model", "not here", 404);
  const std::string spare = ServeFile("spare.model", faceBytes_);
  // Counts are totals over both rows. The first row asks missing once, then good once; the second
  // takes good at its first address, so good rises to 2, missing stays at 1 and spare is never
  // asked.
  struct Case {
    std::vector<std::string> urls;
    std::vector<size_t> counts;  // requests of good, missing, spare
  } cases[] = {
      {{missing, good}, {1, 1, 0}},
      {{good, spare}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    store_->removePattern(".*");
    Decide({{"faceReq", {{"face", "2.0", 3, md5, c.urls, {}}}}});
    EXPECT_EQ(RunModelTask({"face"}), "");
    EXPECT_EQ(service_.CountRequests("/files/good.model"), c.counts[0]);
    EXPECT_EQ(service_.CountRequests("/files/missing.model"), c.counts[1]);
    EXPECT_EQ(service_.CountRequests("/files/spare.model"), c.counts[2]);
  }
  EXPECT_EQ(events_->events().back(), "success face face");
}

TEST_F(ModelDownload, FewerThanOneKilobyteIsAFailedDownload) {
  // One byte under 1024. Served computes the MD5 from these same bytes, so the length is what
  // makes the download fail.
  const std::string small = ModelBytes("face", 1023);
  Decide({{"faceReq", {Served("face", "2.0", 3, small)}}});
  RunModelTask({"face"});
  const std::vector<std::string> heard = events_->events();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], "start face face");
  // The message gives size 0, not the 1023 bytes served.
  EXPECT_EQ(heard[1], "error face face download model fail, downloadFileSize = 0");
  auto reports = monitor_->reports(monitor::MonitorConstants::DOWNLOAD_RESOURCE_SUCCESS_RATE);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].status, 1);
}

TEST_F(ModelDownload, FailedDownloadKeepsTheStoredCopyOfTheSameMajorVersion) {
  StoreFace();
  const std::string storedPath = store_->getLocalModelInfoByName("face")->get_filePath();
  const std::string missing = ServeFile("missing.model", "gone", 404);
  // Version 2.5 shares major version 2 with the stored 2.0, so the failed download still counts as
  // success; 3.0 does not, and the 404 comes through. The made-up MD5 differs from the stored one,
  // and the only address answers 404.
  struct Case {
    std::string version;
    std::string failure;
  } cases[] = {
      {"2.5", ""},
      {"3.0", "status code is 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Decide({{"faceReq", {{"face", c.version, 3, std::string(32, '1'), {missing}, {}}}}});
    EXPECT_EQ(RunModelTask({"face"}), c.failure);
    auto stored = store_->getLocalModelInfoByName("face");
    ASSERT_TRUE(stored);
    // Whether the run succeeded or failed, the old file stays in place under the same path.
    EXPECT_EQ(stored->get_filePath(), storedPath);
    EXPECT_TRUE(std::filesystem::exists(storedPath));
  }
}

TEST_F(ModelDownload, BuiltInNamesNeedNoModelList) {
  AddBuiltIn("model/hand_v1.0.model");
  AddBuiltIn("model/body_v2.0_size1.model");
  testsupport::Reply missing;
  missing.status = 404;
  // The fixture has cleared the decided list and this address now fails, so no list can be had.
  // Two built-in names succeed regardless; adding "face", which has no built-in file, makes the
  // run fail.
  service_.SetReply(kListPath, missing);
  EXPECT_EQ(RunModelTask({"hand_v1.0.model", "body_v2.0_size1.model"}), "");
  EXPECT_NE(RunModelTask({"hand_v1.0.model", "face"}), "");
}

TEST_F(ModelDownload, LocalModelsSkipUnknownNames) {
  StoreFace();
  AddBuiltIn("model/hand_v1.0.model");
  auto task = ModelTask({});
  // Empty and null name lists both give an empty list, not null.
  EXPECT_TRUE(task->collectLocalModelInfo(std::make_shared<std::vector<std::string>>())->empty());
  EXPECT_TRUE(task->collectLocalModelInfo(nullptr)->empty());
  auto found = task->collectLocalModelInfo(std::make_shared<std::vector<std::string>>(
      std::vector<std::string>{"ghost", "face", "hand_v1.0.model"}));
  // "ghost" is left out without an error and the others keep the order of the names asked for.
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0]->get_filePath(), store_->getLocalModelInfoByName("face")->get_filePath());
  EXPECT_EQ((*found)[1]->get_filePath(), "model/hand_v1.0.model");
  // Version 1.0 is read from the file name; with no size part in it, the size is 0.
  EXPECT_EQ((*found)[1]->getVersion(), "1.0");
  EXPECT_EQ((*found)[1]->getSize(), 0);
}

}  // namespace
}  // namespace lookhub::models
