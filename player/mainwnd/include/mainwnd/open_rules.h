// The decisions of opening and of the end of media, on plain values.
#pragma once

#include <windows.h>

#include <vector>

enum class OpenRequestKind { kFile, kDvd, kDevice };

// TRUE when a request opens on the graph thread: a file whose first file's graph kind is 0 (DirectShow),
// or a DVD, while the graph thread exists and the thread setting is on. Devices never do.
bool OpensOnGraphThread(OpenRequestKind kind, int firstFileGraphKind, bool useThread, bool threadExists);

// What the end of a medium does, in order.
enum class EndOfMediaStep {
  kRunAfterPlaybackAction,  // the scheduled action, when one is set, ends the program and the list below
  kPlayIfStopped,           // repeat with one item: play when stopped, else seek to 0 and play if paused
  kFullScreenEndCheck,
  kPostNextItem,
  kStopThenPlay,
  kSetReachedEnd,
  kClose,
  kClearShuffleHistory,
};

struct EndOfMediaFacts {
  int itemCount;
  bool isLastItem;
  int repeat;  // 0 none, 1 the list, 2 the item
  bool shuffle;
  bool shuffleDone;
};

std::vector<EndOfMediaStep> DecideEndOfMedia(const EndOfMediaFacts& facts);

// The scheduled action by the switch bits, tested 0x8, 0x10, 0x20, 0x40, then 0x4 (exit only); 0 for none.
UINT ScheduledActionBit(UINT switches);

// Index into the ascending key-frame times for a seek to `time`.
int FindKeyFrameIndex(LONGLONG time, const std::vector<LONGLONG>& keyFrames, bool next);

// The switch bits a close keeps: the after-playback bits and 0x80000; the full-screen start bit and the
// disc bits are used once.
constexpr UINT kSwitchesKeptByClose = 0x8007F;
