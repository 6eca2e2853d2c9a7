// The DirectShow media types of a Matroska track, by track type and codec ID.
#pragma once

#include "matroska_file.h"

#include <vector>

namespace MatroskaReader {

enum TrackKind : uint64_t { kVideoTrack = 1, kAudioTrack = 2, kSubtitleTrack = 17 };

extern const GUID kVorbisIdentificationSubtype;  // {8D2FD10B-5841-4A6B-8905-588FEC1ADED9}
extern const GUID kVorbisIdentificationFormat;   // {B36E107F-A938-4387-93C7-55E966757473}
extern const GUID kVorbisSubtype;                // {CDDCA2D5-6D75-4F98-840E-737BEDD5C63B}
extern const GUID kVorbisFormat;                 // {6BDDFA7E-9F22-46A9-AB5E-884EFF294D9F}
extern const GUID kSubtitleMajorType;            // {E487EB08-6B26-4BE9-9DD3-993434D313FD}
extern const GUID kSubtitleInfoFormat;           // {A33D2F7D-96BC-4337-B23B-A8B9FBC295E9}

// The types a pin offers for the track, in order; empty when the track has none.
// CodecPrivate must already be decoded.
std::vector<CMediaType> BuildTrackMediaTypes(const TrackEntry& track);

// Splits Xiph-laced headers (count - 1, laced sizes, data); false when the sizes run past the end.
bool SplitXiphLacedHeaders(const std::vector<BYTE>& data, std::vector<std::vector<BYTE>>& headers);

}  // namespace MatroskaReader
