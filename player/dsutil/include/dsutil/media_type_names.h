#pragma once

// Short texts for DirectShow media types: codec names, the summary of the
// information dialogs and stream menus, the one-line description and the
// multi-line dump with the format block.

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>

CString GetVideoCodecName(REFGUID subtype, DWORD biCompression);
CString GetAudioCodecName(REFGUID subtype, WORD formatTag);
// Empty when the subtype is not a subtitle format.
CString GetSubtitleFormatName(REFGUID subtype);

struct MediaTypeSummary {
  CString containerKind;
  CString streamKind;
  CString codecName;
  CString formatText;
  CString rateText;
  CString durationText;
  int audioBitRateKbps = 0;
  int audioSampleRate = 0;
};

// source is asked for IMediaSeeking to give the duration; it may be null.
MediaTypeSummary FillMediaTypeSummary(const AM_MEDIA_TYPE& type, IUnknown* source);
CString DescribeMediaType(const AM_MEDIA_TYPE& type, IUnknown* source);
// The list is cleared first; one text per line, an empty text after each block.
void DumpMediaType(const AM_MEDIA_TYPE& type, CAtlList<CString>& lines);

// The symbolic name of a DirectShow GUID, "GUID_NULL" or "Unknown GUID Name".
CString GetGuidSymbolicName(REFGUID guid);
