// The configuration built from its builder, and the common query parameters and model
// environment the requests take from it.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/exec/effect_config.h"
#include "lookkit/exec/effect_request_util.h"
#include "lookkit/task/effect_fetcher_impl.h"

namespace lookhub {
namespace {

using util::EffectRequestUtil;
using util::NetworkUtils;
using Env = EffectConfig::ModelFileEnv;

// Pins the values that a configuration gets when the builder is given nothing. With an empty
// effect folder the algorithm folder is the bare "algorithm", without a leading slash;
// ChannelFoldersAndIop shows the form with a folder.
TEST(EffectConfig, EmptyBuilderDefaults) {
  auto config = EffectConfig::Builder().build();
  EXPECT_EQ(config->get_channel(), "online");
  EXPECT_EQ(config->get_platform(), "android");
  EXPECT_EQ(config->get_effectDir(), "");
  EXPECT_EQ(config->get_appId(), "0");
  EXPECT_EQ(config->get_algorithmDir(), "algorithm");
  EXPECT_EQ(config->get_retryCount(), 3);
  EXPECT_EQ(config->get_requestStrategy(), 0);
  EXPECT_EQ(config->get_modelType(), model::algorithm::FetchModelType::ORIGIN);
  EXPECT_TRUE(config->get_iopInfo().empty());
  EXPECT_TRUE(config->get_jsonConverter());
  EXPECT_TRUE(config->get_executor());
  // The task manager must run on the configuration's own executor, not on a second one.
  EXPECT_EQ(config->get_taskManager()->get_executor(), config->get_executor());
  EXPECT_EQ(config->get_apiAddress(), "/effect/api");
  // The holders themselves exist, as the calls through them need, but what they hold is null.
  for (bool empty : {!config->get_effectNetWorker()->get(), !config->get_monitorReport()->get(),
                     !config->get_fileUnZipper()->get(), !config->get_cache()->get()})
    EXPECT_TRUE(empty);
  // The platform's own fetcher, over this configuration.
  auto fetcher =
      std::dynamic_pointer_cast<bridge::EffectFetcherImpl>(config->get_effectFetcher()->get());
  // An assertion rather than an expectation, because the next line dereferences the fetcher and
  // the cast gives null for another type.
  ASSERT_TRUE(fetcher);
  EXPECT_EQ(fetcher->get_effectConfig(), config);
}

// A builder's fetcher is kept; each configuration without one gets a platform fetcher of its
// own, which holds its configuration weakly.
TEST(EffectConfig, BuilderFetcherOrAPlatformFetcherPerConfiguration) {
  // Only the identity of this fetcher matters here, so it is created without a configuration.
  auto given = std::make_shared<bridge::EffectFetcherImpl>(nullptr);
  EXPECT_EQ(EffectConfig::Builder().effectFetcher(given).build()->get_effectFetcher()->get(),
            given);

  EffectConfig::Builder builder;
  auto first = builder.build();
  auto second = builder.build();
  EXPECT_NE(first->get_effectFetcher()->get(), second->get_effectFetcher()->get());
  // first is the test's only strong reference to the configuration, while kept holds its fetcher
  // alive. If the fetcher owned the configuration, the two would keep each other alive and
  // released would not expire after the reset.
  std::weak_ptr<EffectConfig> released = first;
  std::shared_ptr<bridge::EffectFetcher> kept = first->get_effectFetcher()->get();
  first.reset();
  EXPECT_TRUE(released.expired());
}

TEST(EffectConfig, ChannelFoldersAndIop) {
  // Of these inputs, "test" and "local_test" become "test". The comparison respects case, so
  // "Test" becomes "online", as do an unknown name and an unset channel.
  const std::pair<std::optional<std::string>, const char*> channels[] = {{"local_test", "test"},
                                                                         {"test", "test"},
                                                                         {"Test", "online"},
                                                                         {"beta", "online"},
                                                                         {std::nullopt, "online"}};
  for (const auto& [given, channel] : channels)
    EXPECT_EQ(EffectConfig::Builder().channel(given).build()->get_channel(), channel);
  // Without an algorithm folder of its own, the configuration derives one below the effect folder.
  // A folder that is given is used as it stands, not placed under "/fx".
  EXPECT_EQ(EffectConfig::Builder().effectDir("/fx").build()->get_algorithmDir(), "/fx/algorithm");
  EXPECT_EQ(EffectConfig::Builder().effectDir("/fx").algorithmDir("/m").build()->get_algorithmDir(),
            "/m");

  EffectConfig::Builder builder;
  // The first argument is stored under "lx" and the second under "ly". Neither the empty text nor
  // the unset value adds an entry.
  builder.iop("1", "", std::nullopt);
  EXPECT_EQ(builder.get_iopInfo(), (EffectConfig::StringMap{{"lx", "1"}}));
  // An unset argument leaves the earlier entry in place, so the calls add up: "lx" stays "1" when
  // "ly" arrives.
  builder.iop(std::nullopt, "2", std::nullopt);
  EXPECT_EQ(builder.get_iopInfo(), (EffectConfig::StringMap{{"lx", "1"}, {"ly", "2"}}));
}

TEST(EffectConfig, BuildsShareNoHolderAndLaterBuilderChangesReachNone) {
  EffectConfig::Builder builder;
  builder.iop("1", std::nullopt, std::nullopt);
  auto first = builder.build();
  auto second = builder.build();
  // These comparisons are between pointers: two builds from one builder must not share a holder,
  // an executor or a manager, even though their settings are equal.
  EXPECT_NE(first->get_effectNetWorker(), second->get_effectNetWorker());
  EXPECT_NE(first->get_cache(), second->get_cache());
  EXPECT_NE(first->get_executor(), second->get_executor());
  EXPECT_NE(first->get_taskManager(), second->get_taskManager());
  EXPECT_NE(first->callbackManager(), second->callbackManager());
  // The builder changes after both builds. first must still lack "ly", which shows that it has its
  // own map and does not refer to the builder's.
  builder.iop(std::nullopt, "2", std::nullopt);
  EXPECT_EQ(first->get_iopInfo().count("ly"), 0u);
  EXPECT_FALSE(first->get_modelDownloadEventListener());
}

TEST(EffectRequestUtil, CommonParamsInOrder) {
  // Setting platform and app id to empty texts replaces their defaults and drops both from the
  // query. The channel and platform_ab_params remain, the latter with request strategy 0.
  EXPECT_EQ(
      NetworkUtils::buildRequestUrl(EffectRequestUtil::addCommonParams(
                                        *EffectConfig::Builder().platform("").appID("").build()),
                                    "h"),
      "h?channel=online&platform_ab_params=0");
  // Sets a value for nearly every common parameter, so that the expected text below fixes their
  // names and their order. The strategy 2 appears there as platform_ab_params=2.
  auto full = EffectConfig::Builder()
                  .accessKey("k")
                  .deviceId("d")
                  .deviceType("t")
                  .platform("pc")
                  .region("BR")
                  .sdkVersion("1")
                  .appVersion("2")
                  .appID("9")
                  .appLanguage("en")
                  .iop(std::nullopt, "ly 1&x", std::nullopt)
                  .gpuInfo("g")
                  .filterType(3)
                  .requestStrategy(2)
                  .build();
  EXPECT_EQ(NetworkUtils::buildRequestUrl(EffectRequestUtil::addCommonParams(*full), "h"),
            "h?access_key=k&device_id=d&device_type=t&device_platform=pc&region=BR&sdk_version=1&"
            "app_version=2&channel=online&aid=9&app_language=en&ly=ly 1&x&gpu=g&filter_type=3&"
            "platform_ab_params=2");
  // Filter type 0 is not sent; the defaults of platform and app id are.
  auto zero = EffectConfig::Builder().filterType(0).build();
  EXPECT_EQ(NetworkUtils::buildRequestUrl(EffectRequestUtil::addCommonParams(*zero), "h"),
            "h?device_platform=android&channel=online&aid=0&platform_ab_params=0");
  // The settings folder is the effect folder itself, with no subfolder added.
  EXPECT_EQ(util::getSettingDir(*EffectConfig::Builder().effectDir("/fx").build()), "/fx");
}

TEST(EffectRequestUtil, ModelEnvironment) {
  // A given channel decides alone: "online_beta" counts as online without an environment, whereas
  // "Online" does not, even with Env::ONLINE. Without a channel the environment decides, and with
  // neither the answer is false.
  struct Case {
    std::optional<std::string> channel;
    std::optional<Env> env;
    bool online;
  } cases[] = {{"online_beta", std::nullopt, true},
               {"Online", Env::ONLINE, false},
               {std::nullopt, std::nullopt, false},
               {std::nullopt, Env::ONLINE, true}};
  for (const Case& c : cases)
    EXPECT_EQ(EffectRequestUtil::isModelOnlineEnv(c.channel, c.env), c.online)
        << c.channel.value_or("none");
  // A built configuration has "test" or "online": the channel decides, not the environment.
  EXPECT_TRUE(EffectRequestUtil::isModelOnlineEnv(
      *EffectConfig::Builder().modelFileEnv(Env::TEST).channel("beta").build()));
  // The opposite conflict to the one above: channel "test" wins over Env::ONLINE, so the answer is
  // false.
  EXPECT_FALSE(EffectRequestUtil::isModelOnlineEnv(
      *EffectConfig::Builder().modelFileEnv(Env::ONLINE).channel("test").build()));
}

}  // namespace
}  // namespace lookhub
