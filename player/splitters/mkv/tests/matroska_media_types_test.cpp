/*
 * Checks the list of media types that BuildTrackMediaTypes makes from a track, with no file behind
 * it. MakeTrack fills a TrackEntry with common defaults, the helpers for bitmap headers and AVC
 * records supply its CodecPrivate, and a test sets further fields before the build. The order of
 * the returned types is part of the result, since the tests index them. Views into a format block
 * point into memory held by the CMediaType, so they must not be used once `types` is assigned
 * again.
 */
#include <gtest/gtest.h>

#include "matroska_media_types.h"
#include "media_type_helpers.h"

#include <app/core/diagnostics.h>

#include <dvdmedia.h>

#include <dsutil/media_guids.h>
#include <mmreg.h>

using namespace MatroskaReader;

namespace {

using Bytes = std::vector<BYTE>;

// Packs the first character into the lowest byte: "XVID" gives 0x44495658. The array parameter
// takes literals of exactly four characters, and the BYTE casts keep a negative char from
// spreading its sign over the higher bytes.
constexpr DWORD Fourcc(const char (&s)[5]) {
  return DWORD(BYTE(s[0])) | (DWORD(BYTE(s[1])) << 8) | (DWORD(BYTE(s[2])) << 16) | (DWORD(BYTE(s[3])) << 24);
}

// Fills both the video and the audio settings whatever the type, so one helper serves every row of
// a table. The codec ID is stored as bare bytes, without a terminating zero.
std::unique_ptr<TrackEntry> MakeTrack(uint64_t type, const std::string& codec, Bytes priv = {}) {
  std::unique_ptr<TrackEntry> t(new TrackEntry);
  t->TrackType = type;
  t->TrackNumber = 1;
  static_cast<std::vector<BYTE>&>(t->CodecID) = Bytes(codec.begin(), codec.end());
  static_cast<std::vector<BYTE>&>(t->CodecPrivate) = priv;
  t->video.PixelWidth = 320;
  t->video.PixelHeight = 240;
  t->audio.SamplingFrequency = 44100.0;
  t->audio.Channels = 2;
  t->audio.BitDepth = 16;
  return t;
}

Bytes BitmapHeader(DWORD compression, WORD bits) {
  BITMAPINFOHEADER bih = {};
  bih.biSize = 40;
  bih.biWidth = 320;
  bih.biHeight = 240;
  bih.biCompression = compression;
  bih.biBitCount = bits;
  const BYTE* p = reinterpret_cast<const BYTE*>(&bih);
  return Bytes(p, p + 40);
}

// An AVC configuration record with one 4-byte sequence set and one 2-byte picture set.
Bytes AvcConfig() {
  // The profile 0x64, the level 0x1F and both sets are expected again in
  // AvcSequenceHeaderFrameDurationAndAspect; a change here has to be made there too.
  return {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 1, 2, 3, 1, 0, 2, 0x68, 9};
}

// `subtypes` lists the expected types in order. An empty list means that the track gets no type at
// all, while GUID_NULL stands for one type with a null subtype.
struct TypeCase {
  uint64_t type;
  std::string codec;
  Bytes priv;
  std::vector<GUID> subtypes;
};

TEST(MatroskaMediaTypes, SubtypesByCodecId) {
  const GUID null = GUID_NULL;
  // Codec IDs match in case, as "a_ac3" shows, and the track type counts too: the last row has the
  // codec and header of the RGB24 row but type 3, and gets nothing. For AVC, the five bytes of
  // private data fall back to MP4V, whereas a record whose set claims 40 bytes and holds one gives
  // no type.
  const TypeCase cases[] = {
      {1, "V_MS/VFW/FOURCC", BitmapHeader(Fourcc("XVID"), 24), {FourccSubtype(Fourcc("XVID"))}},
      {1, "V_MS/VFW/FOURCC", BitmapHeader(0, 24), {MEDIASUBTYPE_RGB24}},
      {1, "V_MS/VFW/FOURCC", BitmapHeader(0, 12), {null}},
      {1, "V_UNCOMPRESSED", {}, {}},
      {1, "V_MPEG4/ISO/AVC", AvcConfig(), {FourccSubtype(Fourcc("AVC1"))}},
      {1, "V_MPEG4/ISO/AVC", {1, 2, 3, 4, 5}, {FourccSubtype(Fourcc("MP4V"))}},
      {1, "V_MPEG4/ISO/AVC", {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 40, 1}, {}},  // truncated configuration
      {1, "V_MPEG4/ISO/ASP", {}, {FourccSubtype(Fourcc("MP4V"))}},
      {1, "V_REAL/RV40", {}, {FourccSubtype(Fourcc("RV40"))}},
      {1, "V_DIRAC", {1, 2}, {FourccSubtype(Fourcc("vcrd"))}},
      {1, "V_VP8", {}, {FourccSubtype(Fourcc("VP80"))}},
      {1, "V_VP9", {}, {FourccSubtype(Fourcc("VP90"))}},
      {1, "V_AV1", {0x81, 0, 0x0C, 0}, {FourccSubtype(Fourcc("AV01"))}},
      {1, "V_THEORA", {2, 1, 1, 0x80, 0x81, 0x82}, {FourccSubtype(Fourcc("THEO"))}},
      {1, "V_MPEGH/ISO/HEVC", {1, 1, 0x60}, {FourccSubtype(Fourcc("HVC1"))}},
      {1, "V_VP7", {}, {}},
      {2, "A_MPEG/L3", {}, {FourccSubtype(0x55)}},
      {2, "A_AC3", {}, {FourccSubtype(0x2000)}},
      {2, "A_EAC3", {}, {dsguid::SubtypeDolbyDigitalPlus}},
      {2, "A_PCM/FLOAT/IEEE", {}, {FourccSubtype(3)}},
      {2, "A_OPUS", {'O', 'p', 'u', 's'}, {FourccSubtype(0x704F)}},
      {2,
       "A_FLAC",
       {1, 2},
       {{0x1541C5C0, 0xCDDF, 0x477D, {0xBC, 0x0A, 0x86, 0xF8, 0xAE, 0x7F, 0x83, 0x54}}, FourccSubtype(0xF1AC)}},
      {2, "A_AAC/MPEG2/LC", {}, {FourccSubtype(0xFF)}},
      {2, "A_AAC/MPEG4/LC/SBR", {}, {FourccSubtype(0xFF), FourccSubtype(0xFF)}},
      {2, "A_AAC/MPEG4/XYZ", {}, {}},
      {2, "A_REAL/COOK", {}, {FourccSubtype(Fourcc("COOK"))}},
      {2, "A_VORBIS", {1, 3, 'a', 'b', 'c', 'd'}, {kVorbisSubtype}},
      {2, "A_VORBIS", {2, 3, 2, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, {kVorbisIdentificationSubtype, kVorbisSubtype}},
      {2, "A_VORBIS", {2, 200, 2, 'a'}, {kVorbisSubtype}},  // sizes past the end: no header type
      {2, "a_ac3", {}, {}},
      {17, "S_TEXT/ASCII", {}, {null}},
      {17, "S_TEXT/UTF8", {}, {{0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}}}},
      {17, "S_ASS", {}, {{0x326444F7, 0x686F, 0x47FF, {0xA4, 0xB2, 0xC8, 0xC9, 0x63, 0x07, 0xB4, 0xC2}}}},
      {17, "S_KATE", {}, {}},
      {3, "V_MS/VFW/FOURCC", BitmapHeader(0, 24), {}},
  };
  for (const TypeCase& c : cases) {
    std::unique_ptr<TrackEntry> t = MakeTrack(c.type, c.codec, c.priv);
    std::vector<CMediaType> types = BuildTrackMediaTypes(*t);
    ASSERT_EQ(c.subtypes.size(), types.size()) << c.codec;
    for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(c.subtypes[i], types[i].subtype) << c.codec << " " << i;
  }
}

TEST(MatroskaMediaTypes, AvcSequenceHeaderFrameDurationAndAspect) {
  std::unique_ptr<TrackEntry> t = MakeTrack(1, "V_MPEG4/ISO/AVC", AvcConfig());
  t->video.FrameRate = 25.0;
  t->video.DisplayWidth = 16;
  t->video.DisplayHeight = 9;
  std::vector<CMediaType> types = BuildTrackMediaTypes(*t);
  ASSERT_EQ(1u, types.size());
  ASSERT_EQ(FORMAT_MPEG2Video, types[0].formattype);
  const MPEG2VIDEOINFO* info = reinterpret_cast<const MPEG2VIDEOINFO*>(types[0].pbFormat);
  EXPECT_EQ(0x64u, info->dwProfile);
  EXPECT_EQ(0x1Fu, info->dwLevel);
  EXPECT_EQ(4u, info->dwFlags);
  EXPECT_EQ(400000, info->hdr.AvgTimePerFrame);
  EXPECT_EQ(16u, info->hdr.dwPictAspectRatioX);
  EXPECT_EQ(9u, info->hdr.dwPictAspectRatioY);
  EXPECT_EQ(320, info->hdr.bmiHeader.biWidth);
  // Each set keeps its 2-byte length and the count bytes are left out: (2 + 4) + (2 + 2) = 10.
  ASSERT_EQ(10u, info->cbSequenceHeader);
  const BYTE* seq = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
  EXPECT_EQ((Bytes{0, 4, 0x67, 1, 2, 3, 0, 2, 0x68, 9}), Bytes(seq, seq + 10));

  std::unique_ptr<TrackEntry> vfw = MakeTrack(1, "V_MS/VFW/FOURCC", BitmapHeader(Fourcc("DIV3"), 24));
  // DefaultDuration is in nanoseconds: 41,708,333 / 100 is cut to 417,083 units of 100 ns.
  vfw->DefaultDuration = 41708333;
  vfw->video.DisplayWidth = 16;
  vfw->video.DisplayHeight = 9;
  types = BuildTrackMediaTypes(*vfw);
  // The type that can carry the aspect ratio comes first; VIDEOINFOHEADER has no field for it and
  // follows as the second choice.
  ASSERT_EQ(2u, types.size());
  EXPECT_EQ(FORMAT_VideoInfo2, types[0].formattype);
  EXPECT_EQ(FORMAT_VideoInfo, types[1].formattype);
  const VIDEOINFOHEADER2* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(types[0].pbFormat);
  EXPECT_EQ(16u, vih2->dwPictAspectRatioX);
  EXPECT_EQ(417083, vih2->AvgTimePerFrame);
  EXPECT_EQ(Fourcc("DIV3"), vih2->bmiHeader.biCompression);
  EXPECT_EQ(417083, reinterpret_cast<const VIDEOINFOHEADER*>(types[1].pbFormat)->AvgTimePerFrame);
}

// The decoder's configuration is CodecPrivate as stored: behind the bitmap header, behind the wave format.
TEST(MatroskaMediaTypes, CodecPrivateFollowsTheFormatOfVp8Vp9Av1TheoraHevcAndOpus) {
  const struct {
    uint64_t type;
    const char* codec;
    Bytes priv;
    DWORD compression;
  } cases[] = {
      {1, "V_VP8", {}, Fourcc("VP80")},
      {1, "V_VP9", {1, 1, 2}, Fourcc("VP90")},
      {1, "V_AV1", {0x81, 0, 0x0C, 0}, Fourcc("AV01")},
      {1, "V_THEORA", {2, 1, 1, 0x80, 0x81, 0x82}, Fourcc("THEO")},
      {1, "V_MPEGH/ISO/HEVC", {1, 1, 0x60, 0, 0, 0}, Fourcc("HVC1")},
      {2, "A_OPUS", {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2}, 0x704F},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TrackEntry> t = MakeTrack(c.type, c.codec, c.priv);
    t->audio.SamplingFrequency = 48000.0;
    std::vector<CMediaType> types = BuildTrackMediaTypes(*t);
    ASSERT_EQ(1u, types.size()) << c.codec;
    // Where the private data starts in the format block: after the 18 bytes of WAVEFORMATEX, or
    // for video after the whole VIDEOINFOHEADER.
    size_t at = sizeof(WAVEFORMATEX);
    if (c.type == 1) {
      ASSERT_EQ(FORMAT_VideoInfo, types[0].formattype) << c.codec;
      const BITMAPINFOHEADER& bih = reinterpret_cast<const VIDEOINFOHEADER*>(types[0].pbFormat)->bmiHeader;
      EXPECT_EQ(c.compression, bih.biCompression) << c.codec;
      EXPECT_EQ(320, bih.biWidth);
      EXPECT_EQ(240, bih.biHeight);
      at = sizeof(VIDEOINFOHEADER);
    } else {
      ASSERT_EQ(FORMAT_WaveFormatEx, types[0].formattype);
      const WAVEFORMATEX* wfe = reinterpret_cast<const WAVEFORMATEX*>(types[0].pbFormat);
      EXPECT_EQ(c.compression, wfe->wFormatTag);
      EXPECT_EQ(48000u, wfe->nSamplesPerSec);
      EXPECT_EQ(c.priv.size(), wfe->cbSize);
    }
    ASSERT_EQ(at + c.priv.size(), types[0].cbFormat) << c.codec;
    EXPECT_EQ(c.priv, Bytes(types[0].pbFormat + at, types[0].pbFormat + types[0].cbFormat)) << c.codec;
  }
}

TEST(MatroskaMediaTypes, AudioFormatBlocks) {
  std::unique_ptr<TrackEntry> t = MakeTrack(2, "A_AAC/MPEG4/LC/SBR");
  t->audio.SamplingFrequency = 24000.0;
  std::vector<CMediaType> types = BuildTrackMediaTypes(*t);
  ASSERT_EQ(2u, types.size());
  // SBR doubles the output rate, so the first type offers 48,000 Hz with 5 bytes after the
  // structure (18 + 5 = 23), and the second the plain 24,000 Hz with 2 bytes.
  const WAVEFORMATEX* doubled = reinterpret_cast<const WAVEFORMATEX*>(types[0].pbFormat);
  const WAVEFORMATEX* plain = reinterpret_cast<const WAVEFORMATEX*>(types[1].pbFormat);
  EXPECT_EQ(23u, types[0].cbFormat);
  EXPECT_EQ(48000u, doubled->nSamplesPerSec);
  EXPECT_EQ(5, doubled->cbSize);
  EXPECT_EQ(24000u, plain->nSamplesPerSec);
  EXPECT_EQ(2, plain->cbSize);
  EXPECT_EQ(0xFF, plain->wFormatTag);
  EXPECT_EQ(4u, plain->nBlockAlign);
  EXPECT_EQ(256000u, types[0].lSampleSize);

  // The private data starts with the packet count less one and the sizes 3 and 2; the last packet
  // gets the 2 bytes left of 7. The first type is six DWORDs, with the three sizes at the end,
  // followed by those 7 bytes; the second has the 24 bytes alone.
  std::unique_ptr<TrackEntry> v = MakeTrack(2, "A_VORBIS", {2, 3, 2, 'a', 'b', 'c', 'd', 'e', 'f', 'g'});
  types = BuildTrackMediaTypes(*v);
  ASSERT_EQ(2u, types.size());
  ASSERT_EQ(24u + 7u, types[0].cbFormat);
  const DWORD* words = reinterpret_cast<const DWORD*>(types[0].pbFormat);
  EXPECT_EQ(2u, words[0]);
  EXPECT_EQ(44100u, words[1]);
  EXPECT_EQ(3u, words[3]);
  EXPECT_EQ(2u, words[4]);
  EXPECT_EQ(2u, words[5]);
  ASSERT_EQ(24u, types[1].cbFormat);
  EXPECT_EQ(0xFFFFFFFFu, reinterpret_cast<const DWORD*>(types[1].pbFormat)[2]);
}

TEST(MatroskaMediaTypes, AcmFormatSizeIsCutToTheBlock) {
  // `formatLength` and `cbSize` are the expected results, and `cut` says whether the shortening
  // must be reported on the diagnostic channel.
  struct Case {
    Bytes priv;
    ULONG formatLength;
    WORD cbSize;
    bool cut;
  };
  auto acm = [](WORD cbSize, size_t extra) {
    WAVEFORMATEX wfe = {};
    wfe.wFormatTag = 0x55;
    wfe.nChannels = 2;
    wfe.cbSize = cbSize;
    const BYTE* p = reinterpret_cast<const BYTE*>(&wfe);
    Bytes block(p, p + sizeof(wfe));
    block.resize(block.size() + extra, 7);
    return block;
  };
  const Bytes bare = acm(0, 0);
  // A claim is cut to the bytes that are there: 65,535 with 2 present gives 18 + 2 = 20, and 4
  // with none gives 18. A 16-byte WAVEFORMAT is filled up to 18 with cbSize 0, which does not
  // count as a cut.
  const Case cases[] = {
      {acm(0xFFFF, 2), 20, 2, true},  // claims 64 KB after the structure
      {acm(4, 0), 18, 0, true},
      {acm(2, 2), 20, 2, false},
      {Bytes(bare.begin(), bare.begin() + 16), 18, 0, false},  // a bare WAVEFORMAT
  };
  for (const Case& c : cases) {
    diag::ScopedCapture capture;
    // The track is a temporary that is gone after this statement, so the types have to hold their
    // own copy of the format.
    std::vector<CMediaType> types = BuildTrackMediaTypes(*MakeTrack(2, "A_MS/ACM", c.priv));
    ASSERT_EQ(1u, types.size());
    ASSERT_EQ(c.formatLength, types[0].FormatLength());
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(types[0].Format());
    EXPECT_EQ(c.cbSize, wfe->cbSize);
    EXPECT_EQ(FourccSubtype(0x55), types[0].subtype);
    EXPECT_EQ(c.cut, capture.Has(L"matroska", L"cbSize"));
  }
}

TEST(MatroskaMediaTypes, SubtitleInformationBlock) {
  std::unique_ptr<TrackEntry> t = MakeTrack(17, "S_TEXT/SSA", {'[', 'S', ']'});
  static_cast<std::string&>(t->Language) = "kor";
  static_cast<std::wstring&>(t->Name) = L"\xD55C\xAE00";
  std::vector<CMediaType> types = BuildTrackMediaTypes(*t);
  ASSERT_EQ(1u, types.size());
  // A fixed part of 520 bytes, then the 3 bytes of private data. The language stands at 4 with its
  // terminating zero and the name at 8 in UTF-16; its two characters end at 12, where the zero
  // must be.
  ASSERT_EQ(523u, types[0].cbFormat);
  const BYTE* b = types[0].pbFormat;
  EXPECT_EQ(520u, *reinterpret_cast<const DWORD*>(b));
  EXPECT_EQ(0, memcmp(b + 4, "kor\0", 4));
  EXPECT_EQ(0xD55C, *reinterpret_cast<const WORD*>(b + 8));
  EXPECT_EQ(0, *reinterpret_cast<const WORD*>(b + 12));
  EXPECT_EQ('[', b[520]);
}

}  // namespace
