// The format readers of the subtitle document, tried in the order of the format table. Each reads lines from
// the file's current position and returns true when the file is of its format and was read.
#pragma once

#include <afx_string.h>

class CSimpleTextSubtitle;
class CTextFile;
class STSStyle;

using SubtitleReader = bool (*)(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);

bool ReadSubRip(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadBracketTimes(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadSubViewer(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadMicroDvd(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadSami(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadVPlayer(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadSubStationAlpha(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadXombie(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadUsf(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);
bool ReadMpl2(CTextFile* file, CSimpleTextSubtitle& doc, int charSet);

// Markup conversions of the line formats.
CString SubRipTagsToSsa(const CString& text);
CString MicroDvdTagsToSsa(const CString& text, bool unicode, int charSet);
STSStyle* ParseMicroDvdStyle(const CString& codes);
CString Mpl2ToSsa(const CString& text);
