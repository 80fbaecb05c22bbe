// Shared collections and references: single-call atomicity, failures reaching the caller,
// live views and the map's key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lookkit/foundation/collections/shared_mutable_list.h"
#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/foundation/collections/shared_mutable_set.h"
#include "lookkit/foundation/concurrent/shared_reference.h"

namespace {

using tessel::foundation::IllegalStateException;
using tessel::foundation::IndexOutOfBoundsException;
using tessel::foundation::NoSuchElementException;
using tessel::foundation::collections::SharedMutableList;
using tessel::foundation::collections::SharedMutableMap;
using tessel::foundation::collections::SharedMutableSet;
using tessel::foundation::concurrent::SharedReference;

// The bases give the threads separate ranges, 0 to 999 and 1000 to 1999. Their interleaving is not
// fixed, so the copy is sorted first; after that a lost or doubled add shows up as a value that
// differs from its index.
TEST(SharedMutableListTest, TwoThreadsAddingAThousandEachLeaveTwoThousand) {
  SharedMutableList<int> list;
  auto adder = [&](int base) {
    for (int i = 0; i < 1000; ++i)
      list.add(base + i);
  };
  std::thread a(adder, 0), b(adder, 1000);
  a.join();
  b.join();
  EXPECT_EQ(list.get_size(), 2000);
  std::vector<int> all = list.toVector();
  std::sort(all.begin(), all.end());
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(all[i], i);
}

// With five elements, the last readable index is 4, so get, set and removeAt are tried at 5.
// Adding and starting a list iterator take a position between elements, which may also be the end,
// so they are tried at 6. The end of a sublist is exclusive, and 6 passes the size as well.
TEST(SharedMutableListTest, IndexFailuresReachTheCallerAndLeaveTheListUnchanged) {
  SharedMutableList<std::string> list;
  list.addAll({"a", "b", "c", "d", "e"});
  EXPECT_THROW(list.get(5), IndexOutOfBoundsException);
  EXPECT_THROW(list.get(-1), IndexOutOfBoundsException);
  EXPECT_THROW(list.set(5, "x"), IndexOutOfBoundsException);
  EXPECT_THROW(list.removeAt(5), IndexOutOfBoundsException);
  EXPECT_THROW(list.add(6, "x"), IndexOutOfBoundsException);
  EXPECT_THROW(list.listIterator(6), IndexOutOfBoundsException);
  EXPECT_THROW(list.subList(3, 6), IndexOutOfBoundsException);
  EXPECT_EQ(list.toVector(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(SharedMutableListTest, ListOperations) {
  SharedMutableList<std::string> list;
  EXPECT_TRUE(list.isEmpty());
  EXPECT_TRUE(list.add("a"));
  list.add(0, "z");
  EXPECT_TRUE(list.addAll(1, {"b", "a"}));
  // The bulk calls answer whether the list changed. Adding nothing is therefore false, as is
  // removing an absent "q" further down, while retainAll is true because it drops "y" and "b".
  EXPECT_FALSE(list.addAll({}));
  EXPECT_EQ(list.toVector(), (std::vector<std::string>{"z", "b", "a", "a"}));
  EXPECT_EQ(list.indexOf("a"), 2);
  EXPECT_EQ(list.lastIndexOf("a"), 3);
  EXPECT_EQ(list.indexOf("q"), -1);
  EXPECT_TRUE(list.containsAll({"z", "b"}));
  EXPECT_FALSE(list.containsAll({"z", "q"}));
  EXPECT_EQ(list.set(0, "y"), "z");
  EXPECT_TRUE(list.remove("a"));  // the first one
  EXPECT_EQ(list.toVector(), (std::vector<std::string>{"y", "b", "a"}));
  EXPECT_EQ(list.removeAt(0), "y");
  EXPECT_TRUE(list.retainAll({"a"}));
  EXPECT_EQ(list.toVector(), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(list.removeAll({"q"}));
  list.clear();
  EXPECT_EQ(list.get_size(), 0);
}

TEST(SharedMutableListTest, SubListIsALiveWindow) {
  SharedMutableList<int> list;
  list.addAll({0, 1, 2, 3, 4, 5});
  // The end index is exclusive: the window covers the list's indexes 1 to 3.
  SharedMutableList<int> middle = list.subList(1, 4);
  EXPECT_EQ(middle.toVector(), (std::vector<int>{1, 2, 3}));
  // The value lands at the list's index 4, before the 4 stored there, and the window grows to four
  // elements.
  middle.add(9);  // at the end of the window
  EXPECT_EQ(list.toVector(), (std::vector<int>{0, 1, 2, 3, 9, 4, 5}));
  // Index 0 of the window is index 1 of the list, which becomes {0, 2, 3, 9, 4, 5}; the next line
  // then replaces the 2.
  EXPECT_EQ(middle.removeAt(0), 1);
  list.set(1, 7);  // seen through the window
  EXPECT_EQ(middle.toVector(), (std::vector<int>{7, 3, 9}));
  // Removes the window's three elements and nothing around them, leaving an empty window that
  // starts at index 1.
  middle.clear();
  EXPECT_EQ(list.toVector(), (std::vector<int>{0, 4, 5}));
  // The list shrank through another handle: the window no longer fits and is refused.
  list.clear();
  // A window starting at 1 cannot lie in a list of size 0. The failure is reported on the next use
  // of the window, even for a plain size query.
  EXPECT_THROW(middle.get_size(), IllegalStateException);
}

TEST(SharedMutableListTest, IteratorsWalkAndChangeTheLiveList) {
  SharedMutableList<int> list;
  list.addAll({1, 2, 3, 4});
  auto it = list.iterator();
  // remove() acts on the element last returned, and there is none before the first next().
  EXPECT_THROW(it.remove(), IllegalStateException);
  // Removing moves the cursor back by one. After the 2 at index 1 goes, 3 slides into its place; a
  // cursor left at index 2 would skip it.
  while (it.hasNext()) {
    if (it.next() % 2 == 0)
      it.remove();
  }
  EXPECT_THROW(it.next(), NoSuchElementException);
  EXPECT_EQ(list.toVector(), (std::vector<int>{1, 3}));

  // Starts between 1 and 3. add(2) inserts before the cursor, so next() still gives 3, and set(30)
  // replaces that element. Two steps back pass 30 and 2, leaving the cursor at index 1 and the
  // previous index at 0.
  auto li = list.listIterator(1);
  EXPECT_EQ(li.nextIndex(), 1);
  li.add(2);
  EXPECT_EQ(li.next(), 3);
  li.set(30);
  EXPECT_EQ(li.previous(), 30);
  EXPECT_EQ(li.previous(), 2);
  EXPECT_EQ(li.previousIndex(), 0);
  EXPECT_EQ(list.toVector(), (std::vector<int>{1, 2, 30}));

  // Another handle shrinks the list between two steps: the cursor stays inside it.
  auto late = list.iterator();
  // Leaves the cursor at index 1 while clear() takes the size to 0, so the end test must also hold
  // for a cursor beyond the size.
  late.next();
  list.clear();
  EXPECT_FALSE(late.hasNext());
  EXPECT_THROW(late.next(), NoSuchElementException);
}

// put and remove return the value that was there before, or an empty optional when the key was
// absent. This lets a caller tell a new key from a replaced one without a second, separately
// locked call.
TEST(SharedMutableMapTest, GetPutRemove) {
  SharedMutableMap<std::string, int> map;
  EXPECT_FALSE(map.get("a").has_value());
  EXPECT_FALSE(map.put("a", 1).has_value());
  EXPECT_EQ(map.put("a", 2), std::optional<int>(1));
  EXPECT_EQ(map.get("a"), std::optional<int>(2));
  EXPECT_TRUE(map.containsKey("a"));
  EXPECT_TRUE(map.containsValue(2));
  EXPECT_FALSE(map.containsValue(1));
  EXPECT_EQ(map.remove("a"), std::optional<int>(2));
  EXPECT_FALSE(map.remove("a").has_value());
  EXPECT_TRUE(map.isEmpty());
}

TEST(SharedMutableMapTest, KeysIterateInFirstPutOrder) {
  SharedMutableMap<std::string, int> map;
  map.putAll(std::vector<std::pair<std::string, int>>{{"c", 1}, {"a", 2}, {"b", 3}});
  map.put("c", 10);  // keeps its place
  map.remove("a");
  map.put("a", 20);  // goes to the end
  // Each temporary key is removed before the next is put, so none remains. The order of the
  // lasting keys must survive all the gaps these removals leave.
  for (int i = 0; i < 100; ++i) {
    map.put("tmp" + std::to_string(i), i);  // enough churn to compact the table
    map.remove("tmp" + std::to_string(i));
  }
  // The first puts gave c, a, b. Overwriting c did not move it, and removing a before putting it
  // again moved it behind b. Values and entries must follow the same order.
  EXPECT_EQ(map.get_keys().toVector(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(map.get_values().toVector(), (std::vector<int>{10, 3, 20}));
  auto entries = map.get_entries().toVector();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2], std::make_pair(std::string("a"), 20));
}

TEST(SharedMutableMapTest, ViewsAndIteratorsReadAndChangeTheLiveMap) {
  SharedMutableMap<std::string, int> map;
  // The views are taken while the map is still empty, so all they show later comes from reading
  // the live map.
  auto keys = map.get_keys();
  auto values = map.get_values();
  map.put("a", 1);
  map.put("b", 2);
  map.put("c", 3);
  EXPECT_EQ(keys.get_size(), 3);
  EXPECT_TRUE(values.contains(2));
  EXPECT_TRUE(map.get_entries().contains({"c", 3}));
  EXPECT_FALSE(map.get_entries().contains({"c", 4}));
  // Removing through the values view takes out the whole entry whose value matches, so the key "b"
  // goes too.
  EXPECT_TRUE(values.remove(2));
  EXPECT_FALSE(map.containsKey("b"));

  auto it = keys.iterator();
  EXPECT_EQ(it.next(), "a");
  map.remove("c");  // removed ahead of the cursor: not seen
  map.put("d", 4);  // put after it: seen
  EXPECT_EQ(it.next(), "d");
  // Removes "d", the key last returned, from the map itself, and leaves "a", which the iterator
  // had already passed.
  it.remove();
  EXPECT_FALSE(it.hasNext());
  EXPECT_THROW(it.next(), NoSuchElementException);
  EXPECT_EQ(keys.toVector(), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(keys.remove("a"));
  EXPECT_TRUE(map.isEmpty());
}

// An element whose destructor reads the collection it was taken from.
struct Probe {
  std::function<void()> onRelease;
  // `onRelease` must be set: calling an empty std::function throws, and an exception leaving a
  // destructor ends the program.
  ~Probe() { onRelease(); }
};

// The first five releases come from the map: one replaced, one removed, two by clearing the values
// view ("a" and "c") and one overwritten through putAll. The list adds three: one by removeAt, one
// by set and the last by retainAll with nothing to retain. Both collections hold no probe at the
// end, so no destructor reads a collection that is being destroyed.
TEST(SharedCollectionsTest, ElementsTakenOutAreReleasedAfterTheLock) {
  SharedMutableMap<std::string, std::shared_ptr<Probe>> map;
  int released = 0;
  auto probe = [&] {
    return std::shared_ptr<Probe>(new Probe{[&] {
      map.get_size();  // would deadlock if still under the map's lock
      ++released;
    }});
  };
  map.put("a", probe());
  map.put("a", probe());  // replaced
  map.put("b", probe());
  map.remove("b");
  map.put("c", probe());
  map.get_values().clear();
  map.put("d", probe());
  map.putAll(std::vector<std::pair<std::string, std::shared_ptr<Probe>>>{{"d", nullptr}});
  EXPECT_EQ(released, 5);

  SharedMutableList<std::shared_ptr<Probe>> list;
  auto listProbe = [&] {
    return std::shared_ptr<Probe>(new Probe{[&] {
      list.get_size();
      ++released;
    }});
  };
  list.add(listProbe());
  list.add(listProbe());
  list.add(listProbe());
  list.removeAt(0);
  list.set(0, nullptr);
  list.retainAll({});
  EXPECT_EQ(released, 8);
}

// add and remove report whether the set changed. The bulk forms need just one change for true:
// {"y", "x"} adds only "y", and {"y", "z"} removes only "y".
TEST(SharedMutableSetTest, AddRemoveContains) {
  SharedMutableSet<std::string> set;
  EXPECT_TRUE(set.add("x"));
  EXPECT_FALSE(set.add("x"));
  EXPECT_EQ(set.get_size(), 1);
  EXPECT_FALSE(set.remove("y"));
  EXPECT_EQ(set.get_size(), 1);
  EXPECT_TRUE(set.contains("x"));
  EXPECT_TRUE(set.addAll({"y", "x"}));
  EXPECT_FALSE(set.addAll({"y"}));
  EXPECT_TRUE(set.containsAll({"x", "y"}));
  EXPECT_TRUE(set.retainAll({"y"}));
  EXPECT_EQ(set.toVector(), std::vector<std::string>{"y"});
  EXPECT_TRUE(set.removeAll({"y", "z"}));
  EXPECT_TRUE(set.isEmpty());
}

// Each thread is joined before the next step, which orders the accesses to the plain string `seen`
// and makes the expected values certain.
TEST(SharedReferenceTest, ValueSetOnOneThreadIsSeenOnAnother) {
  SharedReference<std::string> ref("first");
  std::string seen;
  std::thread([&] { seen = ref.get(); }).join();
  EXPECT_EQ(seen, "first");
  std::thread([&] { ref.set("second"); }).join();
  std::thread([&] { seen = ref.get(); }).join();
  EXPECT_EQ(seen, "second");
}

// A value whose destructor reads the reference it was held by.
struct ReadsOnRelease {
  // `owner` and `seen` are plain pointers, so what they point to must outlive this object unless
  // `owner` is cleared first.
  ReadsOnRelease(SharedReference<std::shared_ptr<ReadsOnRelease>>* owner, ReadsOnRelease** seen)
      : owner(owner), seen(seen) {}
  ~ReadsOnRelease() {
    // Keeps just the address of the value held at the moment of release, for comparison; it does
    // not keep that value alive.
    if (owner)
      *seen = owner->get().get();
  }
  SharedReference<std::shared_ptr<ReadsOnRelease>>* owner;
  ReadsOnRelease** seen;
};

// Two things are checked at once. Reading the reference from the old value's destructor would
// block if set() still held its lock, and the pointer read must be the new value, so the swap has
// to come before the release.
TEST(SharedReferenceTest, AReplacedValueIsReleasedOutsideTheLock) {
  ReadsOnRelease* seen = nullptr;
  SharedReference<std::shared_ptr<ReadsOnRelease>> ref;
  ref.set(std::make_shared<ReadsOnRelease>(&ref, &seen));
  auto next = std::make_shared<ReadsOnRelease>(&ref, &seen);
  // Taken before the move, which leaves `next` empty.
  ReadsOnRelease* next_raw = next.get();
  ref.set(std::move(next));  // the old value's destructor reads the reference
  EXPECT_EQ(seen, next_raw);
  next_raw->owner = nullptr;  // nothing to read when the last one goes with the reference
}

// Each value is one letter repeated 100 times, so a read that caught a write halfway would mix
// letters or have another length and match neither string.
TEST(SharedReferenceTest, ConcurrentReadersAndWritersSeeWholeValues) {
  SharedReference<std::string> ref(std::string(100, 'a'));
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      ref.set(std::string(100, i % 2 ? 'a' : 'b'));
  });
  for (int i = 0; i < 2000; ++i) {
    const std::string v = ref.get();
    ASSERT_TRUE(v == std::string(100, 'a') || v == std::string(100, 'b'));
  }
  writer.join();
}

}  // namespace
