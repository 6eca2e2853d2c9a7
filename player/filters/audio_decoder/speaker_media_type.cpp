/*
 * Translates between DirectShow's audio types and the kit's SpeakerFormat. On the way in, the
 * major type and subtype identify compressed streams, and the wave format block is needed just for
 * PCM and float, where it supplies channels, sample width and speaker positions. On the way out,
 * one WAVEFORMATEXTENSIBLE is filled and either the whole of it or its leading WAVEFORMATEX is
 * stored. Both directions refuse what they cannot express by returning false.
 */
#include "speaker_media_type.h"

#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>

#include <cstring>

#include <dsutil/media_guids.h>

namespace {

using namespace audio;

// {ED0B916A-044D-11D1-AA78-00C04FC31D60}: the DVD program-stream major type of older splitters.
constexpr GUID kMajorDvdPes = {0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};
constexpr GUID kMajorMpeg2Pes = {0xE06D8022, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeAc3 = {0xE06D802C, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeDts = {0xE06D8033, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeMpeg2Audio = {0xE06D802B, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeDvdLpcm = {0xE06D8032, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID kSubtypeWaveAc3 = dsguid::FourccSubtype(0x2000);
constexpr GUID kSubtypeWaveDts = dsguid::FourccSubtype(0x2001);
constexpr GUID kSubtypeMpeg1Payload = dsguid::FourccSubtype(0x50);
constexpr GUID kSubtypeAc3Spdif = dsguid::FourccSubtype(WAVE_FORMAT_DOLBY_AC3_SPDIF);
constexpr GUID kSubtypePcm = dsguid::FourccSubtype(WAVE_FORMAT_PCM);
constexpr GUID kSubtypeFloat = dsguid::FourccSubtype(WAVE_FORMAT_IEEE_FLOAT);

const WAVEFORMATEX* WaveFormat(const CMediaType& mt) {
  // Two bytes less than WAVEFORMATEX are accepted, because the older PCM block of 16 bytes ends
  // before cbSize. Code that uses this pointer must therefore not read cbSize without checking the
  // length itself.
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX) - 2) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// A kit mask for a wave channel count, or the extensible block's speaker bits.
int WaveToSpeakerMask(const WAVEFORMATEX* wfe, ULONG length) {
  DWORD wave = 0;
  // The tag alone does not prove that the extension is there, so the length is checked before the
  // channel mask is read.
  if (wfe->wFormatTag == WAVE_FORMAT_EXTENSIBLE && length >= sizeof(WAVEFORMATEXTENSIBLE))
    wave = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe)->dwChannelMask;
  // With no speaker bits, the channel count picks the layout: 4 channels become left, right and
  // two surrounds. Counts of 0 or above 6 give 0, which the caller treats as unsupported.
  if (wave == 0) {
    static const int kByCount[7] = {0, MODE_MONO, MODE_STEREO, MASK_L | MASK_C | MASK_R, MODE_STEREO | MASK_SL | MASK_SR,
                                    MODE_3_2, MODE_5_1};
    return wfe->nChannels <= 6 ? kByCount[wfe->nChannels] : 0;
  }
  int mask = 0;
  if (wave & SPEAKER_FRONT_LEFT) mask |= MASK_L;
  if (wave & SPEAKER_FRONT_RIGHT) mask |= MASK_R;
  if (wave & SPEAKER_FRONT_CENTER) mask |= MASK_C;
  if (wave & SPEAKER_LOW_FREQUENCY) mask |= MASK_LFE;
  // Back and side speakers fold into the same surround bit, and a lone back centre becomes the
  // left one. In a 7.1 stream the eight speakers fold into six kit channels, so the count check
  // below rejects it.
  if (wave & (SPEAKER_BACK_LEFT | SPEAKER_SIDE_LEFT | SPEAKER_BACK_CENTER)) mask |= MASK_SL;
  if (wave & (SPEAKER_BACK_RIGHT | SPEAKER_SIDE_RIGHT)) mask |= MASK_SR;
  // A mask that does not name as many speakers as the stream has channels cannot be followed.
  return ChannelCount(mask) == wfe->nChannels ? mask : 0;
}

}  // namespace

DWORD SpeakerMaskToWave(int mask) {
  DWORD wave = 0;
  if (mask & MASK_L) wave |= SPEAKER_FRONT_LEFT;
  if (mask & MASK_R) wave |= SPEAKER_FRONT_RIGHT;
  if (mask & MASK_C) wave |= SPEAKER_FRONT_CENTER;
  if (mask & MASK_LFE) wave |= SPEAKER_LOW_FREQUENCY;
  // A pair of surrounds goes out as the two back speakers. A left surround alone stands for a
  // single rear channel and becomes back centre, which WaveToSpeakerMask reads back as the same
  // bit.
  if ((mask & MASK_SL) && (mask & MASK_SR))
    wave |= SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
  else if (mask & MASK_SL)
    wave |= SPEAKER_BACK_CENTER;
  return wave;
}

// Compressed formats leave the mask at its default, and the rate at 0 if the type has no wave
// block. When the result is false, spk may be partly filled and should not be used.
bool MediaTypeToSpeaker(const CMediaType& mt, SpeakerFormat& spk) {
  spk = SpeakerFormat();
  const WAVEFORMATEX* wfe = WaveFormat(mt);
  spk.sample_rate = wfe ? int(wfe->nSamplesPerSec) : 0;
  spk.level = 1.0;
  // Tested before the subtypes, so an AC3 subtype inside a program stream is still handled as a
  // program stream.
  if (mt.majortype == kMajorMpeg2Pes || mt.majortype == kMajorDvdPes) {
    spk.format = FORMAT_PES;
  } else if (mt.subtype == kSubtypeAc3 || mt.subtype == kSubtypeWaveAc3) {
    spk.format = FORMAT_AC3;
  } else if (mt.subtype == kSubtypeDts || mt.subtype == kSubtypeWaveDts) {
    spk.format = FORMAT_DTS;
  } else if (mt.subtype == kSubtypeMpeg1Payload || mt.subtype == kSubtypeMpeg2Audio) {
    spk.format = FORMAT_MPA;
  } else if (mt.subtype == kSubtypeAc3Spdif) {
    spk.format = FORMAT_SPDIF;
  } else {
    if (!wfe) return false;
    int mask = WaveToSpeakerMask(wfe, mt.cbFormat);
    if (!mask) return false;
    WORD tag = wfe->wFormatTag;
    GUID sub = mt.subtype;
    // In an extensible block the sample kind is in SubFormat, so that overrides the media type's
    // own subtype for the float and PCM tests.
    if (tag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE))
      sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfe)->SubFormat;
    bool isFloat = tag == WAVE_FORMAT_IEEE_FLOAT || (tag == WAVE_FORMAT_EXTENSIBLE && sub == kSubtypeFloat);
    bool isPcm = tag == WAVE_FORMAT_PCM || (tag == WAVE_FORMAT_EXTENSIBLE && sub == kSubtypePcm) ||
                 mt.subtype == kSubtypeDvdLpcm;
    // DVD LPCM is recognised by subtype whatever its format tag says, and its samples are
    // big-endian.
    bool bigEndian = mt.subtype == kSubtypeDvdLpcm;
    if (isFloat && wfe->wBitsPerSample == 32) {
      spk.format = FORMAT_PCMFLOAT;
    } else if (isPcm) {
      switch (wfe->wBitsPerSample) {
        case 16: spk.format = bigEndian ? FORMAT_PCM16_BE : FORMAT_PCM16; break;
        case 24: spk.format = bigEndian ? FORMAT_PCM24_BE : FORMAT_PCM24; break;
        case 32: spk.format = bigEndian ? FORMAT_PCM32_BE : FORMAT_PCM32; break;
        // Widths such as 8 or 20 bits are refused.
        default: return false;
      }
    } else {
      return false;
    }
    spk.mask = mask;
  }
  return true;
}

bool SpeakerToMediaType(const SpeakerFormat& spk, bool extensible, CMediaType& mt) {
  int channels, bits;
  GUID sub;
  WORD tag;
  DWORD waveMask;
  // S/PDIF is described as 16-bit stereo whatever the burst contains, so 48000 Hz gives 4 bytes
  // per frame and 192000 bytes per second.
  if (spk.format == FORMAT_SPDIF) {
    channels = 2;
    bits = 16;
    sub = kSubtypeAc3Spdif;
    tag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
    waveMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  } else if (IsPcm(spk.format) && spk.format != FORMAT_PCM16_BE && spk.format != FORMAT_PCM24_BE &&
             spk.format != FORMAT_PCM32_BE && IsValidMask(spk.mask)) {
    channels = ChannelCount(spk.mask);
    bits = PcmSampleBytes(spk.format) * 8;
    bool isFloat = spk.format == FORMAT_PCMFLOAT;
    sub = isFloat ? kSubtypeFloat : kSubtypePcm;
    tag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    waveMask = SpeakerMaskToWave(spk.mask);
  } else {
    return false;
  }
  // The last check before mt is touched: a refused format leaves the caller's type as it was.
  if (spk.sample_rate <= 0) return false;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  // Float output carries the PCM subtype as well; what tells it apart is the format tag, or
  // SubFormat in the extensible form, and MediaTypeToSpeaker looks there.
  mt.subtype = spk.format == FORMAT_SPDIF ? kSubtypeAc3Spdif : kSubtypePcm;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetTemporalCompression(FALSE);
  WAVEFORMATEXTENSIBLE wfx = {};
  wfx.Format.wFormatTag = extensible ? WORD(WAVE_FORMAT_EXTENSIBLE) : tag;
  wfx.Format.nChannels = WORD(channels);
  wfx.Format.nSamplesPerSec = DWORD(spk.sample_rate);
  wfx.Format.wBitsPerSample = WORD(bits);
  // Six float channels give 6 * 32 / 8 = 24 bytes per frame, or 1152000 bytes per second at 48000
  // Hz.
  wfx.Format.nBlockAlign = WORD(channels * bits / 8);
  wfx.Format.nAvgBytesPerSec = wfx.Format.nBlockAlign * DWORD(spk.sample_rate);
  // The extension's length: 40 bytes of WAVEFORMATEXTENSIBLE less the 18 of WAVEFORMATEX. The
  // plain form has none.
  wfx.Format.cbSize = extensible ? 22 : 0;
  wfx.Samples.wValidBitsPerSample = WORD(bits);
  wfx.dwChannelMask = waveMask;
  wfx.SubFormat = sub;
  mt.SetSampleSize(wfx.Format.nBlockAlign);
  // Format is the first member, so copying the shorter length yields a valid plain block.
  // SetFormat returns FALSE when it cannot allocate.
  return mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx),
                      extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX)) != FALSE;
}
