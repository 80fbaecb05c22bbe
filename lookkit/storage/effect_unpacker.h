// EffectUnpacker: what the effect store and the effect downloads' old-cache path do alike
// when they unpack an effect: extract the archive into "<target>_tmp" with the
// configuration's host unzipper when one is installed (otherwise the file layer's bounded
// extractor), move it over the target, and tell the configuration's monitor the outcome.
// Callers check first that the target is theirs to write. Any thread.
#pragma once

#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"

namespace lookhub::cache {

class EffectUnpacker {
 public:
  // True when the archive was unpacked into `destination`.
  static bool unpack(const EffectConfig& config,
                     const std::string& zipPath,
                     const std::string& destination);
  // Removes `tmp`, unpacks into it and moves it over `target` (replacing an older folder);
  // on failure neither `tmp` nor `target` is left. True on success.
  static bool unpackReplacing(const EffectConfig& config,
                              const std::string& zipPath,
                              const std::string& tmp,
                              const std::string& target);
  // The unpacking's monitor record, when the configuration has a monitor.
  static void report(const EffectConfig& config,
                     bool success,
                     const model::Effect& effect,
                     const std::string& error);
};

}  // namespace lookhub::cache
