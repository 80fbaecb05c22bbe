// EffectConstants: the effect platform's shared literal values: cache-key words, archive
// suffixes, environment names, a size unit and the platform name. Fixed; any thread.
#pragma once

#include <cstdint>

namespace lookhub::common {

class EffectConstants {
 public:
  static const EffectConstants& getInstance();

  static constexpr const char* KEY_EFFECT_CHANNEL = "effectchannel";
  static constexpr const char* KEY_HOT_GALLERY = "effectgalleryhot";
  static constexpr const char* KEY_UPDATE_TIME = "updatetime";
  static constexpr const char* KEY_EFFECT_VERSION = "effect_version";
  static constexpr const char* KEY_CATEGORY_VERSION = "category_version";
  // The effect_type of a grouping effect, whose `children` name its child effects.
  static constexpr int32_t EFFECT_TYPE_PARENT = 1;
  static constexpr const char* ZIP_SUFFIX = ".zip";
  static constexpr const char* GIF_SUFFIX = ".gif";
  // What the effect folder holds beside effects: the update check's settings store and
  // the downloaded resources. No effect may unpack over them.
  static constexpr const char* UPDATE_SETTINGS_NAME = "version";
  static constexpr const char* RESOURCE_FOLDER = "resource_ex";
  static constexpr const char* ENV_TEST = "test";
  static constexpr const char* ENV_LOCAL_TEST = "local_test";
  static constexpr const char* ENV_ONLINE = "online";
  static constexpr int32_t BYTES_PER_KB = 1024;
  static constexpr const char* PLATFORM_ANDROID = "android";

 private:
  EffectConstants() = default;
};

}  // namespace lookhub::common
