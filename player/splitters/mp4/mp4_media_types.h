// The media types an MP4 track offers: from its sample description (MPEG
// video, audio and system streams), its sample entry (AVC, timed text, other
// QuickTime pictures and sounds) and, for MPEG-1/2 video and MPEG audio, from
// the header of its first sample; subtitle tracks carry a VobSub index or an
// SSA script header.
#pragma once

#include <mp4/ap4_file.h>

#include <dsutil/media_guids.h>

#include <string>
#include <vector>

class CBaseSplitterFileEx;

struct Mp4TrackNames {
  std::wstring name;
  std::string language;  // three letters or empty
};

// The candidates in the order they are offered; empty when the track yields none.
std::vector<CMediaType> BuildMp4TrackMediaTypes(const AP4_Track& track, const Mp4TrackNames& names,
                                                CBaseSplitterFileEx& file, SIZE frame);

// Format blocks the track types are made of, for the splitter's plain-text twin and the tests.
std::string MakeSsaHeader(SIZE frame);
std::string MakeVobSubHeader(SIZE frame, const std::vector<AP4_Byte>& palette);
bool MakeSubtitleType(CMediaType& mt, const GUID& subtype, const Mp4TrackNames& names, const std::string& header);

// The stored four-character code as a FOURCC subtype value (its letters in file order).
DWORD Mp4EntryFourcc(AP4_UI32 type);
