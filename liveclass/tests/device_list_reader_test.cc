// The device-list reader both engine wrappers share.
#include "liveclass/rtc/device_list_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A collection of the given names (ids are "id-" + name); a name of 600 bytes fills the
// engine's whole buffer without a terminating zero.
class FakeCollection : public velartc::IDeviceCollection {
 public:
  explicit FakeCollection(std::vector<std::string> names) : names_(std::move(names)) {}
  int getCount() override {
    ++count_asked;
    return static_cast<int>(names_.size());
  }
  int getDevice(int index, char name[512], char id[512]) override {
    const std::string& n = names_.at(index);
    std::memcpy(name, n.data(), std::min<size_t>(n.size(), 512));
    const std::string i = "id-" + n.substr(0, 8);
    std::memcpy(id, i.c_str(), i.size() + 1);
    return 0;
  }
  void release() override {}
  int count_asked = 0;

 private:
  std::vector<std::string> names_;
};

TEST(DeviceListReaderTest, ReadsNamesAndIdsInOrder) {
  const std::string long_name(600, 'x');
  const struct {
    std::vector<std::string> names;
    std::string expected_names;
  } cases[] = {
      {{}, ""},
      {{"A", "B"}, "A;B;"},
      {{long_name}, std::string(511, 'x') + ";"},
  };
  for (const auto& c : cases) {
    FakeCollection collection(c.names);
    VelaDeviceList list;
    std::string names;
    ReadDeviceCollection(&collection, &list, &names);
    EXPECT_EQ(names, c.expected_names);
    ASSERT_EQ(list.size(), c.names.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i][0], c.names[i].substr(0, 511));
      EXPECT_EQ(list[i][1], "id-" + c.names[i].substr(0, 8));
    }
    // The count is asked before every step and once more at the end.
    EXPECT_EQ(collection.count_asked, static_cast<int>(c.names.size()) + 1);
  }
  VelaDeviceList list;
  std::string names;
  ReadDeviceCollection(nullptr, &list, &names);
  EXPECT_TRUE(list.empty());
}

}  // namespace
