// The records: default writing, derived getters through the decryptor hook, equality, text
// forms and round trips through the writer and the lenient reader.
#include <map>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "lookkit/model/effect.h"
#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/model/records.h"
#include "lookkit/model/url_model_with_prefix.h"
#include "lookkit/runtime/look_hub_encryptor.h"
#include "lookkit/runtime/pinned_reference.h"
#include "lookkit/runtime/value_hash.h"

namespace lookhub::model {
namespace {

using json::decodeFromString;
using json::encodeToString;

// Exactly these five records carry the marker.
static_assert(std::is_base_of_v<AndroidParcelable, Effect>);
static_assert(std::is_base_of_v<AndroidParcelable, EffectCategoryResponse>);
static_assert(std::is_base_of_v<AndroidParcelable, ResourceListModel>);
static_assert(std::is_base_of_v<AndroidParcelable, ResourceListModel::ResourceListBean>);
static_assert(std::is_base_of_v<AndroidParcelable, UrlModel>);
static_assert(!std::is_base_of_v<AndroidParcelable, TagInfo>);
static_assert(!std::is_base_of_v<AndroidParcelable, PlatformEffect>);
// An empty class has no fields and no virtual functions, so the marker adds no state or behaviour
// to a record and can't itself be the start of a dynamic_cast.
static_assert(std::is_empty_v<AndroidParcelable>);

TEST(AndroidParcelable, MarksTheParcelableRecords) {
  std::shared_ptr<core::Object> effect = std::make_shared<Effect>();
  std::shared_ptr<core::Object> extra = std::make_shared<CategoryPageModel::Extra>();
  // The cast goes sideways from the record's Object base to its marker base, which works at run
  // time because Object is polymorphic. A record without the marker gives null.
  EXPECT_NE(dynamic_cast<const AndroidParcelable*>(effect.get()), nullptr);
  EXPECT_EQ(dynamic_cast<const AndroidParcelable*>(extra.get()), nullptr);
}

StringListRef list(std::initializer_list<std::string> items) {
  return std::make_shared<StringList>(items);
}

// Decrypts "enc:X" to X, "blank" to spaces and anything else to absent; counts its calls.
class FakeDecryptor : public ILookHubEncryptor {
 public:
  std::optional<std::string> decrypt(const std::optional<std::string>& text) override {
    // Counted before the text is looked at, so failed and blank decryptions count too.
    ++calls;
    if (text && text->rfind("enc:", 0) == 0)
      return text->substr(4);
    if (text == "blank")
      return std::string("  ");
    return std::nullopt;
  }
  int calls = 0;
};

// Installs a decryptor (or none) for one test and removes it afterwards.
class ScopedDecryptor {
 public:
  explicit ScopedDecryptor(std::shared_ptr<ILookHubEncryptor> decryptor) {
    LookHubEncryptor::instance().set_encryptor(std::move(decryptor));
  }
  // Leaves no decryptor installed, whatever was there before, so these scopes must follow one
  // another and not nest.
  ~ScopedDecryptor() { LookHubEncryptor::instance().set_encryptor(nullptr); }
};

TEST(EffectRecord, DefaultWritesAll49KeysInOrderWithNulls) {
  const std::string url = R"({"url_list":[],"uri":null})";
  // Pins the key order and shows that defaults and nulls are written out, not left away. The four
  // URL models are present from the start and share one text, while children, parent, extra and
  // others start as null.
  const std::string expected =
      R"({"name":"","_requirements":[],"requirements_sec":null,"hint":"","id":"","effect_id":"",)"
      R"("file_url":)" +
      url + R"(,"icon_url":)" + url + R"(,"hint_icon":)" + url + R"(,"hint_file":)" + url +
      R"(,"hint_file_format":0,"_type":[],"types_sec":null,"tags":[],"tags_updated_at":"",)"
      R"("children":null,"child_effects":[],"parent":null,"effect_type":0,"source":0,)"
      R"("designer_id":"","designer_encrypted_id":"","device_platform":"","schema":"",)"
      R"("music":null,"extra":null,"sdk_extra":"","ad_raw_data":"","composer_params":"",)"
      R"("is_busi":false,"iop_id":"","is_iop":false,"resource_id":"","bind_ids":null,)"
      R"("ptime":0,"grade_key":"","challenge":null,"composerPath":null,"zipPath":"",)"
      R"("unzipPath":"","isDownloaded":false,"panel":"","recId":null,"_model_names":null,)"
      R"("model_names_sec":null,"original_effect_id":null,"requirements":[],"types":[],)"
      R"("model_names":null})";
  EXPECT_EQ(encodeToString(Effect()), expected);
  const auto& descriptor = Effect::serializer().get_descriptor();
  // The descriptor and the child serializers are separate lists, so a new field has to be added to
  // both, as well as to the text above.
  EXPECT_EQ(descriptor.elements.size(), 49u);
  EXPECT_EQ(Effect::serializer().childSerializers().size(), 49u);
  EXPECT_EQ(descriptor.serialName, "lookhub::model::Effect");
  // Read back, the default text writes the same text again.
  EXPECT_EQ(encodeToString(*decodeFromString<Effect>(expected)), expected);
}

TEST(EffectRecord, TextFormShowsStoredFieldsInItsOwnOrder) {
  const std::string text = Effect().toString();
  // The text form has its own rules for null: requirements_sec prints a bare null, while
  // model_names_sec below prints null inside quotes.
  EXPECT_EQ(text.rfind("Effect(name='', _requirements=[], requirements_sec=null, hint=''", 0), 0u)
      << text;
  const std::string tail = "recId=null, _model_names=null, model_names_sec='null')";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // original_effect_id comes right after id here, but near the end in the JSON text. The publish
  // time is also labelled differently: publish_time here, "ptime" in JSON.
  EXPECT_NE(text.find("id='', original_effect_id='null', effect_id=''"), std::string::npos);
  EXPECT_NE(text.find("file_url=UrlModel(url_list=[], uri=null)"), std::string::npos);
  EXPECT_NE(text.find("publish_time=0"), std::string::npos);
}

TEST(EffectRecord, EqualityUsesTheThreeIds) {
  // a and b differ in name alone and are equal; c differs in resource_id alone and is not. Null
  // and a record of another type are compared as unequal, without failing.
  auto a = decodeFromString<Effect>(R"({"id":"1","effect_id":"e","resource_id":"r","name":"x"})");
  auto b = decodeFromString<Effect>(R"({"id":"1","effect_id":"e","resource_id":"r","name":"y"})");
  auto c = decodeFromString<Effect>(R"({"id":"1","effect_id":"e","resource_id":"s"})");
  EXPECT_TRUE(a->equals(b.get()));
  EXPECT_EQ(a->hashCode(), b->hashCode());
  EXPECT_FALSE(a->equals(c.get()));
  EXPECT_FALSE(a->equals(nullptr));
  EXPECT_FALSE(a->equals(std::make_shared<UrlModel>().get()));
  // (31 * h("1") + h("e")) * 31 + h("r"), with h of a one-letter text its code unit.
  EXPECT_EQ(a->hashCode(), (31 * '1' + 'e') * 31 + 'r');
}

// One row per path through the getter. The list is read twice, so the call count tells whether the
// first result was kept or worked out again.
struct DerivedCase {
  const char* name;
  const char* json;
  bool decryptor;
  StringList expected;      // from get_requirements
  int callsAfterTwoReads;   // decrypt calls over two reads
  const char* storedAfter;  // the written "_requirements" afterwards
};

TEST(EffectRecord, RequirementsDecryptThroughTheHook) {
  // A decrypted list is reused when it has as many entries as the encrypted one. Two of two makes
  // 2 calls in total. With one of two the counts never match, so both entries are decrypted on
  // each read, 4 calls in all, even though the short list is stored. A list sent with one entry
  // for one encrypted entry needs no call.
  const DerivedCase cases[] = {
      {"both decrypt, kept after the first read",
       R"({"requirements_sec":["enc:a","enc:b"]})",
       true,
       {"a", "b"},
       2,
       R"("_requirements":["a","b"])"},
      {"a blank result is dropped and decrypted again",
       R"({"requirements_sec":["enc:a","blank"]})",
       true,
       {"a"},
       4,
       R"("_requirements":["a"])"},
      {"no decryptor falls back on the plain list",
       R"({"requirements_sec":["enc:a"],"requirements":["p"]})",
       false,
       {"p"},
       0,
       R"("_requirements":[])"},
      {"decrypted list sent with as many entries",
       R"({"requirements_sec":["enc:a"],"_requirements":["sent"]})",
       true,
       {"sent"},
       0,
       R"("_requirements":["sent"])"},
      {"nothing encrypted gives the plain list",
       R"({"requirements":["p","q"]})",
       true,
       {"p", "q"},
       0,
       R"("_requirements":[])"},
  };
  for (const DerivedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Created even for rows that don't install it, so that its count can be checked to stay 0.
    auto fake = std::make_shared<FakeDecryptor>();
    ScopedDecryptor scope(c.decryptor ? fake : nullptr);
    auto effect = decodeFromString<Effect>(c.json);
    EXPECT_EQ(*effect->get_requirements(), c.expected);
    EXPECT_EQ(*effect->get_requirements(), c.expected);
    EXPECT_EQ(fake->calls, c.callsAfterTwoReads);
    // Written after the reads, because it is the getter that fills the stored list. When the plain
    // list was used instead, "_requirements" stays empty, so the fallback is not mistaken for a
    // decrypted result later.
    EXPECT_NE(encodeToString(*effect).find(c.storedAfter), std::string::npos);
  }
}

TEST(EffectRecord, TypesAndModelNamesDecryptThroughTheHook) {
  auto fake = std::make_shared<FakeDecryptor>();
  ScopedDecryptor scope(fake);
  // The encrypted model names are one string, decrypted as a whole. What comes out is itself JSON
  // text and is kept as text, not parsed.
  auto effect = decodeFromString<Effect>(
      R"({"types_sec":["enc:t"],"types":["plain"],"model_names_sec":"enc:{\"r\":[\"m\"]}",)"
      R"("model_names":"plain"})");
  EXPECT_EQ(*effect->get_types(), StringList{"t"});
  EXPECT_EQ(effect->get_model_names(), R"({"r":["m"]})");
  EXPECT_EQ(effect->get_model_names(), R"({"r":["m"]})");
  EXPECT_EQ(fake->calls, 2);  // once for the types, once for the model names

  // Written after decryption and read back, the decrypted values need no decryption.
  auto again = decodeFromString<Effect>(encodeToString(*effect));
  // The stored list has one entry for the one in types_sec, so the count matches and the getter
  // does not decrypt.
  EXPECT_EQ(*again->get_types(), StringList{"t"});
  EXPECT_EQ(again->get_model_names(), R"({"r":["m"]})");
  EXPECT_EQ(fake->calls, 2);

  // Model names sent decrypted are used as sent; a failing decryption falls back each read.
  auto sent = decodeFromString<Effect>(R"({"_model_names":"mine","model_names_sec":"enc:x"})");
  EXPECT_EQ(sent->get_model_names(), "mine");
  auto failing = decodeFromString<Effect>(R"({"model_names_sec":"bad","model_names":"plain"})");
  EXPECT_EQ(failing->get_model_names(), "plain");
  EXPECT_EQ(failing->get_model_names(), "plain");
  // The model names sent ready add no call, and the failing ones add one per read: 2 + 0 + 2 = 4.
  // A failure is not remembered, so a decryptor installed later can still succeed.
  EXPECT_EQ(fake->calls, 4);
}

TEST(EffectRecord, ExpectedMd5IsTheArchiveUri) {
  // An empty uri counts as no MD5, the same as the null uri of a default effect, so callers have a
  // single case for "nothing to compare".
  EXPECT_FALSE(expectedMd5(*decodeFromString<Effect>(R"({"file_url":{"uri":""}})")));
  EXPECT_FALSE(expectedMd5(Effect()));
  EXPECT_EQ(expectedMd5(*decodeFromString<Effect>(R"({"file_url":{"uri":"abc"}})")), "abc");
}

TEST(ValueHash, HashesUtf16UnitsOfTheText) {
  // The hash is built as 31 * h + unit over UTF-16 units, as in Java's String.hashCode, not over
  // the UTF-8 bytes. "ab" gives 31 * 97 + 98 = 3105. The two bytes of the third row form one unit,
  // and the four bytes of the fourth form two. The last row runs past 32 bits and has to wrap to
  // the lowest value.
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"", 0},
      {"ab", 31 * 'a' + 'b'},
      {"\xC3\xA9", 0xE9},                          // one unit
      {"\xF0\x9F\x98\x80", 31 * 0xD83D + 0xDE00},  // a surrogate pair
      {"\xFF", 0xFFFD},                            // malformed byte
      {"polygenelubricants", INT32_MIN},           // wraps around
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::stringHash(std::string(c.text)), c.expected) << c.text;
}

TEST(DecryptList, DropsAbsentAndBlankResults) {
  FakeDecryptor fake;
  // An absent list stays absent, while an empty one gives an empty list. In the last call two of
  // four entries remain, in their old order; this shortening is what the effect getters notice
  // when they compare counts.
  EXPECT_FALSE(decryptList(fake, nullptr));
  EXPECT_TRUE(decryptList(fake, list({}))->empty());
  EXPECT_EQ(*decryptList(fake, list({"enc:a", "bad", "blank", "enc:b"})), (StringList{"a", "b"}));
}

TEST(UrlModelRecord, DefaultsEqualityTextAndRoundTrip) {
  auto read = decodeFromString<UrlModel>("{}");
  UrlModel empty;
  // Two separate objects with the same content are equal: this record compares by value, unlike
  // those holding an inner object by identity.
  EXPECT_TRUE(read->equals(&empty));
  EXPECT_EQ(read->hashCode(), empty.hashCode());
  EXPECT_EQ(empty.toString(), "UrlModel(url_list=[], uri=null)");
  EXPECT_EQ(encodeToString(empty), R"({"url_list":[],"uri":null})");
  EXPECT_TRUE(decodeFromString<UrlModel>(encodeToString(empty))->equals(&empty));

  // The order of the URLs is part of the value, so the same two URLs swapped are a different
  // record.
  UrlModel ab(list({"a", "b"}), std::string("u")), ba(list({"b", "a"}), std::string("u"));
  EXPECT_FALSE(ab.equals(&ba));
  // A missing uri and an empty one are different values, because the optionals are compared and
  // not their texts.
  UrlModel noUri(list({}), std::nullopt), emptyUri(list({}), std::string());
  EXPECT_FALSE(noUri.equals(&emptyUri));
  auto back = decodeFromString<UrlModel>(encodeToString(ab));
  EXPECT_TRUE(back->equals(&ab));
  // A missing url_list takes its default, but an explicit null is refused, so a record that was
  // read never holds a null list from that key.
  EXPECT_THROW(decodeFromString<UrlModel>(R"({"url_list":null})"), json::JsonDecodingException);

  UrlModelWithPrefix prefixed(list({"p/"}), std::string("u"));
  // The copy shares the prefix list with the original but owns its uri, so changing the uri of the
  // copy leaves the original alone.
  auto copy = prefixed.copy(prefixed.get_url_prefix(), prefixed.get_uri());
  EXPECT_TRUE(prefixed.equals(copy.get()));
  copy->set_uri(std::string("v"));
  EXPECT_EQ(prefixed.get_uri(), "u");
  EXPECT_EQ(prefixed.toString(), "UrlModelWithPrefix(url_prefix=[p/], uri=u)");
}

TEST(CategoryRecords, ReadDefaultsAndRoundTrip) {
  // In this record the effects are read from the key "effects". "category_effects" is the name of
  // the getter and of the outer page's key, so here it is unknown and skipped, and the list stays
  // empty.
  auto page = decodeFromString<CategoryEffectModel>(R"({"category_effects":[{"id":"x"}]})");
  EXPECT_TRUE(page->get_category_effects()->empty());
  EXPECT_EQ(page->get_cursor(), 0);

  // The text has the writer's own key order and a fully written effect inside, since the round
  // trip is compared as text and a left-out default would show up as a difference.
  const std::string text =
      R"({"category_effects":{"category_key":"k","version":"9","has_more":true,"cursor":3,)"
      R"("sorting_position":4,"collection":[],"effects":[)" +
      encodeToString(*decodeFromString<Effect>(R"({"id":"e1","name":"one"})")) +
      R"(],"bind_effects":[]},"url_prefix":["https://a/"],"extra":{"rec_id":"r7"}})";
  auto model = decodeFromString<CategoryPageModel>(text);
  // Stops the test here if the inner page is missing, as the next line follows the pointer.
  ASSERT_TRUE(model->get_category_effects());
  EXPECT_EQ((*model->get_category_effects()->get_category_effects())[0]->get_name(), "one");
  EXPECT_EQ(model->get_extra()->get_rec_id(), "r7");
  EXPECT_EQ(encodeToString(*model), text);

  // The two nested objects stay null when missing, but the prefix list becomes empty.
  auto empty = decodeFromString<CategoryPageModel>("{}");
  EXPECT_FALSE(empty->get_category_effects());
  EXPECT_FALSE(empty->get_extra());
  EXPECT_EQ(encodeToString(*empty), R"({"category_effects":null,"url_prefix":[],"extra":null})");

  const std::string response = encodeToString(EffectCategoryResponse());
  EXPECT_EQ(response,
            R"({"id":"","name":"","key":"","icon_normal_url":null,"icon_selected_url":null,)"
            R"("front_effect":null,"rear_effect":null,"total_effects":[],"tags":[],)"
            R"("tags_update_time":null,"collection_effect":[],"is_default":false,"extra":null})");
  EXPECT_EQ(encodeToString(*decodeFromString<EffectCategoryResponse>(response)), response);
  // Leniency has limits: unknown keys are skipped, but an object as an entry of "effects" makes
  // the read fail.
  EXPECT_THROW(decodeFromString<EffectCategoryModel>(R"({"effects":[{}]})"),
               json::JsonDecodingException);
}

TEST(CategoryRecords, CheckValuedRepairsIconsAndTellsWhetherShown) {
  struct Case {
    const char* json;
    bool expected;
  } cases[] = {{R"({"id":""})", false}, {R"({"id":"7"})", true}, {R"({"id":" "})", true}};
  // The result depends on the id being non-empty, and a single space is enough. The icons are put
  // in place even when the result is false, so they can be followed without a null check after the
  // call.
  for (const Case& c : cases) {
    auto category = decodeFromString<EffectCategoryModel>(c.json);
    EXPECT_EQ(category->checkValued(), c.expected) << c.json;
    ASSERT_TRUE(category->get_icon());
    ASSERT_TRUE(category->get_icon_selected());
    EXPECT_TRUE(category->get_icon()->get_url_list()->empty());
  }
  auto withIcons =
      decodeFromString<EffectCategoryModel>(R"({"id":"1","icon":{"uri":"i"},"icon_selected":{}})");
  auto icon = withIcons->get_icon();
  EXPECT_TRUE(withIcons->checkValued());
  // The same icon object is still there, so the repair fills in a missing icon and does not
  // replace one that was sent.
  EXPECT_EQ(withIcons->get_icon(), icon);
}

TEST(ProviderRecords, RoundTripAndLenientReads) {
  // Keys follow the writer's order and nulls are spelled out, so the text can be compared exactly
  // after the round trip. The key "sticker" is the one that fills get_sticker_info.
  const std::string text =
      R"({"search_tips":null,"cursor":20,"has_more":true,"sticker_list":[{"id":"s1",)"
      R"("title":"t","thumbnail_sticker":{"url":"th","width":"10","height":"10","size":"5"},)"
      R"("sticker":{"url":"u","width":"240","height":null,"size":null},"click_url":null,)"
      R"("path":null}],"subtitle":"sub","extra":null})";
  auto model = decodeFromString<ProviderEffectModel>(text);
  EXPECT_EQ((*model->get_sticker_list())[0]->get_sticker_info()->get_url(), "u");
  EXPECT_EQ(encodeToString(*model), text);

  // The getter's name is not the JSON name: "sticker_info" is skipped as unknown and the field
  // stays null, without an error.
  auto misnamed = decodeFromString<ProviderEffect>(R"({"id":"1","sticker_info":{"url":"u"}})");
  EXPECT_FALSE(misnamed->get_sticker_info());
  EXPECT_THROW(decodeFromString<ProviderEffectModel>(R"({"sticker_list":null})"),
               json::JsonDecodingException);
  auto resources = decodeFromString<ResourceListModel>("{}");
  EXPECT_TRUE(resources->get_resource_list()->empty());
  EXPECT_TRUE(resources->get_url_prefix()->empty());
  auto withResources = decodeFromString<ResourceListModel>(
      R"({"resource_list":[{"name":"n","resource_uri":"r.zip"}],"url_prefix":["p/"]})");
  // Compares one written text with the next, not with the input, because the writer adds keys the
  // input left out.
  EXPECT_EQ(encodeToString(*decodeFromString<ResourceListModel>(encodeToString(*withResources))),
            encodeToString(*withResources));
}

TEST(ProviderRecords, PlatformEffectValueAndConversion) {
  const char* json = R"({"name":"n","file_uri":"f.zip","icon_uri":"i.png","types":["a"]})";
  // The same text read twice gives two objects that are equal and hash alike, so the comparison is
  // by content, the types list included.
  auto a = decodeFromString<PlatformEffect>(json);
  auto b = decodeFromString<PlatformEffect>(json);
  EXPECT_TRUE(a->equals(b.get()));
  EXPECT_EQ(a->hashCode(), b->hashCode());
  // A hint that is absent prints as null, while hint_uri defaults to an empty string and prints as
  // nothing. The same split decides which keys refuse null: icon_uri throws below when it is sent
  // as null.
  EXPECT_EQ(a->toString(),
            "PlatformEffect(name=n, hint=null, file_uri=f.zip, icon_uri=i.png, types=[a], "
            "hint_uri=, requirements=null)");
  EXPECT_EQ(encodeToString(*decodeFromString<PlatformEffect>("{}")),
            R"({"name":null,"hint":null,"file_uri":"","icon_uri":"","types":null,)"
            R"("hint_uri":"","requirements":null})");
  EXPECT_THROW(decodeFromString<PlatformEffect>(R"({"icon_uri":null})"),
               json::JsonDecodingException);

  // The file uri becomes the id and effect_id stays empty. Each prefix is joined with the uri in
  // the order given, so two prefixes make two URLs for f.zip. The empty hint_uri is joined the
  // same way, leaving the bare prefixes in the hint icon's list.
  auto effect = a->toEffect(list({"https://x/", "https://y/"}));
  EXPECT_EQ(effect->get_id(), "f.zip");
  EXPECT_EQ(effect->get_effect_id(), "");
  EXPECT_EQ(*effect->get_file_url()->get_url_list(),
            (StringList{"https://x/f.zip", "https://y/f.zip"}));
  EXPECT_EQ(*effect->get_hint_icon()->get_url_list(), (StringList{"https://x/", "https://y/"}));
  EXPECT_EQ(*effect->get_types(), StringList{"a"});
  // Requirements were null in the source and become an empty list in the effect.
  EXPECT_TRUE(effect->get_requirements()->empty());
  // Without prefixes no URL can be built, so the list is empty, but the uri is still carried over.
  auto bare = a->toEffect(nullptr);
  EXPECT_TRUE(bare->get_icon_url()->get_url_list()->empty());
  EXPECT_EQ(bare->get_icon_url()->get_uri(), "i.png");
}

TEST(PinnedReference, KeepsTheObjectUntilReleased) {
  std::weak_ptr<Effect> watch;
  void* pinned = nullptr;
  {
    auto effect = std::make_shared<Effect>();
    watch = effect;
    // The pinned handle holds a share of its own, so the effect outlives the shared pointer that
    // ends with this block. From here on the raw handle must be released, or the object stays
    // alive.
    pinned = core::pin(effect);
  }
  // The second handle counts separately and has to be taken while the first is still valid.
  // Releasing the first then leaves the object alive.
  void* second = core::repin(pinned);
  core::release(pinned);
  ASSERT_FALSE(watch.expired());
  // Reading through a handle does not use it up, so it can be read again and still needs its
  // release. Asking for the wrong type gives null. The pointers returned here end with their
  // statements and do not keep the effect alive past the last release.
  EXPECT_TRUE(core::unpinAs<Effect>(second));
  EXPECT_FALSE(core::unpinAs<UrlModel>(second));
  core::release(second);
  EXPECT_TRUE(watch.expired());
  // Null passes through in both directions: pinning null gives a null handle, and releasing one
  // does nothing.
  EXPECT_EQ(core::pin(nullptr), nullptr);
  core::release(nullptr);
}

}  // namespace
}  // namespace lookhub::model
