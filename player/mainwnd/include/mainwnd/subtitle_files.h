// Subtitle files beside the media: recognising them, finding the subtitle of a media file and the media
// file of a subtitle. Every path these return fits the overlay filter's 260-character name.
#pragma once

#include <afx.h>

#include <vector>

class CMediaFormats;

// TRUE for an existing file with one of the subtitle extensions (compared after lower-casing).
BOOL IsSubtitleFile(const CString& path);

// The folders an open request searches: the configured ones and "." (the media file's own folder), which
// comes last when `configured_first`.
std::vector<CString> SubtitleSearchFolders(const CStringArray& configured, bool configured_first);

// Looks through `folders` in order for a file named like `media` with a subtitle extension and appends the
// first found to `subs`; returns the number appended (0 or 1). A relative folder is taken below the media
// file's folder. Within one folder the extension coming first in the search list wins.
int FindSubtitleFiles(const CString& media, const std::vector<CString>& folders, CStringList& subs);

// The media file in the subtitle's folder with the subtitle's title and a known media extension, or an
// empty text.
CString FindMediaForSubtitleFile(const CString& subtitle, const CMediaFormats& formats);

// The overlay filter takes a name of at most this many characters.
constexpr int kMaxSubtitlePathLength = MAX_PATH - 1;

// The name in the overlay filter's 260-character form; false (and `out` empty) for a name that does not fit,
// which is refused rather than cut.
bool ToOverlayFileName(const CString& path, wchar_t (&out)[MAX_PATH]);
