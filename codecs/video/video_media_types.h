// Media types of the video filters: what an input type says about its stream,
// and the uncompressed types they offer and take.
#pragma once

#include <codecs/session/picture_converter.h>
#include <codecs/session/video_codec_table.h>

#include <dshow_base.h>

#include <cstddef>

struct VideoLayoutRow {
  GUID subtype;
  PixelLayout layout;
  WORD bitCount;
  DWORD compression;
};

// What the decoder offers, in its order of preference.
extern const VideoLayoutRow kDecoderOutputRows[];
extern const size_t kDecoderOutputRowCount;
// The decoder's output row at that position among those a picture of that width takes: planar 4:2:0
// with separate chroma planes only where a chroma row holds an even number of samples (the system's
// surfaces of those layouts show odd chroma rows, 854 wide pictures, in green). Null past the last.
const VideoLayoutRow* DecoderOutputRowFor(size_t position, int width);
// Every uncompressed layout the raw video filter takes or makes.
const VideoLayoutRow* FindLayoutRow(const GUID& subtype);

// The stream's FOURCC: FOURCC-based subtypes, and MPEG-1/2 video under their own GUIDs.
DWORD StreamFourcc(const GUID& subtype);
// The input type's stream in plain values; false when its format block cannot describe one.
bool DescribeVideoStream(const CMediaType& type, VideoStreamFormat& format);

// An uncompressed type of that row (VIDEOINFOHEADER2 or VIDEOINFOHEADER), height negative for top-down.
void BuildVideoType(CMediaType& type, const VideoLayoutRow& row, int width, int height, int aspectX, int aspectY,
                    REFERENCE_TIME frameTime, DWORD interlaceFlags, bool videoInfo2);
// Row length in pixels and height of an uncompressed type (its bitmap header).
bool VideoTypeGeometry(const CMediaType& type, int& pitchPixels, int& height);
