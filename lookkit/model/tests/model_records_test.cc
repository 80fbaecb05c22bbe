// Algorithm model records and names: the service's model records, model file names built
// and read back, local model files, the decided model list and the server's model table.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lookkit/foundation/errors.h"
#include "lookkit/model/json/decoding_exception.h"
#include "lookkit/model/loaded_model_list.h"
#include "lookkit/model/local_model_info.h"
#include "lookkit/model/model_info.h"
#include "lookkit/model/server_config.h"
#include "lookkit/model/util/model_name_processor.h"
#include "lookkit/runtime/look_hub_encryptor.h"
#include "tests/support/temp_dir.h"

namespace lookhub::model {
namespace {

using algorithm::FetchModelType;
using algorithm::ModelInfo;
using json::decodeFromString;
using json::encodeToString;
using util::ModelNameProcessor;

const ModelNameProcessor& Names() {
  return ModelNameProcessor::getInstance();
}

std::shared_ptr<ModelInfo> Model(const std::string& text) {
  return decodeFromString<ModelInfo>(text);
}

// Strips the "enc:" prefix to stand for a successful decryption. Absent text or text without the
// prefix gives nullopt, which is how a failed decryption reaches the getters under test.
class FakeDecryptor : public ILookHubEncryptor {
 public:
  std::optional<std::string> decrypt(const std::optional<std::string>& text) override {
    if (text && text->rfind("enc:", 0) == 0)
      return text->substr(4);
    return std::nullopt;
  }
};

// The decryptor hook is one shared instance, so it has to be reset even when a test leaves its
// scope early. The destructor sets it to null and does not restore an earlier decryptor, so two of
// these scopes must not be nested.
class ScopedDecryptor {
 public:
  explicit ScopedDecryptor(std::shared_ptr<ILookHubEncryptor> decryptor) {
    LookHubEncryptor::instance().set_encryptor(std::move(decryptor));
  }
  ~ScopedDecryptor() { LookHubEncryptor::instance().set_encryptor(nullptr); }
};

TEST(ModelRecords, DefaultsNamesAndAddresses) {
  // With a single key given, the other fields show their defaults. Status is the odd one, starting
  // at 1 where the other numbers start at 0, and with no file_url there is no MD5 either.
  auto only = Model(R"({"version":"2.0"})");
  EXPECT_EQ(only->get_name(), "");
  EXPECT_EQ(only->get_name_sec(), "");
  EXPECT_FALSE(only->get_file_url());
  EXPECT_EQ(only->get_totalSize(), 0);
  EXPECT_EQ(only->get_type(), 0);
  EXPECT_EQ(only->get_status(), 1);
  EXPECT_FALSE(algorithm::getMD5(*only));

  // "_name" wins over "name" when it holds text; a value of spaces counts as missing and lets
  // "name" through.
  EXPECT_EQ(Model(R"({"_name":"face","name":"face2"})")->get_name(), "face");
  EXPECT_EQ(Model(R"({"_name":" ","name":"face2"})")->get_name(), "face2");
  {
    // Without a decryptor the encrypted name gives nothing, so the getter falls back on the plain
    // "name".
    ScopedDecryptor none(nullptr);
    EXPECT_EQ(Model(R"({"name_sec":"enc:hand","name":"plain"})")->get_name(), "plain");
  }
  {
    ScopedDecryptor fake(std::make_shared<FakeDecryptor>());
    auto secret = Model(R"({"name_sec":"enc:hand","name":"plain"})");
    EXPECT_EQ(secret->get_name(), "hand");
    // Deciphered once: a later name_sec is not read again.
    secret->set_name_sec("enc:other");
    EXPECT_EQ(secret->get_name(), "hand");
    // "name" is written from the stored field.
    EXPECT_NE(encodeToString(*secret).find(R"("name":"plain")"), std::string::npos);
  }

  // "skipped" is an unknown key with nested content, which the reader has to step over whole. The
  // absent zip list reads as an empty list, not as null, so callers can loop over it directly. The
  // MD5 is the uri of file_url.
  auto withUrl = Model(R"({"file_url":{"url_list":["a"],"uri":"abc"},"skipped":{"x":[1]}})");
  const auto& url = withUrl->get_file_url();
  EXPECT_TRUE(url->get_zip_url_list()->empty());
  EXPECT_TRUE(url->getUrl(FetchModelType::ZIP)->empty());
  EXPECT_EQ(*url->getUrl(FetchModelType::ORIGIN), StringList{"a"});
  EXPECT_EQ(algorithm::getMD5(*withUrl), "abc");

  // "data" has no default, so leaving it out throws, while an empty object is enough because the
  // model's own fields can all be left out.
  EXPECT_THROW(decodeFromString<algorithm::SingleAlgorithmModelResponse>("{}"),
               json::MissingFieldException);
  auto single = decodeFromString<algorithm::SingleAlgorithmModelResponse>(R"({"data":{}})");
  EXPECT_EQ(single->get_data()->get_status(), 1);
  // Both copies hold a model read from an empty object, yet only the one sharing the same model
  // object is equal. The response therefore compares its model by identity, not by content.
  EXPECT_TRUE(single->equals(single->copy(single->get_data()).get()));
  EXPECT_FALSE(single->equals(single->copy(Model("{}")).get()));
}

TEST(ModelRecords, FetchModelTypeFromValue) {
  // Numbers outside the known values, negative ones included, fall back on ORIGIN and do not fail.
  const std::pair<int32_t, FetchModelType::Entry> cases[] = {{0, FetchModelType::ORIGIN},
                                                             {1, FetchModelType::ZIP},
                                                             {7, FetchModelType::ORIGIN},
                                                             {-1, FetchModelType::ORIGIN}};
  for (const auto& [value, entry] : cases)
    EXPECT_EQ(FetchModelType::fromValue(value), entry) << value;
}

TEST(ModelNameProcessor, WorkedExample) {
  auto info = Model(R"({"_name":"facedet","version":"2.1","type":1,"file_url":{"uri":"9c0e"}})");
  // The name is joined as name, _v version, _size type, _md5 uri and .model. The number after
  // _size comes from the "type" field, here 1.
  const std::string full = Names().getFullNameFromModelInfo(*info);
  EXPECT_EQ(full, "facedet_v2.1_size1_md59c0e.model");
  // The stored form of the same name has each dot turned into an underscore, in the version as
  // well as before "model". A trailing ".0" does not disturb the reading of the name.
  const std::string stored = "facedet_v2_1_size1_md59c0e_model";
  EXPECT_EQ(Names().getNameOfModel(stored), "facedet");
  EXPECT_EQ(Names().getNameOfModel(stored + ".0"), "facedet");
  EXPECT_EQ(Names().getSizeOfModel(stored), 1);
  EXPECT_EQ(Names().getMD5OfModel(stored), "9c0e");
  // The MD5 is the text between "md5" and "_model". The full name ends in ".model", so the closing
  // mark is missing and there is no result.
  EXPECT_EQ(Names().getMD5OfModel(full), std::nullopt);
  EXPECT_EQ(Names().getVersionOfModel("facedet_v2.1.model"), "2.1");
  // The version runs from "_v" to the model ending and does not stop at "_size". For a stored name
  // it therefore brings the size and MD5 along; LocalModelInfo reads 2.1 from this same name.
  EXPECT_EQ(Names().getVersionOfModel(stored), "2_1_size1_md59c0e");
  // A model without type and file_url still gets a complete name, with size 0 and the word null in
  // place of the MD5.
  EXPECT_EQ(Names().getFullNameFromModelInfo(*Model(R"({"_name":"m","version":"1"})")),
            "m_v1_size0_md5null.model");
}

TEST(ModelNameProcessor, EdgeRows) {
  // The last "_v" ends the name, so facedet_v1_v2 keeps its first "_v1". A cut that would leave
  // nothing is not made: "_v1.model" loses its extension only, and ".model" stays whole.
  const std::pair<const char*, const char*> names[] = {
      {"facedet", "facedet"},
      {"facedet.dat", "facedet"},
      {"a/b/facedet_v3.model", "facedet"},
      {"facedet_v1_v2.model", "facedet_v1"},
      {"_v1.model", "_v1"},
      {".model", ".model"},
      // The last extension lies in the folder part: the file name from its start.
      {"x.model/facedet", "facedet"},
  };
  for (const auto& [name, result] : names)
    EXPECT_EQ(Names().getNameOfModel(name), result) << name;
  // "1.0" is the default when there is no "_v", nothing in front of it, or no model ending. An
  // empty version between "_v" and the ending is returned as empty, not replaced by the default.
  const std::pair<const char*, const char*> versions[] = {
      {"facedet.model", "1.0"}, {"_v2.model", "1.0"}, {"face_v2", "1.0"}, {"a_v.model", ""}};
  for (const auto& [name, result] : versions)
    EXPECT_EQ(Names().getVersionOfModel(name), result) << name;
  // No size part gives 0, while a size part that can't be read gives -1: letters, a missing
  // underscore before "md5", or a number too large for 32 bits. A negative number is readable, so
  // -4 comes back as it is.
  const std::pair<const char*, int32_t> sizes[] = {
      {"facedet_v2.model", 0},
      {"facedet_v2_sizeX_md5ab_model", -1},
      {"facedet_v2_size3md5ab_model", -1},
      {"a_size-4_md5x_model", -4},
      {"a_size99999999999_md5x_model", -1},
  };
  for (const auto& [name, result] : sizes)
    EXPECT_EQ(Names().getSizeOfModel(name), result) << name;
  // The first "md5" counts even when it belongs to the model's own name, so the result starts
  // right after it and takes in everything up to "_model".
  EXPECT_EQ(Names().getMD5OfModel("md5net_v1_size2_md5ff_model"), "net_v1_size2_md5ff");
  EXPECT_EQ(Names().getMD5OfModel("plain_model"), std::nullopt);
  // The whole part before the dot is compared, so 1.0 and 10.5 differ although both start with 1.
  // A version without a dot does not match one with a dot, as with 2 and 2.0, and two empty
  // versions are not equal.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } majors[] = {{"7.0", "7.5", true}, {"1.0", "10.5", false}, {"2", "2", true},
                {"2", "2.0", false},  {"", "", false},        {"3.1", "", false}};
  for (const Case& c : majors)
    EXPECT_EQ(Names().isBigVersionEquals(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(LocalModelInfo, ReadsTheFileNameOnce) {
  testsupport::TempDir dir;
  // A backslash also separates folders, and the underscore inside the version becomes a dot again:
  // 10_2 reads as 10.2. The size is 0 despite the 4096 in the name, because a size is taken from
  // the name only when the file exists.
  auto model = LocalModelInfo::fromFile("C:\\models\\hand_v10_2_size4096_md5ff.model");
  EXPECT_EQ(model->getName(), "hand");
  EXPECT_EQ(model->getVersion(), "10.2");
  EXPECT_EQ(model->getSize(), 0);  // no such file
  EXPECT_FALSE(model->get_builtIn());
  // None of these files is created: unlike the size, the version needs nothing but the name.
  const std::pair<const char*, const char*> versions[] = {
      {"facedet_v2_1_size1_md59c0e_model", "2.1"},
      {"face_v3_model", "3"},
      {"face.model", "1.0"},
      {"_v3_model", "1.0"},
      {"face_v3", "1.0"},
  };
  for (const auto& [name, version] : versions)
    EXPECT_EQ(LocalModelInfo::fromFile(dir.Path(name))->getVersion(), version) << name;

  // A blank set version is parsed again.
  auto set = LocalModelInfo::fromFile("a/face_v3_model");
  set->setVersion(std::string(" "));
  EXPECT_EQ(set->getVersion(), "3");
  set->setVersion(std::string("9"));
  EXPECT_EQ(set->getVersion(), "9");

  // A size read while the file is missing stays 0 after it is written.
  const std::string path = dir.Path("net_v1_size7_md5ab_model.0");
  auto late = LocalModelInfo::fromFile(path);
  EXPECT_EQ(late->getSize(), 0);
  dir.WriteFile("net_v1_size7_md5ab_model.0", "x");
  EXPECT_EQ(late->getSize(), 0);
  // The remembered 0 belongs to the one object; a new object for the same path finds the file and
  // takes 7 from its name.
  EXPECT_EQ(LocalModelInfo::fromFile(path)->getSize(), 7);
  EXPECT_EQ(LocalModelInfo::fromFile(path)->getMD5(), "ab");
  EXPECT_EQ(LocalModelInfo::fromFile(path)->toString(),
            "LocalModelInfo{name=net,version=1,size=7}");
  // An unreadable size is parsed again on every call.
  dir.WriteFile("bad_v1_sizeX_md5ab_model", "x");
  auto bad = LocalModelInfo::fromFile(dir.Path("bad_v1_sizeX_md5ab_model"));
  EXPECT_EQ(bad->getSize(), -1);
  // -1 is never kept as a result, but a size set by the caller is, and it stops further parsing.
  bad->setSize(5);
  EXPECT_EQ(bad->getSize(), 5);
}

// One requirement may appear in several rows. Each put adds a model to that requirement and does
// not replace the earlier one, which the req1 rows below depend on.
ServerConfig::Table Table(
    std::initializer_list<std::pair<std::string, std::shared_ptr<ModelInfo>>> rows) {
  ServerConfig::Table table;
  for (const auto& [requirement, model] : rows)
    table.put(requirement, model);
  return table;
}

TEST(LoadedModelList, StatesIndexAndDownloadUrls) {
  // The two face models agree in name and version, so they pass the version check, and differ in
  // uri, so each lookup shows which one it found. Type 4 comes back below as the size of the
  // state.
  auto face1 = Model(R"({"_name":"face","version":"1.0","type":4,"file_url":{"uri":"u1"}})");
  auto face2 = Model(R"({"_name":"face","version":"1.0","file_url":{"uri":"u2"}})");
  auto hand = Model(R"({"_name":"hand","version":"2.0"})");
  ServerConfig config(Table({{"req1", face1}, {"req2", face2}, {"req1", hand}}));
  auto list = config.getLoadedModelList();
  EXPECT_EQ(config.getLoadedModelList(), list);
  // Requirement by requirement: req1's face, then hand, then req2's face.
  EXPECT_EQ(list->getDownloadUrl("face")->get_uri(), "u1");
  // A known model without a file_url gives null, but a name that is not in the list throws, so
  // callers can tell the two apart.
  EXPECT_FALSE(list->getDownloadUrl("hand"));
  EXPECT_THROW(list->getDownloadUrl("eye"), tessel::foundation::IllegalArgumentException);
  // The index keeps the last state of a name.
  auto index = list->getModelInfoList();
  // Three states but two names: the second face model takes the place of the first.
  EXPECT_EQ(index.get_size(), 2);
  EXPECT_EQ(index.get("face"), face2);
  // A replaced non-empty index is returned as it is.
  LoadedModelList::ModelIndex other;
  other.put("x", hand);
  list->set_mLoadedModelInfos(other);
  EXPECT_TRUE(list->getModelInfoList().get("x"));
  EXPECT_EQ(list->getModelInfoList().get_size(), 1);

  // The first state is the one built from face1, as req1 was put first.
  auto state = list->get_requirementModelInfoStateMap().values().front();
  EXPECT_EQ(state->get_size(), 4);
  EXPECT_FALSE(state->get_isLoaded());
  LoadedModelList::ModelInfoState same(face1);
  LoadedModelList::ModelInfoState different(face2);
  // States of the same model object are equal and hash alike. A state is not equal to the bare
  // model it wraps.
  EXPECT_TRUE(state->equals(&same));
  EXPECT_EQ(state->hashCode(), same.hashCode());
  EXPECT_FALSE(state->equals(&different));
  EXPECT_FALSE(state->equals(face1.get()));

  // set_data after the build changes nothing the config already gave.
  config.set_data(Table({}));
  EXPECT_EQ(config.getLoadedModelList(), list);
}

TEST(ServerConfig, OneVersionPerModelName) {
  EXPECT_NO_THROW(ServerConfig(Table({})).checkContent());
  EXPECT_TRUE(ServerConfig(Table({}))
                  .getLoadedModelList()
                  ->get_requirementModelInfoStateMap()
                  .values()
                  .empty());
  // Two separate model objects with the same name and version may serve different requirements;
  // only differing versions for one name are refused.
  auto a = Model(R"({"_name":"m","version":"1"})");
  auto b = Model(R"({"_name":"m","version":"1"})");
  EXPECT_NO_THROW(ServerConfig(Table({{"r1", a}, {"r2", b}})).checkContent());
  ServerConfig conflict(Table({{"r1", a}, {"r2", Model(R"({"_name":"m","version":"2"})")}}));
  // A try block is used so that the message can be compared letter by letter, trailing space
  // included. FAIL covers the case where nothing is thrown.
  try {
    conflict.getLoadedModelList();
    FAIL() << "two versions accepted";
  } catch (const tessel::foundation::Exception& error) {
    EXPECT_STREQ(error.what(),
                 "model m has different versions in ServerTable,Please modify the file to the "
                 "correct format ");
  }
  // Not built: a later call checks again.
  EXPECT_THROW(conflict.getLoadedModelList(), tessel::foundation::Exception);
}

TEST(ResourceDownloadedBean, DefaultsWritingAndIdentityOfTheBean) {
  // A missing resourceBean is created with null fields, so it can be read without a null check,
  // and the writer puts those nulls out as explicit keys.
  auto empty = decodeFromString<ResourceDownloadedBean>("{}");
  EXPECT_FALSE(empty->get_resourceBean()->get_name());
  EXPECT_FALSE(empty->get_resourceBean()->get_resource_uri());
  EXPECT_EQ(empty->get_localFilePath(), "");
  EXPECT_EQ(
      encodeToString(*empty),
      R"({"resourceBean":{"name":null,"value":null,"resource_uri":null},"localFilePath":""})");
  // The copy shares the inner bean and is equal. Reading the same text again makes a new inner
  // bean, and that record is not equal although every field reads the same.
  auto same = empty->copy(empty->component1(), "");
  EXPECT_TRUE(empty->equals(same.get()));
  EXPECT_EQ(empty->hashCode(), same->hashCode());
  EXPECT_FALSE(empty->equals(decodeFromString<ResourceDownloadedBean>("{}").get()));
  EXPECT_EQ(same->toString().rfind("ResourceDownloadedBean(resourceBean=", 0), 0u);
}

}  // namespace
}  // namespace lookhub::model
