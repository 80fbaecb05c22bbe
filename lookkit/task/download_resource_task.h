// DownloadResourceTask: downloads one file of a resource list straight through the network
// client, trying the address prefixes in order (a blank prefix means the uri alone). The first
// answer with status 200 replaces the file at filePath; the listener (an
// ILookHubBaseListener<float> registered under the task flag) then hears 1.0. No uri fails
// with 10015, no prefix with 10002, and when every prefix failed the last failure is reported
// (NetException with the status or -2 without an answer, or the exception) with 0.0. A
// cancelled task reports nothing. Runs on the configuration's executor; the listener call is
// posted to the main looper.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "lookkit/exec/base_task.h"
#include "lookkit/exec/effect_config.h"
#include "lookkit/model/url_model_with_prefix.h"

namespace lookhub::task {

class DownloadResourceTask : public BaseTask {
 public:
  static constexpr const char* TAG = "DownloadResourceTask";

  DownloadResourceTask(std::shared_ptr<EffectConfig> effectConfig,
                       std::shared_ptr<model::UrlModelWithPrefix> urlModel,
                       std::string filePath,
                       std::string taskFlag);

 protected:
  void execute() override;
  void onCancel() override {}

 private:
  // One address: none when the file was written, else the failure of an answer that was
  // missing or not 200 (logged); failures of the file layer throw.
  std::exception_ptr download(const std::string& url);
  void fail(std::shared_ptr<model::ExceptionResult> failure);

  std::shared_ptr<EffectConfig> effectConfig_;
  std::shared_ptr<model::UrlModelWithPrefix> urlModel_;
  std::string filePath_;
  std::string taskFlag_;
};

}  // namespace lookhub::task
