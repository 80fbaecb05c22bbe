// The favourite change's request: a POST in JSON form to the favourite path without query,
// its parameters the common ones, the panel, the ids as a JSON array text, the type, and the
// extra parameters last.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/exec/effect_config.h"
#include "lookkit/task/mod_favorite_task.h"

namespace lookhub::task {
namespace {

class ModFavoriteProbe : public ModFavoriteTask {
 public:
  using ModFavoriteTask::buildRequest;
  using ModFavoriteTask::ModFavoriteTask;
};

TEST(ModFavoriteRequest, PostInJsonFormWithTheIdsAndType) {
  auto config = EffectConfig::Builder()
                    .hosts(std::string("http://h"))
                    .channel(std::string("online"))
                    .accessKey(std::string("key"))
                    .build();
  for (bool isFavorite : {true, false}) {
    ModFavoriteProbe task(
        config, std::string("p"), "1",
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"1\"", "2"}),
        std::make_shared<std::map<std::string, std::string>>(
            std::map<std::string, std::string>{{"panel", "x"}}),
        isFavorite);
    auto request = task.buildRequest();
    EXPECT_EQ(request->get_url(), "http://h/effect/api/v3/effect/favorite");
    EXPECT_EQ(request->get_method(), bridge::network::HTTPMethod::POST);
    EXPECT_EQ(request->get_contentType(), std::optional<std::string>("application/json"));
    ASSERT_TRUE(request->get_params());
    const auto& params = *request->get_params();
    EXPECT_EQ(params.at("effect_ids"), "[\"1\\\"\",\"2\"]");
    EXPECT_EQ(params.at("type"), isFavorite ? "1" : "0");
    EXPECT_EQ(params.at("panel"), "x");
    EXPECT_EQ(params.at("access_key"), "key");
  }
}

}  // namespace
}  // namespace lookhub::task
