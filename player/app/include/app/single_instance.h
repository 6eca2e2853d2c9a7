// The single-instance hand-over: the record a second start sends to the running main window.
#pragma once

#include <afx.h>

#include <vector>

// The named manual-reset event that the first instance signals once its main window is shown.
extern const wchar_t kStartupEventName[];
// The named mutex a player holds while it starts, from before it looks at the event until its window is
// shown (or its start failed): starts take turns, and a second start waits only as long as a first one
// is alive and still starting.
extern const wchar_t kStartingLockName[];
// How long a start waits for another one that is still starting: well above any normal start, a cold
// Wine with many files opened at once from the shell included.
constexpr DWORD kStartupWaitMs = 120000;
// What a second start says when the running player could not be reached and its files stay unopened.
extern const wchar_t kHandOverFailedText[];
// dwData of the hand-over: this base plus a code of the open mode.
constexpr ULONG_PTR kInstanceCopyDataBase = 0x6ABE51;

// The code for an open mode: 0 -> 0x6ABE51, 1 -> 0x6ABE52, 3 -> 0x6ABE53, 2 -> 0x6ABE55, others 0x6ABE54.
ULONG_PTR InstanceCopyDataCode(int open_mode);
// A signed 32-bit count, then each path in UTF-16 with its zero; nothing between, no padding.
std::vector<BYTE> BuildInstanceCopyData(const CStringList& files);
