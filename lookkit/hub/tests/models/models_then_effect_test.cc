// Effect downloads with model resolution switched on, effect readiness, and the algorithm
// repository: models first, then the effect; a model failure ends the download before the
// effect's archive with the 10018 report; readiness of effects without and with
// undecryptable requirements; the repository's registration and its fetches.
#include <gtest/gtest.h>

#include "lookkit/hub/tests/models/model_fixture.h"
#include "lookkit/model/json/record_serializer.h"
#include "lookkit/repository/algorithm_repository.h"
#include "lookkit/runtime/error_constants.h"

namespace lookhub::models {
namespace {

using algorithm::AlgorithmResourceManager;
using repository::AlgorithmRepository;

// Effects are served with requirement keys in their records and fetched through the host
// callbacks, with the suffix peeker turning "faceReq" into the model "face" once Initialize has
// run. Tests that need models call Decide before Initialize, so that switching resolution on finds
// a list already decided and starts no background fetch. The algorithm repository is a
// process-wide registration renewed for each fixture test, and it shares the fixture's model
// store, so a model fetched by one route is visible to the others.
class ModelsThenEffect : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Comes after the base SetUp, which prepares the configuration and registers the model store
    // the repository is to share.
    AlgorithmRepository::initialize(config_);
  }
  // An effect of the service whose record carries |keys|.
  std::shared_ptr<model::Effect> AddEffect(const std::string& id, const std::string& keys) {
    // The keys are raw JSON members, such as "requirements":["faceReq"]. The effect is decoded
    // from the service's own record, so they reach the test through the real serializer.
    testsupport::EffectSpec spec;
    spec.id = id;
    spec.extra_keys = keys;
    service_.AddEffect(spec);
    return model::json::decodeFromString<model::Effect>(service_.EffectJson(id));
  }
  // One fetchEffect through the host callbacks; the outcome's kind.
  std::string Fetch(const std::shared_ptr<model::Effect>& effect, int32_t* code = nullptr) {
    // The host lives on this stack frame and the callbacks hold its address, so the function must
    // not return while one can still arrive: it waits for the outcome, then drains the main
    // looper.
    e2e::HostEvents host;
    hub_->fetchEffect(effect, &e2e::HostEvents::OnSuccess, &host, &host,
                      &e2e::HostEvents::OnProgress, &host, &e2e::HostEvents::OnFailure, &host,
                      &host);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(host.waitOutcomes(1));
    e2e::FlushMainLooper();
    const e2e::HostEvents::Event outcome = host.outcome();
    // On success the caller's code keeps its old value.
    if (code && outcome.failure)
      *code = outcome.failure->get_errorCode();
    return outcome.kind;
  }
  std::string faceBytes_ = ModelBytes("face");
};

TEST_F(ModelsThenEffect, CurrentModelsGoStraightToTheEffect) {
  Decide({{"faceReq", {Served("face", "2.0", 3, faceBytes_)}}});
  Initialize();
  auto first = AddEffect("e1", "\"requirements\":[\"faceReq\"]");
  ASSERT_EQ(Fetch(first), "success");
  EXPECT_EQ(service_.CountRequests("/files/face.model"), 1u);
  EXPECT_EQ(service_.CountRequests("/files/e1.zip"), 1u);
  EXPECT_TRUE(hub_->isEffectReady(first));

  auto second = AddEffect("e2", "\"requirements\":[\"faceReq\"]");
  ASSERT_EQ(Fetch(second), "success");
  // The second effect needs the same model, now stored and current, so the model count stays at 1
  // while its own archive is fetched. The events likewise hold just the first effect's start and
  // success.
  EXPECT_EQ(service_.CountRequests("/files/face.model"), 1u);
  EXPECT_EQ(service_.CountRequests("/files/e2.zip"), 1u);
  EXPECT_EQ(events_->events(), (std::vector<std::string>{"start face face", "success face face"}));
}

TEST_F(ModelsThenEffect, ModelFailureEndsTheDownloadBeforeTheEffect) {
  Decide({{"faceReq", {Served("face", "2.0", 3, faceBytes_)}}});
  Initialize();
  // "ghostReq" maps to "ghost", which the decided list lacks, so the model step fails and the
  // archive is never requested.
  auto effect = AddEffect("e3", "\"requirements\":[\"ghostReq\"]");
  ASSERT_EQ(Fetch(effect), "fail");
  EXPECT_EQ(service_.CountRequests("/files/e3.zip"), 0u);
  auto reports = monitor_->reports(monitor::MonitorConstants::DOWNLOAD_EFFECT_SUCCESS_RATE);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].status, 1);
  EXPECT_EQ(reports[0].fields["error_code"], std::to_string(ErrorConstants::CODE_MODEL_FETCH_FAIL));
  // The model task's own message is kept after the effect-level text, so the report names the
  // model at fault.
  EXPECT_EQ(reports[0].fields["error_msg"],
            "download effect failed because of model fetcher failed! detail: model: ghost not "
            "exist in server");
  EXPECT_FALSE(hub_->isEffectReady(effect));
}

TEST_F(ModelsThenEffect, ReadinessOfEffectsWithoutAndWithUndecryptableRequirements) {
  auto plain = AddEffect("e4", "");
  auto sealed = AddEffect("e5", "\"requirements_sec\":[\"c2VhbGVk\"]");
  EXPECT_FALSE(hub_->isEffectReady(plain));  // not downloaded yet
  ASSERT_EQ(Fetch(plain), "success");
  // Model resolution is still off here, so the requirements do not stop the download; they only
  // keep the effect from being ready afterwards.
  ASSERT_EQ(Fetch(sealed), "success");
  EXPECT_TRUE(hub_->isEffectReady(plain));
  EXPECT_FALSE(hub_->isEffectReady(sealed));

  // With model resolution on, such an effect is not even downloaded.
  Initialize();
  // A new effect, because e5 is already downloaded and could not show that the archive is left
  // alone.
  auto other = AddEffect("e6", "\"requirements_sec\":[\"c2VhbGVk\"]");
  ASSERT_EQ(Fetch(other), "fail");
  EXPECT_EQ(service_.CountRequests("/files/e6.zip"), 0u);
}

// A plain TEST, because the fixture's SetUp would register a repository.
TEST(AlgorithmRepositoryRegistration, GetInstanceBeforeInitializeFails) {
  // The threadsafe style runs the test binary anew for the child, so registrations made by earlier
  // tests in this process are not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, where nothing has registered a repository yet.
  EXPECT_EXIT(
      {
        try {
          AlgorithmRepository::getInstance();
        } catch (const std::exception& error) {
          std::fprintf(stderr, "%s\n", error.what());
          // Exit code 0 means it threw with nothing registered, 2 that it threw although
          // registered, and 3 that it did not throw. The printed message is matched as well.
          std::exit(AlgorithmRepository::isInitialized() ? 2 : 0);
        }
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "Please initialize AlgorithmRepository first!");
}

TEST_F(ModelsThenEffect, SecondInitializeSharesTheRegisteredModelStore) {
  auto first = AlgorithmRepository::getInstance();
  EXPECT_TRUE(AlgorithmRepository::isInitialized());
  // A separate configuration over the same service and folder: initializing again replaces the
  // repository instance, yet the new one takes the model store already registered.
  auto again = e2e::MakeConfig(service_, dir_);
  AlgorithmRepository::initialize(again);
  auto second = AlgorithmRepository::getInstance();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->get_modelCache(), second->get_modelCache());
  EXPECT_EQ(second->get_modelCache(), store_);
}

TEST_F(ModelsThenEffect, RepositoryFetches) {
  using Names = std::shared_ptr<std::vector<std::string>>;
  Decide({{"faceReq", {Served("face", "2.0", 3, faceBytes_)}}});
  Initialize();
  auto repository = AlgorithmRepository::getInstance();
  auto requirements = std::make_shared<std::vector<std::string>>(1, "faceReq");

  auto needed = std::make_shared<e2e::Answer<Names>>();
  hub_->get_lookHub()->fetchResourcesNeededByRequirements(requirements, needed);
  ASSERT_TRUE(needed->wait());
  EXPECT_TRUE(needed->succeeded());
  // The answer hands back the requirements as given, "faceReq", not the model names they map to;
  // it arrives on the main looper thread, with the model already stored.
  EXPECT_EQ(*needed->value(), *requirements);
  EXPECT_EQ(needed->thread(), e2e::MainLooperThread());
  EXPECT_TRUE(store_->getLocalModelInfoByName("face"));

  // This call takes requirements, unlike the fetch by model names further down; null gives an
  // empty list.
  auto local = repository->fetchLocalModelInfo(requirements);
  ASSERT_EQ(local->size(), 1u);
  EXPECT_TRUE(repository->fetchLocalModelInfo(nullptr)->empty());
  EXPECT_EQ(repository->findResourceUri(0, "face"),
            "file://" + store_->getLocalModelInfoByName("face")->get_filePath());

  auto handle = std::make_shared<e2e::Answer<int64_t>>();
  auto modelNames = std::make_shared<algorithm::AlgorithmEffectFetcher::ModelNames>();
  (*modelNames)["handReq"] = {"ghost"};
  hub_->get_lookHub()->fetchResourcesByRequirementsAndModelNames(
      std::make_shared<std::vector<std::string>>(1, "handReq"), modelNames, handle);
  ASSERT_TRUE(handle->wait());
  EXPECT_FALSE(handle->succeeded());

  auto named = std::make_shared<e2e::Answer<Names>>();
  // Here "face" is the model name itself. It is already stored, and the listener must still be
  // called, exactly once.
  repository->fetchResourcesWithModelNames(std::make_shared<std::vector<std::string>>(1, "face"),
                                           named);
  ASSERT_TRUE(named->wait());
  EXPECT_TRUE(named->succeeded());
  EXPECT_EQ(named->count(), 1);
}

TEST_F(ModelsThenEffect, WithoutATaskManagerNoListenerIsCalled) {
  // The task manager is removed from a configuration of its own, because TearDown still flushes
  // the one belonging to the fixture's configuration.
  auto bare = e2e::MakeConfig(service_, dir_);
  bare->set_taskManager(nullptr);
  AlgorithmRepository::initialize(bare);
  auto repository = AlgorithmRepository::getInstance();
  auto names = std::make_shared<std::vector<std::string>>(1, "face");
  auto a = std::make_shared<e2e::Answer<std::shared_ptr<std::vector<std::string>>>>();
  auto b = std::make_shared<e2e::Answer<int64_t>>();
  auto c = std::make_shared<e2e::Answer<std::shared_ptr<std::vector<std::string>>>>();
  repository->fetchResourcesNeededByRequirements(names, a);
  repository->fetchResourcesByRequirementsAndModelNames(names, nullptr, b);
  repository->fetchResourcesWithModelNames(3, names, c);
  // A callback posted to the main looper would run here, so the zero sum also rules out late
  // calls.
  e2e::FlushMainLooper();
  EXPECT_EQ(a->count() + b->count() + c->count(), 0);
  EXPECT_EQ(service_.CountRequests(kListPath), 0u);
}

}  // namespace
}  // namespace lookhub::models
