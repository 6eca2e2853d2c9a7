// Message boxes raised while reading subtitles go through one replaceable function, so that tests (and
// callers on worker threads) never block on a modal box.
#pragma once

#include <windows.h>

using SubtitleMessageBoxFn = int (*)(const wchar_t* text, const wchar_t* caption, UINT type);

// Installs `fn` (null restores the system message box) and returns the previous function.
SubtitleMessageBoxFn SetSubtitleMessageBox(SubtitleMessageBoxFn fn);
int ShowSubtitleMessageBox(const wchar_t* text, const wchar_t* caption, UINT type);
