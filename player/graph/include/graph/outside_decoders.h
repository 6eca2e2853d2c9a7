// The player's fixed lists of outside filters it blocks, and the four filters of the optional codec library
// it prefers, as filter-override records.
#pragma once

#include <afx.h>

#include <app/settings/filter_override.h>

#include <memory>
#include <vector>

using OverrideRecords = std::vector<std::unique_ptr<FilterOverride>>;

OverrideRecords BlockVobSubAndDivXG400();
OverrideRecords BlockMagicSpeed();
OverrideRecords BlockMySpeed();
OverrideRecords BlockXvidDecoder();
OverrideRecords BlockFfdshowFilters();
// The codec library's four filters at `libraryPath`.
OverrideRecords CodecLibraryFilters(const CStringW& libraryPath);
OverrideRecords BlockAc3Filter();
OverrideRecords BlockMatrixMixer();

// The text shown when the optional codec library is missing.
extern const wchar_t kCodecLibraryMissingText[];

// How the managers tell the user something without a window of their own; tests replace it. The default
// shows a message box.
using UserNoticeHandler = void (*)(const wchar_t* text);
void SetUserNoticeHandler(UserNoticeHandler handler);
void ShowUserNotice(const wchar_t* text);
// Tells the user once per run that the codec library is missing.
void NoticeMissingCodecLibraryOnce();
// For tests: the next missing library is told again.
void ResetCodecLibraryNotice();
