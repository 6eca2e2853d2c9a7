// Media types to codecs: the subtype picks the row, the format block gives
// the configuration, and no configuration reaches past the block or beyond
// the limits.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmreg.h>

#include <cstring>

#include <codecs/audio/audio_codec_table.h>
#include <codecs/audio/pcm_format.h>
#include <dsutil/media_guids.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Builds a wave media type with extra bytes behind the WAVEFORMATEX. The default cbSize of 0xFFFF
// means the true size of extra; another value is written as it is, so that a case can claim more
// bytes than the block holds.
CMediaType WaveType(const GUID& subtype, WORD tag, WORD channels, DWORD rate, WORD bits, std::vector<BYTE> extra = {},
                    WORD cbSize = 0xFFFF) {
  // Sized by the bytes really there, whatever cbSize claims.
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra.size());
  WAVEFORMATEX wfe = {tag,
                      channels,
                      rate,
                      rate * channels * bits / 8,
                      WORD(channels * bits / 8),
                      bits,
                      cbSize == 0xFFFF ? WORD(extra.size()) : cbSize};
  memcpy(block.data(), &wfe, sizeof wfe);
  if (!extra.empty()) memcpy(block.data() + sizeof wfe, extra.data(), extra.size());
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = subtype;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

// Each row pairs a media type with the expected outcome: whether it is taken and, if so, the
// codec, the number of configuration bytes and whether the stream needs a parser. The same AAC
// subtype appears with and without configuration bytes, because their presence alone turns parsing
// off.
TEST(AudioCodecTable, SubtypesAndFormatBlocksGiveCodecAndConfiguration) {
  const GUID aac = dsguid::FourccSubtype(0xFF);
  const struct {
    const char* what;
    CMediaType type;
    bool taken;
    AVCodecID codec;
    size_t extradata;
    bool parse;
  } cases[] = {
      {"AAC with its AudioSpecificConfig", WaveType(aac, 0xFF, 2, 48000, 16, {0x11, 0x90}), true, AV_CODEC_ID_AAC, 2,
       false},
      {"AAC without one is ADTS", WaveType(aac, 0xFF, 2, 48000, 16), true, AV_CODEC_ID_AAC, 0, true},
      {"cbSize past the block is cut to it", WaveType(aac, 0xFF, 2, 48000, 16, {0x11, 0x90}, 500), true,
       AV_CODEC_ID_AAC, 2, false},
      {"AC-3 is parsed", WaveType(MEDIASUBTYPE_DOLBY_AC3, 0x2000, 6, 48000, 0), true, AV_CODEC_ID_AC3, 0, true},
      // The DVD form of the raw AC-3 source: six channels whatever the stream holds.
      {"AC-3 under a PCM block is left to a decoder that reads the stream's layout",
       WaveType(MEDIASUBTYPE_DOLBY_AC3, WAVE_FORMAT_PCM, 6, 48000, 0), false, AV_CODEC_ID_NONE, 0, false},
      {"MP3 by its tag", WaveType(dsguid::FourccSubtype(0x55), 0x55, 2, 44100, 0), true, AV_CODEC_ID_MP3, 0, true},
      {"PCM by its sample size", WaveType(MEDIASUBTYPE_PCM, 1, 2, 44100, 24), true, AV_CODEC_ID_PCM_S24LE, 0, false},
      {"big-endian QuickTime PCM", WaveType(dsguid::FourccSubtype(MAKEFOURCC('t', 'w', 'o', 's')), 0, 2, 44100, 16),
       true, AV_CODEC_ID_PCM_S16BE, 0, false},
      {"A-law", WaveType(dsguid::FourccSubtype(6), 6, 1, 8000, 8), true, AV_CODEC_ID_PCM_ALAW, 0, false},
      {"PCM of 12 bits", WaveType(MEDIASUBTYPE_PCM, 1, 2, 44100, 12), false, AV_CODEC_ID_NONE, 0, false},
      {"1000 channels", WaveType(aac, 0xFF, 1000, 48000, 16), false, AV_CODEC_ID_NONE, 0, false},
      {"a rate beyond any codec", WaveType(aac, 0xFF, 2, 100000000, 16), false, AV_CODEC_ID_NONE, 0, false},
      // ffmpeg encodes neither WMA form: their types as the ASF splitter gives them, with the
      // encoder's specific bytes.
      {"WMA Pro by its tag", WaveType(dsguid::FourccSubtype(0x162), 0x162, 6, 48000, 24, std::vector<BYTE>(18, 1)),
       true, AV_CODEC_ID_WMAPRO, 18, false},
      {"WMA Lossless by its tag",
       WaveType(dsguid::FourccSubtype(0x163), 0x163, 2, 44100, 16, std::vector<BYTE>(18, 1)), true,
       AV_CODEC_ID_WMALOSSLESS, 18, false},
      {"TrueHD is parsed", WaveType(dsguid::SubtypeDolbyTrueHd, 0, 6, 48000, 24), true, AV_CODEC_ID_TRUEHD, 0, true},
      {"Blu-ray LPCM reads its own headers", WaveType(dsguid::SubtypeBlurayLpcm, 0, 6, 48000, 24), true,
       AV_CODEC_ID_PCM_BLURAY, 0, false},
      {"an unknown subtype", WaveType(dsguid::FourccSubtype(0x1234), 0x1234, 2, 48000, 16), false, AV_CODEC_ID_NONE, 0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AudioStreamConfig config;
    // A wrong answer here ends the whole test, so the rows after it do not run; the trace names
    // the row at fault.
    ASSERT_EQ(DescribeAudioType(c.type, &config), c.taken);
    // For a refused type the remaining columns mean nothing and are not compared.
    if (!c.taken) continue;
    EXPECT_EQ(config.codec, c.codec);
    EXPECT_EQ(config.extradata.size(), c.extradata);
    EXPECT_EQ(config.parse, c.parse);
  }
}

// The subtype says PCM while SubFormat says float, so the test passes only if the format block
// decides the sample kind.
TEST(AudioCodecTable, ExtensibleFloatIsFloatPcmWithItsMask) {
  WAVEFORMATEXTENSIBLE wfx = {};
  // Six channels of four bytes make a frame of 24 bytes, which ReadPcmMediaType compares with its
  // own block size.
  wfx.Format = {WAVE_FORMAT_EXTENSIBLE, 6, 48000, 48000 * 24, 24, 32, 22};
  wfx.Samples.wValidBitsPerSample = 32;
  // Six bits are set for six channels; with another count ReadPcmMediaType would put the default
  // mask in its place.
  wfx.dwChannelMask = 0x60F;
  wfx.SubFormat = MEDIASUBTYPE_IEEE_FLOAT;
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
  AudioStreamConfig config;
  ASSERT_TRUE(DescribeAudioType(mt, &config));
  EXPECT_EQ(config.codec, AV_CODEC_ID_PCM_F32LE);
  EXPECT_EQ(config.channelMask, 0x60Fu);
  // The 22 bytes counted by cbSize are the extensible fields themselves and must not be handed to
  // the decoder as configuration.
  EXPECT_TRUE(config.extradata.empty());
  PcmFormat pcm;
  // The same type read by the other route has to agree on sample kind and mask.
  ASSERT_TRUE(ReadPcmMediaType(mt, &pcm));
  EXPECT_EQ(pcm.kind, PcmSampleKind::kF32);
  EXPECT_EQ(pcm.channelMask, 0x60Fu);
}

// Covers three forms of the Vorbis block: header sizes that fit the bytes behind the structure,
// sizes that overrun them, and sizes of zero with no bytes at all.
TEST(AudioCodecTable, VorbisHeadersComeFromTheBlockOrTheStream) {
  // The 60 bytes are the sum of the three header sizes, 30, 10 and 20, so the first form fits
  // exactly. Their content stays zero, as only sizes are checked here.
  std::vector<BYTE> block(sizeof(VorbisFormatBlock2) + 60);
  VorbisFormatBlock2 v = {2, 44100, 0, {30, 10, 20}};
  memcpy(block.data(), &v, sizeof v);
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = dsguid::SubtypeVorbis;
  mt.formattype = dsguid::FormatVorbis2;
  mt.SetFormat(block.data(), ULONG(block.size()));
  AudioStreamConfig config;
  ASSERT_TRUE(DescribeAudioType(mt, &config));
  EXPECT_FALSE(config.headersInBand);
  EXPECT_EQ(config.extradata.size(), 1u + 2u + 60u);  // count, two laced sizes, the headers

  v.HeaderSize[2] = 21;  // one byte more than the block holds
  memcpy(block.data(), &v, sizeof v);
  mt.SetFormat(block.data(), ULONG(block.size()));
  // The sizes now add up to 61 against 60 bytes present, and the type has to be refused rather
  // than read past its end.
  EXPECT_FALSE(DescribeAudioType(mt, &config));

  v = {2, 44100, 0, {0, 0, 0}};  // the Ogg splitter's: the headers are the stream's first packets
  // Only the structure is stored this time, without room for headers.
  mt.SetFormat(reinterpret_cast<BYTE*>(&v), sizeof v);
  ASSERT_TRUE(DescribeAudioType(mt, &config));
  EXPECT_TRUE(config.headersInBand);
}

// Catches a table row whose codec the linked libavcodec was built without, which would otherwise
// show only when such a stream is opened.
TEST(AudioCodecTable, EveryRowHasItsDecoderInTheLibrary) {
  for (const AudioCodecRow& row : AudioCodecTable()) {
    // Rows with a PCM layout are passed over; only the others must have a decoder in libavcodec.
    if (row.pcm != AudioPcmLayout::kNotPcm) continue;
    EXPECT_NE(avcodec_find_decoder(row.codec), nullptr) << row.name;
  }
}

// Checks both shapes of the block that MakePcmMediaType writes, the extensible one for six
// channels and the plain one for two, and that the first survives a round trip through
// ReadPcmMediaType.
TEST(PcmFormat, MediaTypesAreExtensibleAboveTwoChannels) {
  CMediaType mt;
  PcmFormat six{PcmSampleKind::kS16, 6, 0x60F, 48000};
  ASSERT_TRUE(MakePcmMediaType(six, &mt));
  const auto* wfx = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat);
  EXPECT_EQ(wfx->Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(wfx->dwChannelMask, 0x60Fu);
  // Six channels of two bytes each.
  EXPECT_EQ(wfx->Format.nBlockAlign, 12);
  PcmFormat back;
  ASSERT_TRUE(ReadPcmMediaType(mt, &back));
  // Kind, channel count, mask and rate were all set apart from their defaults by the block, so the
  // comparison shows that none is lost on the way.
  EXPECT_TRUE(back == six);

  PcmFormat stereo{PcmSampleKind::kF32, 2, 3, 44100};
  ASSERT_TRUE(MakePcmMediaType(stereo, &mt));
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_IEEE_FLOAT);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
  // The plain block ends after WAVEFORMATEX, so the stereo mask of 3 is not stored; a reader gets
  // it back as the default for two channels.
  EXPECT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX));
}

}  // namespace
