// The update-tag table's two tasks: ReadUpdateTagTask loads the table (tag id → update time,
// texts) from the effect cache entry "updatetime"; WriteUpdateTagTask replaces it. Both run
// on the configuration's executor and deliver to the listener registered under their id on
// the main looper: the table, or the empty text after a write.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/task/string_map_json.h"

namespace lookhub::task {

using TagTable = std::shared_ptr<TextMap>;

class ReadUpdateTagTask : public BaseTask {
 public:
  static constexpr const char* KEY_UPDATE_TIME = "updatetime";

  ReadUpdateTagTask(std::shared_ptr<EffectConfig> config, std::string taskFlag);

 protected:
  void execute() override;
  void onCancel() override;

 private:
  void onFail(std::shared_ptr<model::ExceptionResult> failure);

  std::shared_ptr<EffectConfig> config_;
  std::string taskFlag_;
};

class WriteUpdateTagTask : public BaseTask {
 public:
  static constexpr const char* TAG = "WriteUpdateTagTask";

  WriteUpdateTagTask(std::shared_ptr<EffectConfig> config, std::string taskFlag, TagTable tags);

 protected:
  void execute() override;
  void onCancel() override;

 private:
  std::shared_ptr<EffectConfig> config_;
  std::string taskFlag_;
  TagTable tags_;
};

}  // namespace lookhub::task
