#include "extension/startup/gesture_settings.h"

#include "ceflib/common/config.h"
#include "ceflib/common/config_cloud.h"

namespace extension {

int32_t GetGestureDetectTime() {
  util::LoadConfig();
  if (util::IsGestureDetectTimeFromConfig())
    return util::GetGestureDetectTime();
  return ConfigCloud::GetInstance()->GetGestureDetectTime();
}

}  // namespace extension
