// The calling conventions every slot shares, checked through the table: handles, texts,
// flags, descriptors, boxes, enum entries and the null-argument mend.
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lookkit/capi/tests/table_fixture.h"

namespace lookkit_capi_test {
namespace {

using TypeSlot = const lookkit_KType* (*)();
using HandleSlot = lookkit_kref_Any (*)();

// Nothing is asserted here; returning without a crash is the whole check. It lets a caller release
// an empty handle or a null text without testing it first.
TEST(Conventions, ReleasingNullDoesNothing) {
  T().helpers.DisposeStablePointer(nullptr);
  T().helpers.DisposeString(nullptr);
}

// Walks the slot index and calls each row of kind "type" through its number. Descriptors are
// compared by address, and none of them is released, unlike the handles in the other tests.
TEST(Conventions, EveryTypeSlotAnswersOneDescriptor) {
  int types = 0;
  for (const auto& [slot, row] : SlotIndex()) {
    if (row.kind != "type")
      continue;
    ++types;
    auto type = SlotAs<TypeSlot>(slot);
    // The fatal form stops the test before the next line would call through a null function
    // pointer.
    ASSERT_NE(type, nullptr) << slot;
    EXPECT_NE(type(), nullptr) << slot;
    EXPECT_EQ(type(), type()) << slot;
  }
  // Without this count, an index that had lost its type rows would pass, because the loop would
  // simply check fewer slots.
  EXPECT_EQ(types, 174);
}

// Relies on the table's layout: an instance slot comes directly after the type slot of its own
// class, so `slot - 1` gives the descriptor to test against.
TEST(Conventions, EveryBoundInstanceSlotPassesItsOwnDescriptor) {
  const auto& index = SlotIndex();
  for (const auto& [slot, row] : index) {
    // Unbound rows are skipped because their table entry is null and must not be called.
    if (row.kind != "instance" || !row.bound)
      continue;
    SCOPED_TRACE(slot);
    lookkit_kref_Any first = SlotAs<HandleSlot>(slot)();
    // Each call hands out a handle of its own, so two calls need two releases, even where both
    // handles lead to the same object.
    lookkit_kref_Any second = SlotAs<HandleSlot>(slot)();
    ASSERT_NE(first.pinned, nullptr);
    EXPECT_TRUE(T().helpers.IsInstance(first.pinned, SlotAs<TypeSlot>(slot - 1)()));
    T().helpers.DisposeStablePointer(first.pinned);
    // The second handle still works after the first is released.
    EXPECT_TRUE(T().helpers.IsInstance(second.pinned, SlotAs<TypeSlot>(slot - 1)()));
    T().helpers.DisposeStablePointer(second.pinned);
  }
}

TEST(Conventions, IsInstanceTellsClassesApart) {
  auto& failure = T().lookhub_model_ExceptionResult;
  auto& header = T().lookhub_NativeLookHub_NativeNetRequest_HeaderMap;
  // The record is only a sample object of a known class: its own descriptor must accept it and the
  // header pair's descriptor must refuse it.
  lookkit_kref_lookhub_model_ExceptionResult result = failure.ExceptionResult_2(2001);
  EXPECT_TRUE(T().helpers.IsInstance(result.pinned, failure._type()));
  EXPECT_FALSE(T().helpers.IsInstance(result.pinned, header._type()));
  // A null handle or descriptor is refused, not dereferenced.
  EXPECT_FALSE(T().helpers.IsInstance(nullptr, failure._type()));
  EXPECT_FALSE(T().helpers.IsInstance(result.pinned, nullptr));
  T().helpers.DisposeStablePointer(result.pinned);
}

TEST(Conventions, EnumEntriesAreOneObjectEach) {
  // Called by number: the entry's name is also the test framework's macro.
  using EnvSlot = lookkit_kref_lookhub_EffectConfig_ModelFileEnv (*)();
  auto& env = T().lookhub_EffectConfig_ModelFileEnv;
  // Slot 1443 is the entry TEST, between the enum's type slot 1442 and ONLINE at 1444. Calling it
  // twice yields two handles, each owned by this test.
  lookkit_kref_lookhub_EffectConfig_ModelFileEnv test1 = SlotAs<EnvSlot>(1443)();
  lookkit_kref_lookhub_EffectConfig_ModelFileEnv test2 = SlotAs<EnvSlot>(1443)();
  lookkit_kref_lookhub_EffectConfig_ModelFileEnv online = env.ONLINE();
  EXPECT_TRUE(T().helpers.IsInstance(test1.pinned, env._type()));
  EXPECT_TRUE(T().helpers.IsInstance(online.pinned, env._type()));
  // Entries of different enums must stay apart: each enum has a descriptor of its own, and ONLINE
  // does not match the one of FetchModelType.
  EXPECT_FALSE(
      T().helpers.IsInstance(online.pinned, T().lookhub_model_algorithm_FetchModelType._type()));
  lookkit_kref_lookhub_model_algorithm_FetchModelType zip =
      T().lookhub_model_algorithm_FetchModelType.ZIP();
  EXPECT_TRUE(
      T().helpers.IsInstance(zip.pinned, T().lookhub_model_algorithm_FetchModelType._type()));
  T().helpers.DisposeStablePointer(zip.pinned);
  // Both handles from slot 1443 are in the list, since releasing one does not release the other.
  for (void* p : {test1.pinned, test2.pinned, online.pinned})
    T().helpers.DisposeStablePointer(p);
}

TEST(Conventions, BoxesAndTheNoValueObject) {
  auto& h = T().helpers;
  // One box for each primitive kind, then the no-value object twice, so that a repeated request is
  // covered too. All ten handles are held at once before the first is released.
  void* boxes[] = {h.createNullableByte(-1).pinned,    h.createNullableShort(2).pinned,
                   h.createNullableInt(3).pinned,      h.createNullableLong(4).pinned,
                   h.createNullableFloat(5.5f).pinned, h.createNullableDouble(6.5).pinned,
                   h.createNullableChar(0x41).pinned,  h.createNullableBoolean(true).pinned,
                   h.createNullableUnit().pinned,      h.createNullableUnit().pinned};
  for (void* b : boxes)
    EXPECT_NE(b, nullptr);
  for (void* b : boxes)
    h.DisposeStablePointer(b);
}

// Texts cross as UTF-8: malformed input repaired, NUL cuts, astral characters as four bytes.
TEST(Conventions, TextArgumentsAndResults) {
  auto& header = T().lookhub_NativeLookHub_NativeNetRequest_HeaderMap;
  // In the first case C3 opens a two-byte sequence but 28 is "(", so C3 alone becomes EF BF BD and
  // "(" stays. The cut-off pair E2 82 becomes one replacement character, not two, and the "x"
  // survives. The literal "ab\0cd" ends at its NUL, leaving "ab".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xC3\x28", "\xEF\xBF\xBD("},  {"ab\0cd", "ab"}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x82x", "\xEF\xBF\xBDx"}, {"", ""},
  };
  for (const Case& c : cases) {
    lookkit_kref_lookhub_NativeLookHub_NativeNetRequest_HeaderMap pair =
        header.HeaderMap(c.in, "v");
    EXPECT_EQ(Take(header.get_key(pair)), c.out);
    // The second argument is the same in every case, which shows that repairing or cutting the key
    // leaves the neighbouring text alone.
    EXPECT_EQ(Take(header.get_value(pair)), "v");
    T().helpers.DisposeStablePointer(pair.pinned);
  }
}

TEST(Conventions, FailureRecordSlots) {
  auto& failure = T().lookhub_model_ExceptionResult;
  // A null cause is accepted here and still builds a record, with code 1 and a default message.
  // Contrast HeaderMap, where a null text yields no object.
  lookkit_kref_lookhub_model_ExceptionResult fromNull = failure.ExceptionResult_3({nullptr});
  EXPECT_EQ(failure.get_errorCode(fromNull), 1);
  EXPECT_EQ(Take(failure.get_msg(fromNull)), "unknown error");
  EXPECT_NE(Take(failure.toString(fromNull)).find("ExceptionResult{errorCode=1"),
            std::string::npos);
  // A null text getter gives a null pointer.
  failure.set_msg(fromNull, nullptr);
  // Compared as a raw pointer, so that a null text cannot be mistaken for an empty one.
  EXPECT_EQ(failure.get_msg(fromNull), nullptr);
  lookkit_kref_Exception none = failure.getException(fromNull);
  EXPECT_EQ(none.pinned, nullptr);

  lookkit_kref_lookhub_model_ExceptionResult coded = failure.ExceptionResult_2(2001);
  EXPECT_EQ(failure.get_errorCode(coded), 2001);
  // The setter changes the object behind the handle, so the getter called with the same handle
  // must see 7 in place of 2001.
  failure.set_errorCode(coded, 7);
  EXPECT_EQ(failure.get_errorCode(coded), 7);
  T().helpers.DisposeStablePointer(coded.pinned);
  T().helpers.DisposeStablePointer(fromNull.pinned);
}

TEST(Conventions, ConstantsThroughTheirObject) {
  auto& constants = T().lookhub_ErrorConstants;
  lookkit_kref_lookhub_ErrorConstants object = constants._instance();
  EXPECT_EQ(constants.get_CODE_UNKNOW(object), 1);
  EXPECT_EQ(Take(constants.get_EXCEPTION_JSON_CONVERT(object)), "Json convert fail");
  EXPECT_EQ(Take(constants.APIErrorHandle(object, 1)), "unknown error");
  // Even a constant needs its object: a null receiver gives the zero result 0, not the constant's
  // value 1.
  EXPECT_EQ(constants.get_CODE_UNKNOW({nullptr}), 0);
  Release(object.pinned);

  // The configuration's query keys and strategies, through its companion.
  auto& keys = T().lookhub_EffectConfig_Companion;
  lookkit_kref_lookhub_EffectConfig_Companion companion = keys._instance();
  EXPECT_TRUE(T().helpers.IsInstance(companion.pinned, keys._type()));
  EXPECT_EQ(Take(keys.get_API_ADDRESS(companion)), "/effect/api");
  EXPECT_EQ(Take(keys.get_KEY_APP_ID(companion)), "aid");
  EXPECT_EQ(Take(keys.get_KEY_PLATFORM_AB_PARAM(companion)), "platform_ab_params");
  EXPECT_EQ(keys.get_STRATEGY_OPTIMIZE_JSON(companion), 2);
  // The expected "<null>" differs from the "" that Take gives for an empty text, so the two
  // outcomes cannot be confused.
  EXPECT_EQ(Take(keys.get_KEY_ACCESS_KEY({nullptr})), "<null>");
  Release(companion.pinned);
}

// A null receiver or required argument calls nothing and gives a zero result.
TEST(Conventions, NullReceiverGivesZeroResults) {
  auto& failure = T().lookhub_model_ExceptionResult;
  auto& header = T().lookhub_NativeLookHub_NativeNetRequest_HeaderMap;
  // Zero depends on the return type: 0 for a number, a null pointer for a text, and a struct whose
  // `pinned` is null for a handle. The setter returns nothing, so it only has to come back.
  EXPECT_EQ(failure.get_errorCode({nullptr}), 0);
  EXPECT_EQ(failure.get_msg({nullptr}), nullptr);
  failure.set_msg({nullptr}, "x");
  EXPECT_EQ(header.copy({nullptr}, "k", "v").pinned, nullptr);
  EXPECT_EQ(header.HeaderMap(nullptr, "v").pinned, nullptr);
  // A handle of another class is no receiver either.
  lookkit_kref_lookhub_model_ExceptionResult coded = failure.ExceptionResult_2(2001);
  // Wrapping the raw pointer in the header's handle type gets past the compiler, so the class has
  // to be checked at run time. The refused handle still belongs to the test, which releases it
  // below.
  EXPECT_EQ(header.get_key({coded.pinned}), nullptr);
  T().helpers.DisposeStablePointer(coded.pinned);
}

TEST(Conventions, HandlesReleaseOnAnotherThread) {
  auto& failure = T().lookhub_model_ExceptionResult;
  lookkit_kref_lookhub_model_ExceptionResult coded = failure.ExceptionResult_2(2001);
  // The handle is made on this thread and released on another. Joining at once keeps `coded` alive
  // while the lambda uses it by reference, and a std::thread destroyed unjoined would end the
  // process.
  std::thread([&] { T().helpers.DisposeStablePointer(coded.pinned); }).join();
}

}  // namespace
}  // namespace lookkit_capi_test
