/*
 * Runs the same inserts and size changes on SegmentEntries and on a std::vector and compares the
 * contents after each step. Copying, moving, clearing and reuse after clearing are checked on the
 * results.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <subtitles/segment_entries.h>

namespace {

std::vector<int> Values(const SegmentEntries& e) { return std::vector<int>(e.GetData(), e.GetData() + e.GetCount()); }

// Inserts and sizes across the entries kept in place, against a vector doing the same.
TEST(SegmentEntries, KeepsTheOrderAVectorKeeps) {
  // Each pair is an index and a value. The last row grows as 1, then 1 3, then 1 2 3, then 1 2 9
  // 3.
  const std::vector<std::pair<size_t, int>> inserts[] = {
      {{0, 1}, {1, 2}, {2, 3}, {3, 4}},  // appended
      {{0, 4}, {0, 3}, {0, 2}, {0, 1}},  // each at the front
      {{0, 1}, {1, 3}, {1, 2}, {2, 9}},  // between
  };
  for (const auto& steps : inserts) {
    SegmentEntries e;
    std::vector<int> v;
    for (const auto& step : steps) {
      e.InsertAt(step.first, step.second);
      v.insert(v.begin() + static_cast<std::ptrdiff_t>(step.first), step.second);
      EXPECT_EQ(v, Values(e));
    }
    SegmentEntries copy;
    copy.Copy(e);
    EXPECT_EQ(v, Values(copy));
    SegmentEntries moved(std::move(e));
    EXPECT_EQ(v, Values(moved));
    // A move must leave its source empty.
    EXPECT_TRUE(e.IsEmpty());
    moved.Add(7);
    v.push_back(7);
    EXPECT_EQ(v, Values(moved));
    moved.RemoveAll();
    EXPECT_TRUE(moved.IsEmpty());
    moved.Add(5);
    EXPECT_EQ(std::vector<int>{5}, Values(moved));
  }
  // Covers shrinking and growing from one entry; new places must be zero, so a count of 3 gives 8
  // 0 0.
  for (size_t count : {0u, 1u, 2u, 3u, 5u}) {
    SegmentEntries e;
    e.Add(8);
    e.SetCount(count);
    std::vector<int> v{8};
    v.resize(count);
    EXPECT_EQ(v, Values(e)) << count;
  }
}

}  // namespace
