// The media types of AC-3 and DTS as DVD decoders (plain, PES, pack) and AVI files (WAVE format tags)
// name them, shared by the raw source and the wrapping filter.
#pragma once

#include <dshow_base.h>

namespace ac3dts {

extern const GUID kSubtypeAc3;      // MEDIASUBTYPE_DOLBY_AC3
extern const GUID kSubtypeDts;      // MEDIASUBTYPE_DTS
extern const GUID kSubtypeWaveAc3;  // format tag 0x2000 as a subtype
extern const GUID kSubtypeWaveDts;  // format tag 0x2001 as a subtype
extern const GUID kMajorPes;        // MEDIATYPE_MPEG2_PES
extern const GUID kMajorPack;       // MEDIATYPE_DVD_ENCRYPTED_PACK

const WORD kTagAc3 = 0x2000;
const WORD kTagDts = 0x2001;

// Audio, PES or pack major type with the DVD subtype.
bool IsDvdAc3(const CMediaType& mt);
bool IsDvdDts(const CMediaType& mt);
// Audio with the format-tag subtype and a WAVEFORMATEX of that tag.
bool IsWaveAc3(const CMediaType& mt);
bool IsWaveDts(const CMediaType& mt);

// The 14-byte MPEG-2 pack header (clock 0) written before the PES header in the pack form.
extern const BYTE kPackHeader[14];
const int kPesHeaderSize = 21;
// The private-stream-1 PES header: PTS 0, the substream id, one frame, the given first-frame pointer.
void WritePesHeader(BYTE* out, WORD packetLength, BYTE substreamId, WORD firstFrame);

}  // namespace ac3dts
