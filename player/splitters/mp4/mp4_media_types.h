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

// The SSA script header of a text track for that play resolution.
std::string MakeSsaHeader(SIZE frame);
