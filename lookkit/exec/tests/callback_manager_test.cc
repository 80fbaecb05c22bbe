// The listener registry: one listener per task id, looked up by its result type.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/exec/callback_manager.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/runtime/object.h"

namespace lookhub {
namespace {

using model::ExceptionResult;

class Recorder : public listener::ILookHubBaseListener<std::shared_ptr<std::string>> {
 public:
  void onSuccess(std::shared_ptr<std::string>) override {}
  void onFail(std::shared_ptr<std::string>, std::shared_ptr<ExceptionResult>) override {}
};

TEST(CallbackManager, StoresOneListenerPerTaskId) {
  using Listener = listener::ILookHubBaseListener<std::shared_ptr<std::string>>;
  listener::CallbackManager manager;
  auto first = std::make_shared<Recorder>();
  auto second = std::make_shared<Recorder>();
  EXPECT_FALSE(manager.getLookHubBaseListener<std::shared_ptr<std::string>>("1"));
  manager.putLookHubBaseListener("1", first);
  manager.putLookHubBaseListener("1", second);
  EXPECT_EQ(manager.getLookHubBaseListener<std::shared_ptr<std::string>>("1"),
            std::static_pointer_cast<Listener>(second));
  // Still stored after the lookup; gone after removal; removing twice is harmless.
  EXPECT_TRUE(manager.getLookHubBaseListener<std::shared_ptr<std::string>>("1"));
  manager.removeLookHubBaseListener("1");
  manager.removeLookHubBaseListener("1");
  EXPECT_FALSE(manager.getLookHubBaseListener<std::shared_ptr<std::string>>("1"));
  // An object that is no listener is never returned as one.
  manager.putLookHubBaseListener("2", std::make_shared<core::Object>());
  EXPECT_FALSE(manager.getLookHubBaseListener<std::shared_ptr<std::string>>("2"));
  // destroy empties the registry, which takes new entries afterwards.
  manager.putLookHubBaseListener("3", first);
  manager.destroy();
  EXPECT_FALSE(manager.getLookHubBaseListener<std::shared_ptr<std::string>>("3"));
  manager.putLookHubBaseListener("4", first);
  EXPECT_TRUE(manager.getLookHubBaseListener<std::shared_ptr<std::string>>("4"));
}

}  // namespace
}  // namespace lookhub
