// The single-instance hand-over: the record a second start sends to the running main window.
#pragma once

#include <afx.h>

#include <vector>

// The named manual-reset event that the first instance signals once its main window is shown.
extern const wchar_t kStartupEventName[];
// How long a second start waits for the running instance's window before it gives up.
constexpr DWORD kStartupWaitMs = 5000;
// dwData of the hand-over: this base plus a code of the open mode.
constexpr ULONG_PTR kInstanceCopyDataBase = 0x6ABE51;

// The code for an open mode: 0 -> 0x6ABE51, 1 -> 0x6ABE52, 3 -> 0x6ABE53, 2 -> 0x6ABE55, others 0x6ABE54.
ULONG_PTR InstanceCopyDataCode(int open_mode);
// A signed 32-bit count, then each path in UTF-16 with its zero; nothing between, no padding.
std::vector<BYTE> BuildInstanceCopyData(const CStringList& files);
