/*
 * Turns a configuration into the parameters of a request and decides whether it asks for the
 * online model environment. Optional texts pass through putPresent, which drops missing and empty
 * ones, while the iop entries, the filter type and the platform parameter are put directly under
 * rules of their own.
 */
#include "lookkit/exec/effect_request_util.h"

#include "lookkit/model/effect_constants.h"

namespace lookhub::util {
namespace {

void putPresent(RequestParams& params, const char* key, const std::optional<std::string>& value) {
  if (value && !value->empty())
    params.put(key, value);
}

}  // namespace

RequestParams EffectRequestUtil::addCommonParams(const EffectConfig& config) {
  RequestParams params;
  putPresent(params, EffectConfig::KEY_ACCESS_KEY, config.get_accessKey());
  putPresent(params, EffectConfig::KEY_DEVICE_ID, config.get_deviceId());
  putPresent(params, EffectConfig::KEY_DEVICE_TYPE, config.get_deviceType());
  putPresent(params, EffectConfig::KEY_DEVICE_PLATFORM, config.get_platform());
  putPresent(params, EffectConfig::KEY_REGION, config.get_region());
  putPresent(params, EffectConfig::KEY_SDK_VERSION, config.get_sdkVersion());
  putPresent(params, EffectConfig::KEY_APP_VERSION, config.get_appVersion());
  putPresent(params, EffectConfig::KEY_CHANNEL, config.get_channel());
  putPresent(params, EffectConfig::KEY_APP_ID, config.get_appId());
  putPresent(params, EffectConfig::KEY_APP_LANGUAGE, config.get_appLanguage());
  // These entries skip the empty check of putPresent. They are put after the texts above and
  // before the three parameters below, so moving the loop changes which put comes last when an
  // entry shares a key.
  for (const auto& [key, value] : config.get_iopInfo())
    params.put(key, value);
  putPresent(params, EffectConfig::KEY_GPU_INFO, config.get_gpuVersion());
  // Presence is tested before the value is read. A filter type of 3 is sent as "3"; 0 or a
  // negative number leaves the key out.
  if (config.get_filterType() && *config.get_filterType() > 0)
    params.put(EffectConfig::KEY_FILTER_TYPE, std::to_string(*config.get_filterType()));
  params.put(EffectConfig::KEY_PLATFORM_AB_PARAM, std::to_string(config.get_requestStrategy()));
  // The device-information fetcher yields nothing on this platform.
  return params;
}

bool EffectRequestUtil::isModelOnlineEnv(const EffectConfig& config) {
  return isModelOnlineEnv(config.get_channel(), config.get_modelFileEnv());
}

bool EffectRequestUtil::isModelOnlineEnv(
    const std::optional<std::string>& channel,
    const std::optional<EffectConfig::ModelFileEnv>& modelFileEnv) {
  // A channel that is present decides alone: "test" gives false even when modelFileEnv is ONLINE.
  if (channel)
    return channel->find(common::EffectConstants::ENV_ONLINE) != std::string::npos;
  // An empty optional never equals ONLINE, so having neither value gives false.
  return modelFileEnv == EffectConfig::ModelFileEnv::ONLINE;
}

std::string getSettingDir(const EffectConfig& config) {
  return config.get_effectDir();
}

}  // namespace lookhub::util
