// The framework's lists, arrays and maps.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>

namespace {

TEST(CList, PositionsAreStableWhileOthersAreRemoved) {
  CStringList list;
  POSITION b = list.AddTail(L"b");
  list.AddHead(L"a");
  POSITION c = list.AddTail(L"c");
  list.InsertAfter(c, L"d");
  // Leaves a, c, d. The position c was taken before this removal and must still lead to its own
  // element.
  list.RemoveAt(b);
  EXPECT_EQ(list.GetAt(c), L"c");
  CString joined;
  for (POSITION pos = list.GetHeadPosition(); pos;) joined += list.GetNext(pos);
  EXPECT_EQ(joined, L"acd");
  joined.Empty();
  for (POSITION pos = list.GetTailPosition(); pos;) joined += list.GetPrev(pos);
  EXPECT_EQ(joined, L"dca");
  EXPECT_EQ(list.Find(L"d"), list.GetTailPosition());
  EXPECT_EQ(list.Find(L"zz"), nullptr);
  // Index 1 counts from the head of a, c, d, so it is the position of c.
  EXPECT_EQ(list.FindIndex(1), c);
  CStringList copy;
  copy.AddTail(&list);
  EXPECT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(copy.RemoveHead(), L"a");
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

TEST(CArray, GrowsAndShifts) {
  CArray<int, int> array;
  array.Add(1);
  // Writing index 3 of a one-element array gives 1, 0, 0, 4, with the gap filled by zeros.
  array.SetAtGrow(3, 4);
  EXPECT_EQ(array.GetSize(), 4);
  EXPECT_EQ(array[2], 0);
  // Two nines go in at index 1, which makes 1, 9, 9, 0, 0, 4. Removing three from the front leaves
  // 0, 0, 4, so the upper bound is 2.
  array.InsertAt(1, 9, 2);
  EXPECT_EQ(array.GetSize(), 6);
  EXPECT_EQ(array[2], 9);
  array.RemoveAt(0, 3);
  EXPECT_EQ(array.GetUpperBound(), 2);
  CStringArray strings;
  strings.Add(L"x");
  strings.InsertAt(3, L"y");  // past the end: the gap is filled with empty strings
  EXPECT_EQ(strings.GetSize(), 4);
  EXPECT_TRUE(strings[1].IsEmpty());
}

TEST(CMap, StringKeysLookupReplaceAndIterate) {
  CMapStringToString map;
  for (int i = 0; i < 50; ++i) {
    CString k;
    k.Format(L"key%d", i);
    map[k] = k + L"!";
  }
  // Replaces the value of an existing key, so the count stays 50 and drops to 49 only when key8
  // goes.
  map.SetAt(L"key7", L"seven");
  CString value;
  EXPECT_TRUE(map.Lookup(L"key7", value));
  EXPECT_EQ(value, L"seven");
  EXPECT_FALSE(map.Lookup(L"KEY7", value));
  EXPECT_TRUE(map.RemoveKey(L"key8"));
  EXPECT_EQ(map.GetCount(), 49);
  int seen = 0;
  CString key;
  // GetNextAssoc moves pos on and makes it null after the last pair, so seen must match the count.
  for (POSITION pos = map.GetStartPosition(); pos;) {
    map.GetNextAssoc(pos, key, value);
    ++seen;
  }
  EXPECT_EQ(seen, 49);
  CMap<DWORD, DWORD, void*, void*> numbers;
  numbers[5] = &seen;
  void* found = nullptr;
  EXPECT_TRUE(numbers.Lookup(5, found));
  EXPECT_EQ(found, &seen);
}

}  // namespace
