// The effect utilities: local paths, panels and recommendation ids set in place, URL lists
// built from prefixes, and the model resources an effect needs.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/model/records.h"
#include "lookkit/model/util/algorithm_utils.h"
#include "lookkit/model/util/effect_utils.h"
#include "lookkit/model/util/requirement_resource_mapper.h"
#include "lookkit/runtime/look_hub_encryptor.h"

namespace lookhub::util {
namespace {

using algorithm::RequirementResourceMapper;
using model::Effect;
using model::RecordListRef;
using model::StringList;
using model::StringListRef;
using model::json::decodeFromString;

// Effects read from a JSON array.
RecordListRef<Effect> Effects(const std::string& array) {
  // The array is wrapped as the "effects" member of an object because a bare array at the top
  // level is refused by the reader. The returned list is shared, so it outlives the temporary
  // model.
  return decodeFromString<model::CategoryEffectModel>(R"({"effects":)" + array + "}")
      ->get_category_effects();
}

StringListRef List(std::initializer_list<std::string> items) {
  return std::make_shared<StringList>(items);
}

TEST(EffectUtils, LocalPathsPanelAndRecId) {
  auto effects = Effects(R"([{"id":"42","effect_id":"e42","panel":"old"}])");
  EffectUtils::setEffectField("D", std::string("P"), effects);
  const auto& effect = effects->front();
  EXPECT_EQ(effect->get_zipPath(), "D/42.zip");
  EXPECT_EQ(effect->get_unzipPath(), "D/42");
  EXPECT_EQ(effect->get_panel(), "P");
  // An absent panel replaces "P" with the empty string; it does not leave the earlier panel in
  // place.
  EffectUtils::setEffectField("D", std::nullopt, effects);
  EXPECT_EQ(effect->get_panel(), "");
  effect->set_panel("kept");
  EffectUtils::setEffectPath("E", effects);
  EXPECT_EQ(effect->get_unzipPath(), "E/42");
  EXPECT_EQ(effect->get_panel(), "kept");

  EffectUtils::setEffectRecId(std::string("r1"), effects);
  EXPECT_EQ(effect->get_recId(), "r1");
  EffectUtils::setEffectRecId(std::string(""), effects);
  EffectUtils::setEffectRecId(std::nullopt, effects);
  EXPECT_EQ(effect->get_recId(), "r1");
  EffectUtils::setEffectField("D", std::string("P"), nullptr);
}

TEST(EffectUtils, IdsThatAreNoPlainNameGetNoPaths) {
  // The JSON escape makes the third id ..\y, so both kinds of slash are covered, along with the
  // empty id. The last id, ok, is the plain one that still gets its paths.
  auto effects = Effects(R"([{"id":"../x"},{"id":"a/b"},{"id":"..\\y"},{"id":""},{"id":"ok"}])");
  EffectUtils::setEffectField("D", std::string("P"), effects);
  // The bound leaves out the last effect, whose paths are set. Writing i + 1 < size instead of i <
  // size - 1 keeps an empty list from wrapping the unsigned subtraction.
  for (size_t i = 0; i + 1 < effects->size(); ++i) {
    EXPECT_EQ((*effects)[i]->get_zipPath(), "") << (*effects)[i]->get_id();
    EXPECT_EQ((*effects)[i]->get_unzipPath(), "") << (*effects)[i]->get_id();
    EXPECT_EQ((*effects)[i]->get_panel(), "P");
  }
  EXPECT_EQ(effects->back()->get_zipPath(), "D/ok.zip");
}

TEST(EffectUtils, UrlModelsFromPrefixes) {
  auto effects = Effects(R"([{"file_url":{"uri":"u"},"icon_url":{"url_list":["old"]},
      "hint_icon":{"url_list":[],"uri":"h"}},{"hint_icon":{"url_list":["x"],"uri":"h"}}])");
  EffectUtils::setUrlModel(List({"A/", "B/"}), effects);
  // Each prefix is joined to the uri in prefix order, so uri u gives A/u and B/u.
  EXPECT_EQ(*effects->at(0)->get_file_url()->get_url_list(), (StringList{"A/u", "B/u"}));
  // icon_url has no uri, so the text null is joined to the prefixes, and the old list is still
  // replaced.
  EXPECT_EQ(*effects->at(0)->get_icon_url()->get_url_list(), (StringList{"A/null", "B/null"}));
  // hint_icon is rebuilt only when its list already has an entry: here it is empty and stays so
  // despite the uri h, while the second effect's ["x"] becomes A/h and B/h.
  EXPECT_TRUE(effects->at(0)->get_hint_icon()->get_url_list()->empty());
  EXPECT_EQ(*effects->at(1)->get_hint_icon()->get_url_list(), (StringList{"A/h", "B/h"}));
  EffectUtils::setUrlModel(nullptr, effects);
  EXPECT_TRUE(effects->at(0)->get_file_url()->get_url_list()->empty());
  EXPECT_TRUE(effects->at(1)->get_icon_url()->get_url_list()->empty());
  EXPECT_TRUE(effects->at(1)->get_hint_icon()->get_url_list()->empty());

  auto empty = std::make_shared<model::UrlModel>();
  EXPECT_TRUE(EffectUtils::getUrl(empty)->empty());
  // The pointers are compared: a model without a list yields a new empty list on each call, so one
  // caller's additions do not show up in another's.
  EXPECT_NE(EffectUtils::getUrl(empty), EffectUtils::getUrl(empty));
  auto full = std::make_shared<model::UrlModel>(List({"a"}), std::nullopt);
  // A list that is present comes back as the same object, not a copy, so changing it changes the
  // model.
  EXPECT_EQ(EffectUtils::getUrl(full), full->get_url_list());
  EXPECT_FALSE(EffectUtils::isEffectValid(nullptr));
  EXPECT_FALSE(EffectUtils::isEffectValid(std::make_shared<Effect>()));
  EXPECT_TRUE(EffectUtils::isEffectValid(Effects(R"([{"file_url":{"url_list":["a"]}}])")->front()));
  auto provider = decodeFromString<model::ProviderEffect>(R"({"sticker":{"url":"s"}})");
  EXPECT_EQ(EffectUtils::getUrl(*provider), "s");
  EXPECT_EQ(EffectUtils::getUrl(*decodeFromString<model::ProviderEffect>("{}")), "");
}

// Maps each requirement r to "m_r" and "shared"; counts its calls.
class ScopedPeeker {
 public:
  explicit ScopedPeeker(bool installed) {
    if (!installed)
      return;
    // The lambda holds this, so the peeker must be removed from the shared mapper before the
    // object dies; the destructor does so.
    RequirementResourceMapper::getInstance().set_nativePeeker([this](const StringListRef& in) {
      ++calls;
      asked = in ? *in : StringList();
      auto out = std::make_shared<StringList>();
      for (const std::string& requirement : asked) {
        out->push_back("m_" + requirement);
        out->push_back("shared");
      }
      return out;
    });
  }
  ~ScopedPeeker() { RequirementResourceMapper::getInstance().set_nativePeeker(nullptr); }
  int calls = 0;
  StringList asked;
};

// Requirements found in model_names are left out of the peeker's input, and their listed models
// are appended after the mapped names. With a and b required and only b named as y, the peeker is
// asked for a, and m_a, shared, y results. Duplicates are dropped among mapped names, where a
// second "shared" goes, but kept among named models: y, x, x.
TEST(AlgorithmUtils, ResourceNamesFromRequirementsAndModelNames) {
  auto converter = std::make_shared<bridge::jsonconverter::IJsonConverter>();
  struct Case {
    const char* name;
    const char* effect;
    bool peeker;
    bool withConverter;
    std::optional<StringList> result;
    StringList asked;
  } cases[] = {
      {"nothing", "{}", true, true, std::nullopt, {}},
      {"no peeker", R"({"requirements":["a"]})", false, true, std::nullopt, {}},
      {"duplicates removed from mapped names",
       R"({"requirements":["a","b"]})",
       true,
       true,
       StringList{"m_a", "shared", "m_b"},
       {"a", "b"}},
      {"no converter ignores model names",
       R"({"requirements":["a"],"model_names":"{\"a\":[\"x\"]}"})",
       true,
       false,
       StringList{"m_a", "shared"},
       {"a"}},
      {"bad JSON uses the requirements alone",
       R"({"requirements":["a"],"model_names":"[\"x\"]"})",
       true,
       true,
       StringList{"m_a", "shared"},
       {"a"}},
      {"every requirement named: nothing mapped",
       R"({"requirements":["a","b"],"model_names":"{\"b\":[\"y\",\"x\"],\"a\":[\"x\"]}"})",
       true,
       true,
       StringList{"y", "x", "x"},
       {}},
      {"named requirements not mapped again",
       R"({"requirements":["a","b"],"model_names":"{\"b\":[\"y\"]}"})",
       true,
       true,
       StringList{"m_a", "shared", "y"},
       {"a"}},
      {"model names only", R"({"model_names":"{\"q\":[\"z\"]}"})", true, true, StringList{"z"}, {}},
  };
  for (const Case& c : cases) {
    // Built anew for each case and destroyed at its end, so asked starts empty and the mapper
    // holds no peeker from the case before.
    ScopedPeeker peeker(c.peeker);
    auto effect = decodeFromString<Effect>(c.effect);
    StringListRef result = AlgorithmUtils::getResourceNameArrayOfEffect(
        *effect, c.withConverter ? converter : nullptr);
    EXPECT_EQ(result ? std::optional<StringList>(*result) : std::nullopt, c.result) << c.name;
    EXPECT_EQ(peeker.asked, c.asked) << c.name;
  }
}

class PrefixDecryptor : public ILookHubEncryptor {
 public:
  std::optional<std::string> decrypt(const std::optional<std::string>& text) override {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (text && text->rfind("enc:", 0) == 0)
      return text->substr(4);
    // A single space marks text that did not decrypt; "garbled" yields it and makes the whole
    // requirement list invalid, even beside a good "enc:a".
    return std::string(" ");
  }
};

TEST(AlgorithmUtils, RequirementsThatDidNotDecryptAreInvalid) {
  // The encryptor is shared by the whole process, so it is set before the effects are read and
  // removed at the end for the tests that follow.
  LookHubEncryptor::instance().set_encryptor(std::make_shared<PrefixDecryptor>());
  struct Case {
    const char* effect;
    bool invalid;
  } cases[] = {
      {R"({"requirements_sec":["enc:a","garbled"]})", true},
      {R"({"requirements_sec":["enc:a","enc:b"]})", false},
      {R"({"requirements":["a"]})", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AlgorithmUtils::isRequirementsInvalid(*decodeFromString<Effect>(c.effect)), c.invalid)
        << c.effect;
  LookHubEncryptor::instance().set_encryptor(nullptr);
}

}  // namespace
}  // namespace lookhub::util
