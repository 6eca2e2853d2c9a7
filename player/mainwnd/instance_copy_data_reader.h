// Reads the file list that another start of the player (or the player itself) hands to the main window.
#pragma once

#include <afx.h>

// The hand-over codes the main window accepts: 0x6ABE51 to 0x6ABE55.
constexpr ULONG_PTR kInstanceCopyDataFirstCode = 0x6ABE51;
constexpr ULONG_PTR kInstanceCopyDataLastCode = 0x6ABE55;

// Any process may send WM_COPYDATA, so nothing here trusts the sender: FALSE for a code out of range or
// fewer than 4 bytes. Otherwise the 32-bit count is read, then at most that many zero-ended UTF-16 paths,
// all within `copy.cbData`; an unterminated path ends the list, and a count beyond the data is cut to
// what is there. The paths are appended to `files` in order (empty ones too).
bool ReadInstanceCopyData(const COPYDATASTRUCT& copy, CStringList& files);
