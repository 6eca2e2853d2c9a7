// The queue's rules without a network: identifiers, cancelling, duplicates, stopping and pruning.
#include <gtest/gtest.h>

#include <http/query_manager.h>

namespace {

// Does nothing; it only gives the items a callback to carry and to be compared by.
int Completion(CQueryItem*) { return 0; }

// The defaults are no group (-1), no owner (0) and no flags, so a test names just the fields its
// rule looks at.
CQueryItem Item(LONG priority, LONG group = -1, DWORD owner = 0, DWORD flags = 0) {
  CQueryItem item;
  item.SetUrl(L"http://127.0.0.1/x");
  item.SetPriority(priority);
  item.SetGroup(group);
  item.SetOwner(owner);
  item.SetFlags(flags);
  item.SetCompletionCallback(Completion);
  return item;
}

// The state of the item the worker would take next, when it is the one named.
LONG StateOf(CQueryManager& manager, const CString& id) {
  bool found = false;
  // TakeNext prunes first and shows only the first waiting item, so -1 can also mean that another
  // item stands ahead of the named one.
  CQueryItem& next = manager.TakeNext(found);
  return found && next.GetId() == id ? next.GetState() : -1;
}

}  // namespace

TEST(QueryManager, IdsInOneSecondCountOn) {
  CQueryManager manager;
  CQueryItem a = Item(2), b = Item(2);
  ASSERT_TRUE(manager.AddQuery(a));
  ASSERT_TRUE(manager.AddQuery(b));
  const CString first = a.GetId(), second = b.GetId();
  const CString stamp = first.Left(first.Find(L'_'));
  // The clock may tick over between the two adds, and then both ids end in _0. The counters are
  // compared only when the seconds are equal.
  if (second.Left(second.Find(L'_')) == stamp) {
    EXPECT_EQ(first, stamp + L"_0");
    EXPECT_EQ(second, stamp + L"_1");
  }
  EXPECT_EQ(a.GetManager(), &manager);
}

TEST(QueryManager, CancelRulesMarkWhatTheyName) {
  CQueryManager manager;
  CQueryItem low = Item(1, 5, 9), mid = Item(2, 5, 9), high = Item(4, 6, 0);
  ASSERT_TRUE(manager.AddQuery(low));
  ASSERT_TRUE(manager.AddQuery(mid));
  ASSERT_TRUE(manager.AddQuery(high));
  // A same-kind cancel without a group cancels nothing.
  CQueryItem none = Item(3, -1, 9, kQueryCancelSameKind);
  // The item is still added: CancelMatching turns the selector down because its group is -1, and
  // AddQuery goes on.
  ASSERT_TRUE(manager.AddQuery(none));
  EXPECT_EQ(StateOf(manager, low.GetId()), kQueryQueued);
  // Lower-priority cancel: every queued item of priority 2 or less is marked.
  CQueryItem sweep = Item(2, -1, 0, kQueryCancelLowerPriority);
  // The limit is 2, so low (1) and mid (2) are marked while none (3) and high (4) stay. The sweep
  // is appended after the marking and so does not cancel itself.
  ASSERT_TRUE(manager.AddQuery(sweep));
  bool found = false;
  int marked = 0, queued = 0;
  // Walk with TakeNext, ending each item so that the next one shows.
  for (int i = 0; i < 5; ++i) {
    // A reference into the queue, so the state set below ends the queued item itself and the next
    // TakeNext prunes it.
    CQueryItem& next = manager.TakeNext(found);
    if (!found) break;
    if (next.GetState() == kQueryCancelRequested) {
      ++marked;
      next.SetState(kQueryCancelled);
    } else {
      ++queued;
      next.SetState(kQueryFinished);
    }
  }
  EXPECT_EQ(marked, 2);  // low and mid
  EXPECT_EQ(queued, 3);  // high (4), none (3) and the sweep itself
  // The fifth item was ended in the last round; this call is the one that prunes it.
  manager.TakeNext(found);
  EXPECT_FALSE(found);
  EXPECT_EQ(manager.QueuedCount(), 0u) << "finished and cancelled items leave at the next prune";
}

TEST(QueryManager, ByIdAndByOwner) {
  CQueryManager manager;
  CQueryItem a = Item(2, -1, 7), b = Item(2, -1, 8);
  manager.AddQuery(a);
  manager.AddQuery(b);
  // An empty id makes the selector unusable, which is the false case.
  EXPECT_FALSE(manager.CancelQuery(L""));
  EXPECT_TRUE(manager.CancelQuery(b.GetId()));
  EXPECT_TRUE(manager.CancelByOwner(7));
  bool found = false;
  // Item a was added first, so it is the one shown, marked through its owner 7.
  EXPECT_EQ(manager.TakeNext(found).GetState(), kQueryCancelRequested);
  // Removing by id does not wait for an end state: a is only marked, and it still leaves at once,
  // which brings b to the front.
  EXPECT_TRUE(manager.RemoveQuery(a.GetId()));
  EXPECT_EQ(manager.TakeNext(found).GetId(), b.GetId());
  EXPECT_FALSE(manager.RemoveQuery(L"nothing"));
}

TEST(QueryManager, ADuplicateOfARefusingItemIsRefused) {
  CQueryManager manager;
  CQueryItem first = Item(3, 2, 1, kQueryRefuseDuplicates);
  ASSERT_TRUE(manager.AddQuery(first));
  CQueryItem same = Item(3, 2, 1);
  // Equal priority is refused, since the refusing item's priority is at least that of the
  // newcomer.
  EXPECT_FALSE(manager.AddQuery(same));
  CQueryItem higher = Item(4, 2, 1);
  // 4 is above the refusing item's 3, so this one passes.
  EXPECT_TRUE(manager.AddQuery(higher));
  CQueryItem otherGroup = Item(1, 3, 1);
  // The priority is lower, but the group differs, so it is no duplicate.
  EXPECT_TRUE(manager.AddQuery(otherGroup));
}

TEST(QueryManager, StopLeavesItemsAboveThreeAlone) {
  CQueryManager manager;
  CQueryItem urgent = Item(4), normal = Item(2);
  manager.AddQuery(urgent);
  manager.AddQuery(normal);
  // Marks normal (2) but not urgent (4), as the limit is 3.
  manager.Stop();
  EXPECT_TRUE(manager.IsStopping());
  bool found = false;
  CQueryItem& first = manager.TakeNext(found);
  EXPECT_EQ(first.GetId(), urgent.GetId());
  EXPECT_EQ(first.GetState(), kQueryQueued);
  EXPECT_TRUE(IsQueryCancelled(&first, &manager)) << "a stopping manager cancels every request";
  // Without a manager the answer is true as well, whatever the item's state.
  EXPECT_TRUE(IsQueryCancelled(&first, nullptr));
}

TEST(QueryManager, AnItemInUseStaysQueuedThroughPrunes) {
  CQueryManager manager;
  CQueryItem a = Item(2);
  manager.AddQuery(a);
  QuerySelector s;
  // Bit 4 selects by id, and 0x10 raises the in-use count of the items visited up to the match.
  s.mode = 4 | 0x10;
  s.id = a.GetId();
  std::vector<CString> marked;
  // No lock is held here, so null lets CancelMatching take it itself.
  ASSERT_TRUE(manager.CancelMatching(s, marked, nullptr));
  ASSERT_EQ(marked.size(), 1u);
  bool found = false;
  // The item is now in an end state, but its in-use count is 1.
  manager.TakeNext(found).SetState(kQueryCancelled);
  // This call runs the prune, which has to pass over the item because of that count.
  manager.TakeNext(found);
  EXPECT_EQ(manager.QueuedCount(), 1u);
}
