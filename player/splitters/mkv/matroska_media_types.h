// The DirectShow media types of a Matroska track, by track type and codec ID.
#pragma once

#include <dsutil/media_guids.h>

#include <splitters/mkv/matroska_file.h>

#include <vector>

namespace MatroskaReader {

enum TrackKind : uint64_t { kVideoTrack = 1, kAudioTrack = 2, kSubtitleTrack = 17 };

inline const GUID& kVorbisIdentificationSubtype = dsguid::SubtypeVorbis;
inline const GUID& kVorbisIdentificationFormat = dsguid::FormatVorbis2;
inline const GUID& kVorbisSubtype = dsguid::SubtypeVorbisDeprecated;
inline const GUID& kVorbisFormat = dsguid::FormatVorbis;
inline const GUID& kSubtitleMajorType = dsguid::MediaTypeSubtitle;
inline const GUID& kSubtitleInfoFormat = dsguid::FormatSubtitleInfo;

// The types a pin offers for the track, in order; empty when the track has none.
// CodecPrivate must already be decoded.
std::vector<CMediaType> BuildTrackMediaTypes(const TrackEntry& track);

// Splits Xiph-laced headers (count - 1, laced sizes, data); false when the sizes run past the end.
bool SplitXiphLacedHeaders(const std::vector<BYTE>& data, std::vector<std::vector<BYTE>>& headers);

}  // namespace MatroskaReader
