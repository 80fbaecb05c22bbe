// Slot numbers, the hosts' copy runs and the export: the table's binary interface.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/capi/tests/table_fixture.h"

namespace lookkit_capi_test {
namespace {

// Pins single slots by number, group and member. Inserting or removing a member anywhere shifts
// the slots after it, so the samples are spread from 0 to 1574 to make such a shift show.
TEST(SlotNumbering, FixedSlotsHoldTheirMembers) {
  struct Case {
    int slot;
    const char* group;
    const char* member;
  } cases[] = {
      {0, "helpers", "DisposeStablePointer"},
      {1, "helpers", "DisposeString"},
      {2, "helpers", "IsInstance"},
      {11, "helpers", "createNullableUnit"},
      {66, "lookhub::algorithm", "resource_finder"},
      {166, "lookhub::model::algorithm::FetchModelType", "ORIGIN"},
      {167, "lookhub::model::algorithm::FetchModelType", "ZIP"},
      {225, "lookhub::bridge::EffectFetcher", "_type"},
      {262, "lookhub::exception::CurrentEditingException", "_type"},
      {378, "lookhub::model::Effect", "_type"},
      {401, "lookhub::model::Effect", "get_effect_id"},
      {419, "lookhub::model::Effect", "get_icon_url"},
      {421, "lookhub::model::Effect", "get_id"},
      {437, "lookhub::model::Effect", "get_name"},
      {469, "lookhub::model::Effect", "get_unzipPath"},
      {588, "lookhub::model::EffectChannelResponse", "get_all_category_effects"},
      {654, "lookhub::model::ExceptionResult", "_type"},
      {659, "lookhub::model::ExceptionResult", "get_errorCode"},
      {661, "lookhub::model::ExceptionResult", "get_msg"},
      {666, "lookhub::model::ExceptionResult", "toString"},
      {880, "lookhub::model::UrlModel", "get_url_list"},
      {1338, "lookhub::EffectConfig::Builder", "Builder"},
      {1377, "lookhub::EffectConfig::Builder", "build"},
      {1442, "lookhub::EffectConfig::ModelFileEnv", "_type"},
      {1443, "lookhub::EffectConfig::ModelFileEnv", "TEST"},
      {1444, "lookhub::EffectConfig::ModelFileEnv", "ONLINE"},
      {1504, "lookhub::NativeLookHub", "NativeLookHub"},
      {1526, "lookhub::NativeLookHub", "setNetworkClient"},
      {1559, "lookhub::NativeLookHub::NativeNetRequest::HeaderMap", "toString"},
      {1574, "lookhub::WritableByteReadStream::Companion", "get_TAG"},
  };
  const auto& index = SlotIndex();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    auto row = index.find(c.slot);
    // Must be fatal, because the lines below dereference the iterator.
    ASSERT_NE(row, index.end());
    EXPECT_EQ(row->second.group, c.group);
    // For a pending row only the group is compared; its member name is left unchecked.
    if (row->second.kind != "pending") {
      EXPECT_EQ(row->second.member, c.member);
    }
  }
}

TEST(SlotNumbering, TableHoldsEverySlotWithTwoNullEntries) {
  const auto& index = SlotIndex();
  // The keys are distinct, so 1575 of them counted from 0 and ending at 1574 leave no gap.
  ASSERT_EQ(index.size(), 1575u);
  EXPECT_EQ(index.rbegin()->first, 1574);
  // The struct must be exactly 1575 pointers, with no padding or extra field. Reading the table as
  // a plain array of pointers, as the copy test below does, depends on this.
  EXPECT_EQ(sizeof(lookkit_ExportedSymbols), 1575 * sizeof(void*));
  // Each null entry sits directly before a type slot: 224 before 225 and 261 before 262. Dropping
  // one would move every later slot down by one.
  for (int empty : {224, 261}) {
    EXPECT_EQ(index.at(empty).kind, "empty");
    EXPECT_EQ(Entry(empty), nullptr);
    EXPECT_EQ(index.at(empty + 1).member, "_type");
  }
  // Every bound slot holds a function, every other one null.
  for (const auto& [slot, row] : index)
    EXPECT_EQ(Entry(slot) != nullptr, row.bound) << slot;
  // The header's names address the same entries as the numbers.
  const lookkit_ExportedSymbols* t = Table();
  // Ties the header's field order to the numbering: a field declared in the wrong place would
  // still compile, but its address would differ from the numbered entry.
  EXPECT_EQ(reinterpret_cast<void*>(t->helpers.createNullableUnit), Entry(11));
  EXPECT_EQ(reinterpret_cast<void*>(t->lookhub_model_ExceptionResult.get_msg), Entry(661));
  EXPECT_EQ(reinterpret_cast<void*>(t->lookhub_NativeLookHub_NativeNetRequest_HeaderMap.toString),
            Entry(1559));
  EXPECT_EQ(reinterpret_cast<void*>(t->lookhub_EffectConfig_ModelFileEnv.ONLINE), Entry(1444));
}

TEST(SlotNumbering, SymbolsAnswerOneAddressOnEveryThread) {
  const lookkit_ExportedSymbols* first = lookkit_symbols();
  const lookkit_ExportedSymbols* other = nullptr;
  // The join comes before `other` is read, so the write on the second thread is visible here
  // without a lock.
  std::thread([&] { other = lookkit_symbols(); }).join();
  EXPECT_EQ(first, other);
  EXPECT_EQ(first, lookkit_symbols());
}

// The runs the hosts copy into records of their own, with members at fixed positions.
TEST(SlotNumbering, HostCopyRunsHoldTheirGroups) {
  // A run covers `first` to `first + count - 1`. For example, 1538 with 22 entries ends at 1559,
  // the same last slot as the runs 1550 with 10 and 1503 with 57.
  struct Run {
    int first;
    int count;
    const char* firstGroup;
    const char* lastGroup;
  } runs[] = {
      {1491, 12, "lookhub::NativeCollectionUtil", "lookhub::NativeCollectionUtil"},
      {1538, 22, "lookhub::NativeLookHub::NativeNetRequest",
       "lookhub::NativeLookHub::NativeNetRequest::HeaderMap"},
      {1550, 10, "lookhub::NativeLookHub::NativeNetRequest::HeaderMap",
       "lookhub::NativeLookHub::NativeNetRequest::HeaderMap"},
      {1503, 57, "lookhub::NativeLookHub", "lookhub::NativeLookHub::NativeNetRequest::HeaderMap"},
      {585, 30, "lookhub::model::EffectChannelResponse",
       "lookhub::model::EffectChannelResponse::Companion"},
      {875, 19, "lookhub::model::UrlModel", "lookhub::model::UrlModel::Companion"},
      {378, 107, "lookhub::model::Effect", "lookhub::model::Effect::Companion"},
      {1495, 4, "lookhub::NativeCollectionUtil", "lookhub::NativeCollectionUtil"},
      {654, 12, "lookhub::model::ExceptionResult", "lookhub::model::ExceptionResult"},
  };
  const auto& index = SlotIndex();
  for (const Run& run : runs) {
    SCOPED_TRACE(run.first);
    EXPECT_EQ(index.at(run.first).group, run.firstGroup);
    EXPECT_EQ(index.at(run.first + run.count - 1).group, run.lastGroup);
    std::vector<void*> copy(run.count);
    // Copies as a host would, from raw table memory: the offset `run.first` counts pointers, while
    // the length is in bytes.
    std::memcpy(copy.data(), reinterpret_cast<void* const*>(Table()) + run.first,
                run.count * sizeof(void*));
    for (int i = 0; i < run.count; ++i)
      EXPECT_EQ(copy[i], Entry(run.first + i));
  }
  // Whole groups: each run ends where a group ends (or, for the shorter runs, inside it).
  EXPECT_EQ(index.at(1503 + 57).group, "lookhub::NativeNetworkUtil");
  // 378 + 107 is 485, the first slot after the Effect groups, so a member added to or removed from
  // them would be noticed here.
  EXPECT_EQ(index.at(378 + 107).group, "lookhub::model::EffectCategoryModel");
  EXPECT_EQ(index.at(585 + 30).group, "lookhub::model::EffectPanelModel");
  EXPECT_EQ(index.at(875 + 19).group, "lookhub::model::UrlModelWithPrefix");
  // The offset is 13 although the run from 654 has 12 entries. That run stops at 665, while slot
  // 666, toString, still belongs to ExceptionResult, so the next group starts at 667.
  EXPECT_EQ(index.at(654 + 13).group, "lookhub::model::PanelInfoModel");
  // The Effect copy: positions the hosts hard-code.
  struct Position {
    // Offsets count from the Effect type slot at 378, so 23 means slot 401 and 91 means slot 469,
    // matching the fixed slots tested above.
    int offset;
    const char* member;
  } positions[] = {{23, "get_effect_id"},
                   {41, "get_icon_url"},
                   {43, "get_id"},
                   {59, "get_name"},
                   {91, "get_unzipPath"}};
  for (const Position& p : positions)
    EXPECT_EQ(index.at(378 + p.offset).member, p.member) << p.offset;
  // The NativeCollectionUtil run of four from 1495 and the list walk slots.
  EXPECT_EQ(index.at(1495).member, "constructArrayList");
  // Slot 1498 is the last of the four from 1495. The two list slots below lie outside that run but
  // inside the longer one, 1491 to 1502.
  EXPECT_EQ(index.at(1498).member, "getArrayListSize");
  EXPECT_EQ(index.at(1499).member, "getListItem");
  EXPECT_EQ(index.at(1500).member, "getListSize");
}

TEST(SlotNumbering, KindsCountAsTheTableRequires) {
  // A kind that is missing from the index reads as 0 through `operator[]`, so it fails the
  // comparison below instead of throwing.
  std::map<std::string, int> counts;
  for (const auto& [slot, row] : SlotIndex())
    ++counts[row.kind];
  EXPECT_EQ(counts["type"], 174);
  // The helpers fill slots 0 to 11, from DisposeStablePointer to createNullableUnit.
  EXPECT_EQ(counts["helper"], 12);
  EXPECT_EQ(counts["empty"], 2);
  EXPECT_EQ(counts["entry"], 7);
}

}  // namespace
}  // namespace lookkit_capi_test
