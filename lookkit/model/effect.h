// The effect record's companions: the expected archive MD5 and the argument record of the
// effect-list download. The record itself is generated into records.h; its derived
// getters, equality and text form are in effect.cc.
#pragma once

#include <optional>
#include <string>

#include "lookkit/model/records.h"
#include "lookkit/runtime/object.h"

namespace lookhub::model {

// The uri of the effect's file_url (the archive's MD5) when present and not empty.
std::optional<std::string> expectedMd5(const Effect& effect);

// The optional panel handed with an effect-list download to each effect's download.
class DownloadEffectExtra : public core::Object {
 public:
  explicit DownloadEffectExtra(std::optional<std::string> panel) : panel_(std::move(panel)) {}
  const std::optional<std::string>& get_panel() const { return panel_; }
  void set_panel(std::optional<std::string> panel) { panel_ = std::move(panel); }

 private:
  std::optional<std::string> panel_;
};

}  // namespace lookhub::model
