/*
 * Turns a DirectShow audio media type into the settings a libavcodec decoder needs, or into a
 * reason why it can't. A table built once maps subtypes to codecs and says where each codec's
 * setup bytes travel, whether its data may need a parser and, for some PCM, how samples are laid
 * out. DescribeAudioType finds the row, then reads either a Vorbis format block or a WAVEFORMATEX,
 * and checks sizes, channels and rate against limits before it accepts the type. Format blocks are
 * treated as untrusted lengths: each is measured before it is read.
 */
#include <codecs/audio/audio_codec_table.h>

#include <mmreg.h>

#include <algorithm>
#include <cstring>

#include <dsutil/media_guids.h>

namespace {

constexpr GUID Tag(WORD tag) {
  return dsguid::FourccSubtype(tag);
}
// Packs four characters with the first in the lowest byte: "alac" becomes 0x63616C61. Case counts,
// which is why some rows list both spellings. The array of 5 holds the closing zero too, so a
// literal of another length doesn't compile. The BYTE casts keep a character above 0x7F from
// spreading its sign over the other bytes.
constexpr GUID Fourcc(const char (&c)[5]) {
  return dsguid::FourccSubtype(DWORD(BYTE(c[0])) | DWORD(BYTE(c[1])) << 8 | DWORD(BYTE(c[2])) << 16 |
                               DWORD(BYTE(c[3])) << 24);
}

// SubFormat values of WAVEFORMATEXTENSIBLE: the format tag sits in the first field, before a fixed
// tail. DescribeAudioType translates just these two; with another SubFormat the media type's own
// subtype decides.
constexpr GUID kKsPcm = {WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kKsFloat = {WAVE_FORMAT_IEEE_FLOAT, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

using C = AudioConfigCarrier;
using P = AudioPcmLayout;

// Row order matters if a subtype is ever listed twice, as FindRow takes the first match. In rows
// that name a PCM layout the codec is provisional: DescribeAudioType replaces it once the sample
// size is known. Rows such as pcm_s24be need no layout, since their subtype already fixes the
// size.
std::vector<AudioCodecRow> BuildTable() {
  return {
      {"aac",
       AV_CODEC_ID_AAC,
       {Tag(0x00FF), Tag(0x706D), Tag(0x1600), Tag(0x1610), Fourcc("MP4A"), Fourcc("mp4a")},
       C::kWaveExtra,
       true},
      {"aac_latm", AV_CODEC_ID_AAC_LATM, {Tag(0x01FF)}, C::kNone, true},
      {"mp3", AV_CODEC_ID_MP3, {Tag(0x0055), Fourcc(".mp3")}, C::kNone, true},
      {"mp2",
       AV_CODEC_ID_MP2,
       {Tag(0x0050), MEDIASUBTYPE_MPEG1Payload, MEDIASUBTYPE_MPEG1Packet, MEDIASUBTYPE_MPEG2_AUDIO},
       C::kNone,
       true},
      {"ac3", AV_CODEC_ID_AC3, {Tag(0x2000), MEDIASUBTYPE_DOLBY_AC3, Fourcc("ac-3")}, C::kNone, true},
      {"eac3", AV_CODEC_ID_EAC3, {dsguid::SubtypeDolbyDigitalPlus, Fourcc("ec-3")}, C::kNone, true},
      {"dts", AV_CODEC_ID_DTS, {Tag(0x2001), MEDIASUBTYPE_DTS, dsguid::SubtypeDtsHd}, C::kNone, true},
      {"truehd", AV_CODEC_ID_TRUEHD, {dsguid::SubtypeDolbyTrueHd, Fourcc("mlpa")}, C::kNone, true},
      {"vorbis",
       AV_CODEC_ID_VORBIS,
       {dsguid::SubtypeVorbis, dsguid::SubtypeVorbisDeprecated, Tag(0x566F)},
       C::kVorbisHeaders,
       false},
      {"flac", AV_CODEC_ID_FLAC, {Tag(0xF1AC), dsguid::SubtypeFlacFramed, Fourcc("fLaC")}, C::kWaveExtra, false},
      {"alac", AV_CODEC_ID_ALAC, {Fourcc("alac")}, C::kWaveExtra, false},
      {"opus", AV_CODEC_ID_OPUS, {Fourcc("Opus"), Tag(0x704F)}, C::kWaveExtra, false},
      {"wmav1", AV_CODEC_ID_WMAV1, {Tag(0x0160)}, C::kWaveExtra, false},
      {"wmav2", AV_CODEC_ID_WMAV2, {Tag(0x0161)}, C::kWaveExtra, false},
      {"wmapro", AV_CODEC_ID_WMAPRO, {Tag(0x0162)}, C::kWaveExtra, false},
      {"wmalossless", AV_CODEC_ID_WMALOSSLESS, {Tag(0x0163)}, C::kWaveExtra, false},
      {"amrnb", AV_CODEC_ID_AMR_NB, {Fourcc("samr"), Tag(0x0057)}, C::kNone, false},
      {"amrwb", AV_CODEC_ID_AMR_WB, {Fourcc("sawb"), Tag(0x0058)}, C::kNone, false},
      {"gsm_ms", AV_CODEC_ID_GSM_MS, {Tag(0x0031)}, C::kNone, false},
      {"gsm", AV_CODEC_ID_GSM, {Fourcc("agsm")}, C::kNone, false},
      {"adpcm_ms", AV_CODEC_ID_ADPCM_MS, {Tag(0x0002)}, C::kWaveExtra, false},
      {"adpcm_ima_wav", AV_CODEC_ID_ADPCM_IMA_WAV, {Tag(0x0011)}, C::kWaveExtra, false},
      {"adpcm_ima_dk4", AV_CODEC_ID_ADPCM_IMA_DK4, {Tag(0x0061)}, C::kNone, false},
      {"adpcm_ima_dk3", AV_CODEC_ID_ADPCM_IMA_DK3, {Tag(0x0062)}, C::kNone, false},
      {"adpcm_ima_qt", AV_CODEC_ID_ADPCM_IMA_QT, {Fourcc("ima4")}, C::kNone, false},
      {"adpcm_ct", AV_CODEC_ID_ADPCM_CT, {Tag(0x0200)}, C::kNone, false},
      {"adpcm_yamaha", AV_CODEC_ID_ADPCM_YAMAHA, {Tag(0x0020)}, C::kNone, false},
      {"adpcm_g726", AV_CODEC_ID_ADPCM_G726, {Tag(0x0045), Tag(0x0064)}, C::kNone, false},
      {"adpcm_g722", AV_CODEC_ID_ADPCM_G722, {Tag(0x028F)}, C::kNone, false},
      {"pcm_alaw", AV_CODEC_ID_PCM_ALAW, {Tag(0x0006), Fourcc("alaw"), Fourcc("ALAW")}, C::kNone, false},
      {"pcm_mulaw", AV_CODEC_ID_PCM_MULAW, {Tag(0x0007), Fourcc("ulaw"), Fourcc("ULAW")}, C::kNone, false},
      {"pcm",
       AV_CODEC_ID_PCM_S16LE,
       {MEDIASUBTYPE_PCM, Fourcc("sowt"), Fourcc("SOWT")},
       C::kNone,
       false,
       P::kLittleInt},
      {"pcm_float", AV_CODEC_ID_PCM_F32LE, {MEDIASUBTYPE_IEEE_FLOAT}, C::kNone, false, P::kFloat},
      {"pcm_big", AV_CODEC_ID_PCM_S16BE, {Fourcc("twos"), Fourcc("TWOS")}, C::kNone, false, P::kBigInt},
      {"pcm_s24be", AV_CODEC_ID_PCM_S24BE, {Fourcc("in24"), Fourcc("IN24")}, C::kNone, false},
      {"pcm_s32be", AV_CODEC_ID_PCM_S32BE, {Fourcc("in32"), Fourcc("IN32")}, C::kNone, false},
      {"pcm_f32be", AV_CODEC_ID_PCM_F32BE, {Fourcc("fl32"), Fourcc("FL32")}, C::kNone, false},
      {"pcm_f64be", AV_CODEC_ID_PCM_F64BE, {Fourcc("fl64"), Fourcc("FL64")}, C::kNone, false},
      {"pcm_u8", AV_CODEC_ID_PCM_U8, {Fourcc("raw ")}, C::kNone, false},
      // Each packet's own header gives its layout: the decoder reads it and orders the channels.
      {"pcm_bluray", AV_CODEC_ID_PCM_BLURAY, {dsguid::SubtypeBlurayLpcm}, C::kNone, false},
  };
}

// The table is never changed after it is built, so the returned pointer stays good. Null means
// that no row lists the subtype.
const AudioCodecRow* FindRow(const GUID& subtype) {
  for (const AudioCodecRow& row : AudioCodecTable())
    if (std::find(row.subtypes.begin(), row.subtypes.end(), subtype) != row.subtypes.end()) return &row;
  return nullptr;
}

// Picks the decoder from layout and sample size; a pair without one gives AV_CODEC_ID_NONE, such
// as float at 16 bits. At 8 bits the two integer layouts differ in sign, not byte order:
// little-endian, as in WAV, is unsigned and big-endian is signed.
AVCodecID PcmCodec(AudioPcmLayout layout, int bits) {
  switch (layout) {
    case P::kLittleInt:
      return bits == 8    ? AV_CODEC_ID_PCM_U8
             : bits == 16 ? AV_CODEC_ID_PCM_S16LE
             : bits == 24 ? AV_CODEC_ID_PCM_S24LE
             : bits == 32 ? AV_CODEC_ID_PCM_S32LE
                          : AV_CODEC_ID_NONE;
    case P::kFloat:
      return bits == 32 ? AV_CODEC_ID_PCM_F32LE : bits == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_NONE;
    case P::kBigInt:
      return bits == 8    ? AV_CODEC_ID_PCM_S8
             : bits == 16 ? AV_CODEC_ID_PCM_S16BE
             : bits == 24 ? AV_CODEC_ID_PCM_S24BE
             : bits == 32 ? AV_CODEC_ID_PCM_S32BE
                          : AV_CODEC_ID_NONE;
    case P::kBigFloat:
      return bits == 32 ? AV_CODEC_ID_PCM_F32BE : bits == 64 ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_NONE;
    case P::kNotPcm:
      break;
  }
  return AV_CODEC_ID_NONE;
}

// Returns false so that a caller can set the reason and leave in one statement. A null why is
// allowed.
bool Fail(std::wstring* why, const wchar_t* text) {
  if (why) *why = text;
  return false;
}

// Reads either of the two Vorbis format blocks. Only the second kind can carry the three headers;
// without them headersInBand tells the decoder session to collect them from the stream's first
// packets.
bool DescribeVorbis(const AM_MEDIA_TYPE& type, AudioStreamConfig* config, std::wstring* why) {
  if (type.formattype == dsguid::FormatVorbis2) {
    if (!type.pbFormat || type.cbFormat < sizeof(VorbisFormatBlock2))
      return Fail(why, L"Vorbis format block too short");
    VorbisFormatBlock2 block;
    // Copied out, since nothing promises that the format bytes are aligned for the struct.
    memcpy(&block, type.pbFormat, sizeof block);
    // Clamped so that a huge DWORD doesn't turn negative as an int; the bounds check in
    // DescribeAudioType then judges it.
    config->channels = int(std::min<DWORD>(block.Channels, 0x7FFFFFFF));
    config->rate = int(std::min<DWORD>(block.SamplesPerSec, 0x7FFFFFFF));
    // Added in 64 bits: in 32 bits, sizes of 0xFFFFFFFF, 1 and 0 would wrap to 0 and pass for a
    // block without headers.
    const uint64_t total = uint64_t(block.HeaderSize[0]) + block.HeaderSize[1] + block.HeaderSize[2];
    if (total == 0) {
      config->headersInBand = true;
      return true;
    }
    // The three sizes must lie inside the block.
    if (total > type.cbFormat - sizeof block || total > kMaxAudioExtradata)
      return Fail(why, L"Vorbis header sizes run past the format block");
    if (!block.HeaderSize[0] || !block.HeaderSize[1] || !block.HeaderSize[2])
      return Fail(why, L"a Vorbis header of 0 bytes");
    // The headers lie back to back right after the fixed part, in the order of their sizes.
    const uint8_t* at = type.pbFormat + sizeof block;
    const uint8_t* headers[3] = {at, at + block.HeaderSize[0], at + block.HeaderSize[0] + block.HeaderSize[1]};
    const size_t sizes[3] = {block.HeaderSize[0], block.HeaderSize[1], block.HeaderSize[2]};
    config->extradata = XiphLacedHeaders(headers, sizes);
    return true;
  }
  if (type.formattype == dsguid::FormatVorbis) {
    if (!type.pbFormat || type.cbFormat < sizeof(VorbisFormatBlock)) return Fail(why, L"Vorbis format block too short");
    VorbisFormatBlock block;
    memcpy(&block, type.pbFormat, sizeof block);
    config->channels = block.nChannels;
    config->rate = int(std::min<DWORD>(block.nSamplesPerSec, 0x7FFFFFFF));
    config->headersInBand = true;
    return true;
  }
  return Fail(why, L"Vorbis without a Vorbis format block");
}

}  // namespace

// Builds Vorbis extradata in Xiph lacing: the packet count less one, the first two sizes, then all
// three headers. The third size is whatever remains. Sizes 30, 300 and 4000 give 2, 30, 255, 45
// and then 4330 bytes of headers. AudioDecodeSession uses it too, for headers found in the stream.
std::vector<uint8_t> XiphLacedHeaders(const uint8_t* const headers[3], const size_t sizes[3]) {
  std::vector<uint8_t> out{2};
  for (int i = 0; i < 2; ++i) {
    size_t n = sizes[i];
    for (; n >= 255; n -= 255) out.push_back(255);
    // A size ends with a byte below 255, even when that is 0: 255 is written as 255, 0.
    out.push_back(uint8_t(n));
  }
  for (int i = 0; i < 3; ++i) out.insert(out.end(), headers[i], headers[i] + sizes[i]);
  return out;
}

// Built at the first call, so it doesn't depend on the order in which static objects are
// initialised.
const std::vector<AudioCodecRow>& AudioCodecTable() {
  static const std::vector<AudioCodecRow> table = BuildTable();
  return table;
}

// True when the subtype's row has no PCM layout while the wave format claims plain PCM, so that
// its fields can't be taken for the stream's. The 16 bytes asked for are a WAVEFORMATEX without
// cbSize, enough to read the tag.
bool LeavesLayoutToStream(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx || !type.pbFormat ||
      type.cbFormat < sizeof(WAVEFORMATEX) - 2)
    return false;
  const AudioCodecRow* row = FindRow(type.subtype);
  return row && row->pcm == P::kNotPcm &&
         reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wFormatTag == WAVE_FORMAT_PCM;
}

// On false, config may be partly filled and is not to be used.
bool DescribeAudioType(const AM_MEDIA_TYPE& type, AudioStreamConfig* config, std::wstring* why) {
  *config = AudioStreamConfig();
  if (type.majortype != MEDIATYPE_Audio) return Fail(why, L"not an audio type");
  GUID subtype = type.subtype;
  const WAVEFORMATEX* wfe = nullptr;
  size_t extraOffset = sizeof(WAVEFORMATEX), extraSize = 0;
  if (type.formattype == FORMAT_WaveFormatEx) {
    if (!type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX) - 2) return Fail(why, L"WAVEFORMATEX too short");
    wfe = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    // A bare WAVEFORMAT (no cbSize) carries no extra bytes; cbSize never reaches past the block.
    if (type.cbFormat >= sizeof(WAVEFORMATEX))
      extraSize = std::min<size_t>(wfe->cbSize, type.cbFormat - sizeof(WAVEFORMATEX));
    // WAVEFORMATEXTENSIBLE adds 22 bytes to the 18 of WAVEFORMATEX. The codec's own bytes follow
    // them: with cbSize 27, 5 bytes from offset 40 are left. With fewer than 22 the cast would
    // read past the block, so the type is then handled as a plain WAVEFORMATEX.
    if (wfe->wFormatTag == WAVE_FORMAT_EXTENSIBLE && extraSize >= 22) {
      const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe);
      if (ext->SubFormat == kKsPcm) subtype = MEDIASUBTYPE_PCM;
      if (ext->SubFormat == kKsFloat) subtype = MEDIASUBTYPE_IEEE_FLOAT;
      config->channelMask = ext->dwChannelMask;
      extraOffset += 22;
      extraSize -= 22;
    }
  }
  const AudioCodecRow* row = FindRow(subtype);
  if (!row) return Fail(why, L"no decoder for the subtype");
  config->codec = row->codec;
  config->name = row->name;
  // Vorbis described by a WAVEFORMATEX takes the general branch instead, with its headers, if
  // there are any, in the extra bytes.
  if (row->carrier == C::kVorbisHeaders && type.formattype != FORMAT_WaveFormatEx) {
    if (!DescribeVorbis(type, config, why)) return false;
  } else {
    if (!wfe) return Fail(why, L"no WAVEFORMATEX");
    if (LeavesLayoutToStream(type)) return Fail(why, L"the PCM format block tells nothing of the stream's layout");
    config->channels = wfe->nChannels;
    config->rate = int(std::min<DWORD>(wfe->nSamplesPerSec, 0x7FFFFFFF));
    config->bitsPerCodedSample = wfe->wBitsPerSample;
    config->blockAlign = wfe->nBlockAlign;
    // Widened before the multiplication: 600000000 bytes a second are 4800000000 bits, too many
    // for 32 bits.
    config->bitRate = int64_t(wfe->nAvgBytesPerSec) * 8;
    // For codecs with no carrier the extra bytes are ignored, however many there are.
    if (row->carrier != C::kNone && extraSize > 0) {
      if (extraSize > kMaxAudioExtradata) return Fail(why, L"extra format bytes beyond the limit");
      config->extradata.assign(type.pbFormat + extraOffset, type.pbFormat + extraOffset + extraSize);
    }
    if (row->carrier == C::kVorbisHeaders && config->extradata.empty()) config->headersInBand = true;
    if (row->pcm != P::kNotPcm) {
      // Goes by the container size: 24 valid bits stored in 32 need the 32-bit decoder.
      config->codec = PcmCodec(row->pcm, config->bitsPerCodedSample);
      if (config->codec == AV_CODEC_ID_NONE) return Fail(why, L"PCM of an unsupported sample size");
    }
  }
  // Zero channels or a zero rate pass here, because a compressed stream can tell its decoder both.
  // Raw PCM has no other source for them, hence the stricter check below.
  if (config->channels < 0 || config->channels > kMaxAudioChannels) return Fail(why, L"channel count out of bounds");
  if (config->rate < 0 || config->rate > kMaxAudioRate) return Fail(why, L"sample rate out of bounds");
  if (row->pcm != P::kNotPcm && (config->channels == 0 || config->rate == 0))
    return Fail(why, L"PCM without channels or rate");
  // A configuration record makes the stream framed (AAC with its AudioSpecificConfig); without one it is
  // a byte stream (ADTS).
  config->parse = row->parse && (row->carrier != C::kWaveExtra || config->extradata.empty());
  return true;
}
