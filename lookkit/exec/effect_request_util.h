// EffectRequestUtil: the common query parameters every effect-service request carries,
// built from the configuration, and the model environment it asks for.
#pragma once

#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/model/util/request_util.h"

namespace lookhub::util {

class EffectRequestUtil {
 public:
  // access_key, device_id, device_type, device_platform, region, sdk_version, app_version,
  // channel, aid, app_language (each when present and not empty), the iop entries (an entry
  // keeps the place of a key already there), gpu, filter_type (when above 0) and
  // platform_ab_params (always).
  static RequestParams addCommonParams(const EffectConfig& config);
  // Whether the channel contains "online" (case-sensitive); without a channel, whether the
  // model environment is ONLINE. A configuration always has a channel, so it decides.
  static bool isModelOnlineEnv(const EffectConfig& config);
  static bool isModelOnlineEnv(const std::optional<std::string>& channel,
                               const std::optional<EffectConfig::ModelFileEnv>& modelFileEnv);
};

// The folder of the settings store: the effect folder.
std::string getSettingDir(const EffectConfig& config);

}  // namespace lookhub::util
