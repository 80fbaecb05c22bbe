// EffectUnZipper: the unzipper of an effect download. It unpacks the stored archive through
// the effect store registered for the archive's folder; without one ("old cache") it unpacks
// into the effect's unzipPath itself, only when that folder lies directly inside the
// archive's folder, and removes the archive. A fetch whose expected effect folder differs
// from the archive's folder is reported to the monitor. Used by the downloading thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/effect_config.h"
#include "lookkit/model/records.h"
#include "lookkit/storage/download/unzipper.h"

namespace lookhub::download {

class EffectUnZipper : public IUnZipper {
 public:
  static constexpr const char* TAG = "EffectUnZipper";

  // `effectDir` is the effect folder the fetch expects.
  EffectUnZipper(std::shared_ptr<model::Effect> effect,
                 std::optional<std::string> effectDir,
                 std::shared_ptr<EffectConfig> config);

  bool execUnZip(const std::string& zipPath) override;

  const std::shared_ptr<model::Effect>& get_effect() const { return effect_; }
  const std::optional<std::string>& get_effectDir() const { return effectDir_; }
  const std::shared_ptr<EffectConfig>& get_config() const { return config_; }

 private:
  void reportFolderMismatch(const std::string& parent) const;
  bool unzipInOldCache(const std::string& zipPath, const std::string& parent);

  const std::shared_ptr<model::Effect> effect_;
  const std::optional<std::string> effectDir_;
  const std::shared_ptr<EffectConfig> config_;
};

}  // namespace lookhub::download
