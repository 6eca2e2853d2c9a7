// The texts the main window's entry points read and write: bookmark entries, the last-played record,
// display names of paths, similar file names and capture file names.
#pragma once

#include <afx.h>
#include <strmif.h>

#include <functional>
#include <vector>

// A path or address longer than this is refused wherever it comes from (a bookmark, a drop, a message).
constexpr int kMaxEntryPathLength = 2048;

// Every "\" made "/"; an address cut before its "?", any other path reduced to the part after its last "/".
CString PathDisplayName(const CString& path);

// "name;start" of a bookmark (the name without ";"), then ";" and each path.
CString FormatBookmarkEntry(const CString& name, REFERENCE_TIME start, const std::vector<CString>& paths);

struct BookmarkFields {
  CString name;
  REFERENCE_TIME start = 0;  // never negative
  std::vector<CString> paths;
};
// False for a text without a start field, with a start that is no decimal 64-bit number, or with no path.
bool ParseBookmarkEntry(const CString& text, BookmarkFields& out);

// A path a bookmark may open: an existing file, or an address of the schemes pnm, mms or http.
bool IsOpenableBookmarkPath(const CString& path, const std::function<bool(const CString&)>& fileExists);

// The bookmark popup's item text of an entry; empty for an entry that shows no item.
CString BookmarkMenuText(const CString& entry);

// True when every character is a decimal digit (also for an empty text).
bool IsAllDigits(const CString& text);

// Whether `candidate` is a title similar to `title`: the same length and, in numbered mode, digits only;
// else 80 % of the positions hold the same character.
bool IsSimilarTitle(const CString& title, const CString& candidate, bool numbered);

// "<folder>\OrvalonCap_<date>_<time>_<milliseconds><extension>", with a number added while `taken` says
// the name exists. The extension is ".bmp" or ".jpg".
CString CaptureFileName(const CString& folder, const SYSTEMTIME& when, const CString& extension,
                        const std::function<bool(const CString&)>& taken);
