/*
 * Pure decisions for opening, ending and seeking: facts come in as arguments, the answer goes out,
 * and the caller carries it out.
 */
#include <mainwnd/open_rules.h>

bool OpensOnGraphThread(OpenRequestKind kind, int firstFileGraphKind, bool useThread, bool threadExists) {
  bool allowed = true;
  if (kind == OpenRequestKind::kFile) allowed = firstFileGraphKind == 0;
  if (kind == OpenRequestKind::kDevice) allowed = false;
  return allowed && useThread && threadExists;
}

std::vector<EndOfMediaStep> DecideEndOfMedia(const EndOfMediaFacts& f) {
  using S = EndOfMediaStep;
  const bool repeating = f.repeat == 1 || f.repeat == 2;
  // With one item or none, both repeat modes replay it the same way.
  if (f.itemCount <= 1) {
    if (repeating) return {S::kRunAfterPlaybackAction, S::kPlayIfStopped};
    return {S::kRunAfterPlaybackAction, S::kSetReachedEnd, S::kClose, S::kFullScreenEndCheck};
  }
  std::vector<S> steps;
  if (f.isLastItem) steps.push_back(S::kRunAfterPlaybackAction);
  steps.push_back(S::kFullScreenEndCheck);
  if (f.repeat == 1) {
    steps.push_back(S::kPostNextItem);
  } else if (f.repeat == 2) {
    steps.push_back(S::kStopThenPlay);
  } else {
    steps.push_back(S::kSetReachedEnd);
    // Under shuffle the position in the list is irrelevant; only shuffleDone ends playback.
    if (f.shuffle) {
      if (f.shuffleDone) {
        steps.push_back(S::kClearShuffleHistory);
        steps.push_back(S::kClose);
      } else {
        steps.push_back(S::kPostNextItem);
      }
    } else {
      steps.push_back(f.isLastItem ? S::kClose : S::kPostNextItem);
    }
  }
  return steps;
}

UINT ScheduledActionBit(UINT switches) {
  // The order is the priority: 0x14 yields 0x10, as 0x4 is tested last.
  for (UINT bit : {0x8u, 0x10u, 0x20u, 0x40u, 0x4u})
    if (switches & bit) return bit;
  return 0;
}

// Binary search, so k must be ascending. For {0, 50, 100} and time 60, previous gives 1 and next
// gives 2; before the first frame previous gives -1. From the last frame on, both give the last
// index.
int FindKeyFrameIndex(LONGLONG time, const std::vector<LONGLONG>& k, bool next) {
  const int n = static_cast<int>(k.size());
  if (n == 0) return next ? 0 : -1;
  if (time >= k[n - 1]) return n - 1;
  int lo = 0, hi = n - 1, r = -1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (k[mid] <= time) {
      r = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return next ? r + 1 : r;
}
