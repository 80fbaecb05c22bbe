// The channel and panel records and the builder that resolves a channel model into the
// channel response: ids to shared effect objects, grouping effects to their children, and
// local paths for lists from the network.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/model/build_effect_channel_response.h"
#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/model/records.h"

namespace lookhub::model {
namespace {

using json::decodeFromString;
using json::encodeToString;

// Missing keys are not errors: the lists, the panel and its icon come back as empty objects, while
// version and the front id are absent. The encoded text pins the key order and shows that nulls
// and empty lists are written out, not dropped.
TEST(ChannelRecords, EmptyObjectReadsDefaults) {
  auto channel = decodeFromString<EffectChannelModel>("{}");
  EXPECT_FALSE(channel->get_version());
  EXPECT_FALSE(channel->get_front_effect_id());
  EXPECT_TRUE(channel->get_effect_list()->empty());
  ASSERT_TRUE(channel->get_panel_model());
  ASSERT_TRUE(channel->get_panel_model()->get_icon());
  EXPECT_TRUE(channel->get_panel_model()->get_icon()->get_url_list()->empty());
  EXPECT_EQ(encodeToString(*channel),
            R"({"version":null,"effects":[],"category":[],"panel":{"text":null,"id":null,)"
            R"("icon":{"url_list":[],"uri":null},"tags":[],"tags_updated_at":null,)"
            R"("extra":null},"front_effect_id":null,"rear_effect_id":null,"collection":[],)"
            R"("url_prefix":[]})");
  // These three fields default to an empty string, unlike the channel's own version above, which
  // is absent.
  EXPECT_EQ(decodeFromString<PanelInfoModel>("{}")->get_version(), "");
  EXPECT_EQ(decodeFromString<EffectQRCode>("{}")->get_qrCodeText(), "");
  EXPECT_EQ(decodeFromString<PanelInfoModel_Extra>("{}")->get_rec_id(), "");
}

// An explicit null icon decodes as null, although a missing one gets a default record. checkValued
// fills the gap; the second call must keep the icon it finds, which the pointer comparison proves.
TEST(ChannelRecords, CheckValuedRepairsANullIcon) {
  auto channel = decodeFromString<EffectChannelModel>(R"({"panel":{"icon":null,"id":"p"}})");
  EXPECT_FALSE(channel->get_panel_model()->get_icon());
  EXPECT_TRUE(channel->checkValued());
  auto icon = channel->get_panel_model()->get_icon();
  ASSERT_TRUE(icon);
  EXPECT_TRUE(channel->checkValued());
  EXPECT_EQ(channel->get_panel_model()->get_icon(), icon);
}

// Leaving these keys out is accepted, but an explicit null is refused instead of being turned into
// the default.
TEST(ChannelRecords, NullForNonNullableKeysFails) {
  for (const char* text : {R"({"effects":null})", R"({"panel":null})", R"({"url_prefix":null})"})
    EXPECT_THROW(decodeFromString<EffectChannelModel>(text), json::JsonDecodingException) << text;
}

// Construction copies the panel into the panel model's id, whatever id the JSON gave: "P" replaces
// "X", and with no panel "X" is cleared to absent.
TEST(ChannelRecords, ResponseNamesItsPanelModelAfterItsPanel) {
  auto read = decodeFromString<EffectChannelResponse>(R"({"panel":"P","panel_model":{"id":"X"}})");
  EXPECT_EQ(read->get_panel_model()->get_id(), "P");
  auto withoutPanel = decodeFromString<EffectChannelResponse>(R"({"panel_model":{"id":"X"}})");
  EXPECT_FALSE(withoutPanel->get_panel_model()->get_id());
  EXPECT_EQ(EffectChannelResponse(std::string("Q")).get_panel_model()->get_id(), "Q");
  // The setters do not repeat it.
  EffectChannelResponse response(std::string("Q"));
  response.set_panel(std::string("R"));
  EXPECT_EQ(response.get_panel_model()->get_id(), "Q");
  // The panel model is written whole, with the id the constructor gave it.
  const std::string written = encodeToString(*read);
  EXPECT_NE(written.find(R"("panel_model":{"text":null,"id":"P","icon":)"), std::string::npos);
}

// A channel built from JSON: effects are named by effect_id; `id` gives the local paths.
std::shared_ptr<EffectChannelModel> Channel(const std::string& text) {
  return decodeFromString<EffectChannelModel>(text);
}

// Joins both ids so that two effects sharing an effect_id can be told apart, as in "a/1" and
// "a/2". An effect without an id gives "c/". The list must not be null.
std::vector<std::string> Ids(const RecordListRef<Effect>& effects) {
  std::vector<std::string> ids;
  for (const auto& effect : *effects)
    ids.push_back(effect->get_effect_id() + "/" + effect->get_id());
  return ids;
}

// Lookups use different lists: category, front and rear ids are resolved among the channel's
// effects, children among its collection. An id found only in the other list is dropped, hence no
// front for "f" and only "y" as a child.
TEST(BuildChannelResponse, ResolvesCategoriesFrontRearAndChildren) {
  using IdList = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* channel;
    IdList categoryEffects;  // of the first category, when there is one
    const char* front;       // front and rear effect_id/id, "" when absent
    IdList children;         // of the first effect
  } cases[] = {
      {"no categories", R"({"effects":[{"effect_id":"a","id":"1"}]})", {}, "", {}},
      {"duplicate effect_id: the later wins",
       R"({"effects":[{"effect_id":"a","id":"1"},{"effect_id":"a","id":"2"}],
           "category":[{"id":"c","effects":["a","missing","a"]}],
           "front_effect_id":"a","rear_effect_id":"a"})",
       {"a/2", "a/2"},
       "a/2",
       {}},
      {"front only in the collection",
       R"({"effects":[{"effect_id":"a","id":"1"}],"collection":[{"effect_id":"f","id":"9"}],
           "front_effect_id":"f","rear_effect_id":"f"})",
       {},
       "",
       {}},
      {"child only in effect_list is skipped",
       R"({"effects":[{"effect_id":"g","id":"1","effect_type":1,"children":["x","y"]},
                      {"effect_id":"x","id":"2"}],
           "collection":[{"effect_id":"y","id":"3"}]})",
       {},
       "",
       {"y/3"}},
      {"no children list",
       R"({"effects":[{"effect_id":"g","id":"1","effect_type":1,"child_effects":[{"id":"old"}]}]})",
       {},
       "",
       {}},
  };
  // Building changes the channel's own effects, so each case decodes a new one and reads the
  // children from the channel afterwards.
  for (const Case& c : cases) {
    auto channel = Channel(c.channel);
    auto response =
        util::BuildEffectChannelResponse("P", "/fx", false).buildChannelResponse(*channel);
    // The lines below dereference the response, so a null one must stop the test here.
    ASSERT_TRUE(response) << c.name;
    // Compares pointers: the response must hold the channel's list object, not an equal duplicate.
    EXPECT_EQ(response->get_all_category_effects(), channel->get_effect_list()) << c.name;
    if (channel->get_category_list()->empty()) {
      EXPECT_TRUE(response->get_category_responses()->empty()) << c.name;
    } else {
      // Unknown ids vanish while order and repeats stay: "a", "missing", "a" gives two entries,
      // both the later effect "a/2".
      EXPECT_EQ(Ids(response->get_category_responses()->front()->get_total_effects()),
                c.categoryEffects)
          << c.name;
    }
    // One expected value serves both ends, so a case must name the same front and rear effect.
    for (const auto& end : {response->get_front_effect(), response->get_rear_effect()})
      EXPECT_EQ(end ? end->get_effect_id() + "/" + end->get_id() : "", c.front) << c.name;
    // In the last case the decoded child "old" is expected to be gone: a grouping effect without a
    // children list ends with an empty one.
    EXPECT_EQ(Ids(channel->get_effect_list()->front()->get_child_effects()), c.children) << c.name;
  }
}

// Only the first URL of an icon is taken, "i1" out of two. An empty URL list and a null icon both
// end as an absent URL.
TEST(BuildChannelResponse, CopiesCategoryFieldsAndFirstIcons) {
  auto channel = Channel(R"({"category":[
      {"id":"c1","name":"n","key":"k","icon":{"url_list":["i1","i2"]},"icon_selected":{"url_list":[]},
       "tags":["t"],"tags_updated_at":"9","is_default":true,"extra":"e"},
      {"id":"c2","icon":null}]})");
  auto response = util::BuildEffectChannelResponse("P", "/fx", true).buildChannelResponse(*channel);
  const auto& first = response->get_category_responses()->at(0);
  EXPECT_EQ(first->get_id(), "c1");
  EXPECT_EQ(first->get_key(), "k");
  EXPECT_EQ(first->get_icon_normal_url(), "i1");
  EXPECT_FALSE(first->get_icon_selected_url());
  EXPECT_EQ(first->get_tags_update_time(), "9");
  EXPECT_TRUE(first->get_is_default());
  EXPECT_EQ(first->get_extra(), "e");
  // Every category is given the channel's collection list itself, not a selection from it.
  EXPECT_EQ(first->get_collection_effect(), channel->get_collection_list());
  EXPECT_FALSE(response->get_category_responses()->at(1)->get_icon_normal_url());
}

// The builder's last argument tells whether the list came from the cache. With true, the paths and
// panel already stored in the effects stay; with false, they are overwritten.
TEST(BuildChannelResponse, LocalPathsOnlyForListsFromTheNetwork) {
  const char* text = R"({"effects":[{"effect_id":"g","id":"1","effect_type":1,"children":["c"],
      "zipPath":"keep","panel":"old"}],"collection":[{"effect_id":"c","id":"2"}],
      "panel":{"id":"server"}})";
  auto cached = Channel(text);
  auto fromCache = util::BuildEffectChannelResponse("P", "/fx", true).buildChannelResponse(*cached);
  EXPECT_EQ(cached->get_effect_list()->front()->get_zipPath(), "keep");
  EXPECT_EQ(cached->get_effect_list()->front()->get_panel(), "old");

  // Decoded anew so that this build works on effects the cached run has not touched.
  auto fresh = Channel(text);
  auto response = util::BuildEffectChannelResponse("P", "/fx", false).buildChannelResponse(*fresh);
  const auto& group = fresh->get_effect_list()->front();
  // The path is made from id, not effect_id: folder "/fx" and id "1" give "/fx/1.zip" and "/fx/1",
  // replacing the "keep" that was read.
  EXPECT_EQ(group->get_zipPath(), "/fx/1.zip");
  EXPECT_EQ(group->get_unzipPath(), "/fx/1");
  EXPECT_EQ(group->get_panel(), "P");
  // The child is the collection's own object, so it shows its paths through the parent.
  const auto& child = group->get_child_effects()->front();
  EXPECT_EQ(child, fresh->get_collection_list()->front());
  EXPECT_EQ(child->get_unzipPath(), "/fx/2");
  // The builder's panel wins over the panel model's id, which stays as the server sent it.
  EXPECT_EQ(response->get_panel(), "P");
  EXPECT_EQ(response->get_panel_model(), fresh->get_panel_model());
  EXPECT_EQ(response->get_panel_model()->get_id(), "server");
  EXPECT_EQ(response->get_url_prefix(), fresh->get_url_prefix());
}

// One effect reached by four routes must be one object, so a rename through the channel's list
// shows up in the response too.
TEST(BuildChannelResponse, SharesOneObjectAcrossEveryList) {
  auto channel = Channel(R"({"effects":[{"effect_id":"a","id":"1"}],
      "category":[{"id":"c","effects":["a"]}],"front_effect_id":"a","rear_effect_id":"a"})");
  auto response =
      util::BuildEffectChannelResponse("P", "/fx", false).buildChannelResponse(*channel);
  const auto& effect = channel->get_effect_list()->front();
  EXPECT_EQ(response->get_front_effect(), effect);
  EXPECT_EQ(response->get_rear_effect(), effect);
  EXPECT_EQ(response->get_category_responses()->front()->get_total_effects()->front(), effect);
  effect->set_name("renamed");
  EXPECT_EQ(response->get_all_category_effects()->front()->get_name(), "renamed");
}

// A grouping effect is skipped as a child even when the collection contains it. This keeps the
// shared objects free of reference cycles.
TEST(BuildChannelResponse, GroupingEffectsAreNeverLinkedAsChildren) {
  // One effect in both lists naming itself; two grouping effects naming each other.
  auto self = Channel(R"({"effects":[{"effect_id":"g","effect_type":1,"children":["g"]}]})");
  // Puts "g" into the collection as well; otherwise its child list would be empty merely because
  // the lookup failed.
  self->set_collection_list(self->get_effect_list());
  util::BuildEffectChannelResponse("P", "/fx", false).buildChannelResponse(*self);
  EXPECT_TRUE(self->get_effect_list()->front()->get_child_effects()->empty());

  auto pair = Channel(R"({"effects":[{"effect_id":"a","effect_type":1,"children":["b","c"]},
      {"effect_id":"b","effect_type":1,"children":["a"]}],"collection":[{"effect_id":"c"}]})");
  // Copies the list but not the effects in it, so "c" can be appended without growing the effect
  // list, and "a" and "b" remain the same objects in both.
  auto collection = std::make_shared<RecordList<Effect>>(*pair->get_effect_list());
  collection->push_back(pair->get_collection_list()->front());
  pair->set_collection_list(collection);
  auto response = util::BuildEffectChannelResponse("P", "/fx", false).buildChannelResponse(*pair);
  // Of the children "b" and "c", "b" is itself grouping and is left out; "c" has no id, hence the
  // bare slash.
  EXPECT_EQ(Ids(pair->get_effect_list()->at(0)->get_child_effects()),
            std::vector<std::string>{"c/"});
  EXPECT_TRUE(pair->get_effect_list()->at(1)->get_child_effects()->empty());
  // A text form walks the children without end only if a cycle exists.
  EXPECT_FALSE(response->get_all_category_effects()->front()->toString().empty());
}

}  // namespace
}  // namespace lookhub::model
