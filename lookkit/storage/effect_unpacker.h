// EffectUnpacker: unpacks an effect archive into a folder with the configuration's host
// unzipper when one is installed, otherwise with the file layer's bounded extractor. Used by
// the effect store and the effect downloads' old-cache path. Any thread.
#pragma once

#include <string>

#include "lookkit/core/effect_config.h"

namespace lookhub::cache {

class EffectUnpacker {
 public:
  // True when the archive was unpacked into `destination`.
  static bool unpack(const EffectConfig& config,
                     const std::string& zipPath,
                     const std::string& destination);
};

}  // namespace lookhub::cache
