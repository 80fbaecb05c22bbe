#include "lookkit/exec/effect_config.h"

#include "lookkit/exec/platform_effect_fetcher.h"
#include "lookkit/model/effect_constants.h"
#include "lookkit/model/util/text_utils.h"

namespace lookhub {
namespace {

using common::EffectConstants;

template <typename T>
EffectConfig::HolderRef<T> holderOf(std::shared_ptr<T> value) {
  return std::make_shared<EffectConfig::Holder<T>>(std::move(value));
}

bool presentAndNotEmpty(const EffectConfig::Text& text) {
  return text && !text->empty();
}

}  // namespace

EffectConfig::Builder& EffectConfig::Builder::iop(const Text& lx,
                                                  const Text& ly,
                                                  const Text& cyCode) {
  if (presentAndNotEmpty(lx))
    iopInfo_[KEY_LX] = *lx;
  if (presentAndNotEmpty(ly))
    iopInfo_[KEY_LY] = *ly;
  if (presentAndNotEmpty(cyCode))
    iopInfo_[KEY_CY_CODE] = *cyCode;
  return *this;
}

// Without a fetcher of the builder's, the configuration starts with the platform's own. That
// fetcher holds the configuration weakly (the configuration holds it), so it is made once the
// configuration has its owner.
std::shared_ptr<EffectConfig> EffectConfig::Builder::build() const {
  auto config = std::make_shared<EffectConfig>(*this);
  if (!effectFetcher_)
    config->setEffectFetcher(makePlatformEffectFetcher(config));
  return config;
}

// The builder's values are read once: its iop map is copied and its model-download listener
// is not carried over, so later changes to the builder reach no built configuration.
EffectConfig::EffectConfig(const Builder& b)
    : apiAddress_(std::string(API_ADDRESS)),
      accessKey_(b.accessKey_),
      sdkVersion_(b.sdkVersion_),
      appVersion_(b.appVersion_),
      deviceId_(b.deviceId_),
      channel_(
          util::TextUtils::equals(b.channel_, std::string(EffectConstants::ENV_TEST)) ||
                  util::TextUtils::equals(b.channel_, std::string(EffectConstants::ENV_LOCAL_TEST))
              ? EffectConstants::ENV_TEST
              : EffectConstants::ENV_ONLINE),
      platform_(b.platform_.value_or(EffectConstants::PLATFORM_ANDROID)),
      deviceType_(b.deviceType_),
      effectDir_(b.effectDir_.value_or(std::string())),
      region_(b.region_),
      appId_(b.appID_.value_or("0")),
      appLanguage_(b.appLanguage_),
      iopInfo_(b.iopInfo_),
      retryCount_(b.retryCount_),
      requestStrategy_(b.requestStrategy_),
      jsonConverter_(b.jsonConverter_ ? b.jsonConverter_
                                      : std::make_shared<bridge::jsonconverter::IJsonConverter>()),
      effectNetWorker_(holderOf(b.effectNetWorker_)),
      monitorReport_(holderOf(b.monitorReport_)),
      fileUnZipper_(holderOf<bridge::IFileUnzipper>(nullptr)),
      executor_(b.mExecutor_
                    ? b.mExecutor_
                    : std::make_shared<tessel::foundation::concurrent::executor::AsyncExecutor>()),
      effectFetcher_(holderOf(b.effectFetcher_)),
      cache_(holderOf(b.cache_)),
      gpuVersion_(b.gpuVersion_),
      testStatus_(b.testStatus_),
      taskManager_(task::TaskManager::Builder().setExecutor(executor_).build()),
      host_(b.hosts_),
      draftList_(b.draftList_),
      appContext_(b.appContext_),
      modelType_(b.modelType_),
      exclusionPattern_(b.exclusionPattern_),
      modelFileEnv_(b.modelFileEnv_),
      // With an empty effect folder the models go to "algorithm", never to "/algorithm".
      algorithmDir_(b.algorithmDir_      ? *b.algorithmDir_
                    : effectDir_.empty() ? std::string("algorithm")
                                         : effectDir_ + "/algorithm"),
      callbackManager_(std::make_shared<listener::CallbackManager>()),
      filterType_(b.filterType_) {}

void EffectConfig::setCustomLogger(std::shared_ptr<tessel::foundation::logger::ILogger> logger) {
  tessel::foundation::logger::Logger::setLogger(std::move(logger));
}

}  // namespace lookhub
