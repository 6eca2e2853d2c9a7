// The ATL-style list, array and map, and the owning pointer lists.
#include <atl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises the list, owning pointer list, array and map through their public calls, checking
// contents, counts and positions after changes. Tracked keeps a static count of its live objects,
// which the pointer list test reads to tell when elements are destroyed; it must be back at 0 once
// the list and smart pointers have left scope.
struct Tracked {
  static int alive;
  int value;
  explicit Tracked(int v) : value(v) { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

TEST(AtlList, PositionsWalkInsertAndRemove) {
  CAtlList<int> list;
  POSITION two = list.AddTail(2);
  list.AddHead(1);
  list.InsertAfter(two, 4);
  list.InsertBefore(list.Find(4), 3);
  std::string order;
  for (POSITION pos = list.GetHeadPosition(); pos;) order += std::to_string(list.GetNext(pos));
  EXPECT_EQ(order, "1234");
  // The position was taken before the later insertions and must still name the 2, leaving 1, 3, 4.
  list.RemoveAt(two);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.RemoveHead(), 1);
  EXPECT_EQ(list.RemoveTail(), 4);
  list.MoveToTail(list.AddHead(9));
  EXPECT_EQ(list.GetTail(), 9);
  EXPECT_EQ(list.GetAt(list.FindIndex(0)), 3);
  EXPECT_EQ(list.FindIndex(5), nullptr);
}

TEST(AutoPtrList, OwnsItsElementsAndHandsThemBack) {
  {
    CAutoPtrList<Tracked> list;
    list.AddTail(new Tracked(1));
    CAutoPtr<Tracked> two(new Tracked(2));
    list.AddTail(two);
    // Adding the smart pointer moves ownership into the list, so it must end up null or the object
    // would have two owners.
    EXPECT_EQ(two.m_p, nullptr);
    EXPECT_EQ(Tracked::alive, 2);
    CAutoPtr<Tracked> first = list.RemoveHead();
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(Tracked::alive, 2);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(AtlArray, GrowsInsertsAndRemoves) {
  CAtlArray<int> array;
  array.Add(1);
  array.Add(3);
  array.InsertAt(1, 2);
  // Index 4 is past the three elements, so the array grows to 1, 2, 3, 0, 5, with the gap filled
  // by zero.
  array.SetAtGrow(4, 5);
  ASSERT_EQ(array.GetCount(), 5u);
  EXPECT_EQ(array[1], 2);
  EXPECT_EQ(array[3], 0);
  array.RemoveAt(0, 2);
  EXPECT_EQ(array[0], 3);
}

TEST(AtlMap, LooksUpReplacesAndIteratesEveryPair) {
  CAtlMap<int, int> map;
  for (int i = 0; i < 100; ++i) map[i] = i * i;  // grows past its first table
  map.SetAt(7, -1);
  int value = 0;
  EXPECT_TRUE(map.Lookup(7, value));
  EXPECT_EQ(value, -1);
  EXPECT_FALSE(map.Lookup(100, value));
  EXPECT_TRUE(map.RemoveKey(3));
  EXPECT_FALSE(map.RemoveKey(3));
  int seen = 0, sum = 0;
  for (POSITION pos = map.GetStartPosition(); pos;) {
    auto* pair = map.GetNext(pos);
    ++seen;
    sum += pair->m_key;
  }
  EXPECT_EQ(seen, 99);
  // Keys 0 to 99 sum to 4950, less the removed key 3.
  EXPECT_EQ(sum, 4950 - 3);
}

}  // namespace
