/*
 * Turns one track's codec id, CodecPrivate and audio, video or text settings into a list of
 * DirectShow media types. The track type selects one of three builders, which match the codec id
 * and append entries, each with a format block assembled in a byte vector. Video entries then get
 * a second pass for frame time and aspect ratio, which depends on the formats already being in
 * place. Where a track has several descriptions, their order in the list is deliberate, and some
 * are inserted ahead of earlier ones. An unknown codec, or private data that a branch refuses,
 * adds no entry, so the result can be empty.
 */
#include "matroska_media_types.h"

#include <dsutil/media_guids.h>

#include "media_type_helpers.h"

#include <app/core/diagnostics.h>

#include <dvdmedia.h>
#include <mmreg.h>

#include <cstring>
#include <map>
#include <string>

namespace MatroskaReader {

namespace {

const GUID& kFlacFrameSubtype = dsguid::SubtypeFlacFramed;
const GUID& kDiracFormat = dsguid::FormatDiracVideo;
const GUID& kUtf8Subtype = dsguid::SubtypeUtf8;
const GUID& kSsaSubtype = dsguid::SubtypeSsa;
const GUID& kAssSubtype = dsguid::SubtypeAss;
const GUID& kUsfSubtype = dsguid::SubtypeUsf;
const GUID& kVobSubSubtype = dsguid::SubtypeVobSub;

// The first character lands in the lowest byte, so 'A','V','C','1' gives 0x31435641. Casting
// through BYTE stops a negative char from sign-extending over the higher bytes.
constexpr DWORD Fourcc(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// A string shorter than the prefix compares unequal, so no length check is needed first.
bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// CMediaType copies the bytes into memory of its own, so callers may reuse or drop the vector
// afterwards.
void SetFormat(CMediaType& mt, const std::vector<BYTE>& block) {
  mt.SetFormat(block.data(), ULONG(block.size()));
}

// The type of value sets how many bytes are written, which is why callers cast explicitly. memcpy
// lifts any alignment demand on offset, but nothing checks bounds: the block must already reach
// offset + sizeof(T).
template <class T>
void Put(std::vector<BYTE>& block, size_t offset, T value) {
  memcpy(block.data() + offset, &value, sizeof(T));
}

BITMAPINFOHEADER PlainBitmapHeader(const TrackEntry& t, DWORD compression, WORD bits) {
  BITMAPINFOHEADER bih = {};
  // biSize covers the header alone, even where a caller places CodecPrivate behind it.
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = LONG(DWORD(t.video.PixelWidth.Value()));
  bih.biHeight = LONG(DWORD(t.video.PixelHeight.Value()));
  bih.biPlanes = 1;
  bih.biBitCount = bits;
  bih.biCompression = compression;
  return bih;
}

// Collects the parameter sets of an avcC record into out, each still carrying its two-byte
// big-endian length. Bytes 00 04 67 64 00 1F, for instance, are copied whole and advance pos by 6.
// The caller must pass at least 6 bytes, because p[5] is read unchecked. After a false return, out
// may hold the sets read so far.
bool AvcSequenceHeader(const std::vector<BYTE>& p, std::vector<BYTE>& out) {
  size_t pos = 6;
  // Pass 0 reads the sequence sets, counted in the low five bits of byte 5. Pass 1 reads the
  // picture sets, whose count is a full byte found just after them, so its position is known only
  // once pass 0 is done.
  for (int set = 0; set < 2; ++set) {
    size_t count;
    if (set == 0) {
      count = p[5] & 0x1F;
    } else {
      if (pos >= p.size()) return false;
      count = p[pos++];
    }
    for (size_t i = 0; i < count; ++i) {
      if (pos + 2 > p.size()) return false;
      size_t length = (size_t(p[pos]) << 8) | p[pos + 1];
      if (pos + 2 + length > p.size()) return false;
      out.insert(out.end(), p.begin() + long(pos), p.begin() + long(pos + 2 + length));
      pos += 2 + length;
    }
  }
  return true;
}

// Codecs whose track is a FOURCC type with CodecPrivate behind the bitmap header; 0 for others.
DWORD FourccVideoCodec(const std::string& codec) {
  static const std::map<std::string, DWORD> table = {
      {"V_VP8", Fourcc('V', 'P', '8', '0')},
      {"V_VP9", Fourcc('V', 'P', '9', '0')},
      {"V_AV1", Fourcc('A', 'V', '0', '1')},
      {"V_THEORA", Fourcc('T', 'H', 'E', 'O')},
      {"V_MPEGH/ISO/HEVC", Fourcc('H', 'V', 'C', '1')},
  };
  auto it = table.find(codec);
  // Zero doubles as "not found", which lets the caller test the result directly in its if
  // condition.
  return it == table.end() ? 0 : it->second;
}

// Appends at most one type. Branch order matters: the exact AVC id also begins with "V_MPEG4/", so
// it has to be tested ahead of that prefix.
void AddVideoTypes(const TrackEntry& t, const std::string& codec, std::vector<CMediaType>& types) {
  const std::vector<BYTE>& priv = t.CodecPrivate;
  DWORD w = DWORD(t.video.PixelWidth.Value()), h = DWORD(t.video.PixelHeight.Value());
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.SetSampleSize(1);

  if (codec == "V_MS/VFW/FOURCC") {
    // CodecPrivate here is itself a BITMAPINFOHEADER, possibly with codec data after it, so
    // anything shorter cannot be described.
    if (priv.size() < sizeof(BITMAPINFOHEADER)) return;
    BITMAPINFOHEADER bih;
    memcpy(&bih, priv.data(), sizeof(bih));
    // These two compression values are not FOURCCs, so the subtype has to come from the bit depth.
    if (bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS) {
      mt.subtype = dsguid::RgbSubtypeFromBitCount(bih.biBitCount);
    } else {
      mt.subtype = FourccSubtype(bih.biCompression);
    }
    mt.formattype = FORMAT_VideoInfo;
    // The stored header supplies bmiHeader and everything behind it. With 50 private bytes the
    // block is 48 + 50 = 98 bytes, and the 48 leading bytes stay zero until the frame time is
    // filled in.
    std::vector<BYTE> block(FIELD_OFFSET(VIDEOINFOHEADER, bmiHeader) + priv.size());
    memcpy(block.data() + FIELD_OFFSET(VIDEOINFOHEADER, bmiHeader), priv.data(), priv.size());
    SetFormat(mt, block);
    types.push_back(mt);
  } else if (codec == "V_MPEG4/ISO/AVC" && priv.size() >= 6) {
    std::vector<BYTE> sequence;
    if (!AvcSequenceHeader(priv, sequence)) return;
    mt.subtype = FourccSubtype(Fourcc('A', 'V', 'C', '1'));
    mt.formattype = FORMAT_MPEG2Video;
    // MPEG2VIDEOINFO ends in a one-element array. Measuring to that member's offset rather than
    // using sizeof makes the block exactly as long as the fixed part plus the data.
    std::vector<BYTE> block(FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size());
    MPEG2VIDEOINFO* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    info->hdr.bmiHeader = PlainBitmapHeader(t, Fourcc('A', 'V', 'C', '1'), 24);
    info->dwProfile = priv[1];
    info->dwLevel = priv[3];
    // The low two bits store the size of the NAL length field minus one, so 0xFF gives 3 + 1 = 4
    // bytes.
    info->dwFlags = (priv[4] & 3) + 1;
    info->cbSequenceHeader = DWORD(sequence.size());
    memcpy(info->dwSequenceHeader, sequence.data(), sequence.size());
    SetFormat(mt, block);
    types.push_back(mt);
  } else if (StartsWith(codec, "V_MPEG4/")) {
    mt.subtype = FourccSubtype(Fourcc('M', 'P', '4', 'V'));
    mt.formattype = FORMAT_MPEG2Video;
    std::vector<BYTE> block(FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader) + priv.size());
    MPEG2VIDEOINFO* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    info->hdr.bmiHeader = PlainBitmapHeader(t, Fourcc('M', 'P', '4', 'V'), 24);
    info->cbSequenceHeader = DWORD(priv.size());
    if (!priv.empty()) memcpy(info->dwSequenceHeader, priv.data(), priv.size());
    SetFormat(mt, block);
    types.push_back(mt);
  } else if (StartsWith(codec, "V_REAL/RV") && codec.size() >= 10) {
    // Index 9 is the version digit: "V_REAL/RV40" yields RV40. The size test in the condition
    // guarantees that the index exists.
    DWORD fourcc = Fourcc('R', 'V', codec[9], '0');
    mt.subtype = FourccSubtype(fourcc);
    mt.formattype = FORMAT_VideoInfo;
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER) + priv.size());
    reinterpret_cast<VIDEOINFOHEADER*>(block.data())->bmiHeader = PlainBitmapHeader(t, fourcc, 0);
    reinterpret_cast<VIDEOINFOHEADER*>(block.data())->bmiHeader.biPlanes = 0;
    if (!priv.empty()) memcpy(block.data() + sizeof(VIDEOINFOHEADER), priv.data(), priv.size());
    SetFormat(mt, block);
    types.push_back(mt);
  } else if (codec == "V_DIRAC") {
    mt.subtype = FourccSubtype(Fourcc('v', 'c', 'r', 'd'));
    mt.formattype = kDiracFormat;
    // Layout is the full VIDEOINFOHEADER2, a DWORD with the private size, then the private bytes.
    // The DWORD is written even when that size is zero.
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER2) + 4 + priv.size());
    VIDEOINFOHEADER2* vih = reinterpret_cast<VIDEOINFOHEADER2*>(block.data());
    // The pixel dimensions serve as the aspect ratio, which amounts to square pixels.
    vih->dwPictAspectRatioX = w;
    vih->dwPictAspectRatioY = h;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = LONG(w);
    vih->bmiHeader.biHeight = LONG(h);
    Put(block, sizeof(VIDEOINFOHEADER2), DWORD(priv.size()));
    if (!priv.empty()) memcpy(block.data() + sizeof(VIDEOINFOHEADER2) + 4, priv.data(), priv.size());
    SetFormat(mt, block);
    types.push_back(mt);
  } else if (codec == "V_MPEG2") {
    if (!BuildMpeg2VideoMediaType(&mt, priv.data(), DWORD(priv.size()), w, h)) return;
    types.push_back(mt);
  } else if (const DWORD fourcc = FourccVideoCodec(codec)) {
    // The decoder takes CodecPrivate as its configuration: Theora's laced headers, AV1's av1C record,
    // HEVC's hvcC record.
    mt.subtype = FourccSubtype(fourcc);
    // The block holds a complete VIDEOINFOHEADER with CodecPrivate directly after it, so a reader
    // finds the length of the private part by subtracting the header size from cbFormat.
    mt.formattype = FORMAT_VideoInfo;
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER) + priv.size());
    reinterpret_cast<VIDEOINFOHEADER*>(block.data())->bmiHeader = PlainBitmapHeader(t, fourcc, 24);
    if (!priv.empty()) memcpy(block.data() + sizeof(VIDEOINFOHEADER), priv.data(), priv.size());
    SetFormat(mt, block);
    types.push_back(mt);
  }
}

// Completes the types made by AddVideoTypes. Frame time is written first because the
// VIDEOINFOHEADER2 copies made further down take it over from the entry they are built from.
void ApplyFrameDurationAndAspect(const TrackEntry& t, std::vector<CMediaType>& types) {
  REFERENCE_TIME perFrame = 0;
  // An explicit frame rate wins over the default duration. Both end in 100 ns units: 25 fps gives
  // 400000, and a duration of 40000000 ns divided by 100 gives the same.
  if (t.video.FrameRate > 0)
    perFrame = REFERENCE_TIME(10000000.0 / t.video.FrameRate);
  else if (t.DefaultDuration > 0)
    perFrame = REFERENCE_TIME(t.DefaultDuration.Value() / 100);
  if (perFrame != 0)
    for (CMediaType& mt : types) {
      // The size checks matter because pbFormat is reinterpreted in place. MPEG2VIDEOINFO starts
      // with a VIDEOINFOHEADER2, so both formats can share the second cast.
      if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame = perFrame;
      else if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) &&
               mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame = perFrame;
    }

  DWORD dw = DWORD(t.video.DisplayWidth.Value()), dh = DWORD(t.video.DisplayHeight.Value());
  // An aspect ratio needs both terms, so with either one zero the types keep what they have.
  if (!dw || !dh) return;
  for (size_t i = 0; i < types.size(); ++i) {
    CMediaType& mt = types[i];
    if (mt.formattype == FORMAT_MPEG2Video && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
      VIDEOINFOHEADER2* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat);
      vih->dwPictAspectRatioX = dw;
      vih->dwPictAspectRatioY = dh;
    } else if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
      const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
      // Counts the bitmap header plus any codec data behind it, so the copy below deliberately
      // runs past the structure. A 98-byte format leaves 98 - 48 = 50 bytes, and the new block is
      // 72 + 50 = 122.
      size_t bitmapBytes = mt.cbFormat - FIELD_OFFSET(VIDEOINFOHEADER, bmiHeader);
      std::vector<BYTE> block(FIELD_OFFSET(VIDEOINFOHEADER2, bmiHeader) + bitmapBytes);
      VIDEOINFOHEADER2* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(block.data());
      vih2->rcSource = vih->rcSource;
      vih2->rcTarget = vih->rcTarget;
      vih2->dwBitRate = vih->dwBitRate;
      vih2->dwBitErrorRate = vih->dwBitErrorRate;
      vih2->AvgTimePerFrame = vih->AvgTimePerFrame;
      vih2->dwPictAspectRatioX = dw;
      vih2->dwPictAspectRatioY = dh;
      memcpy(&vih2->bmiHeader, &vih->bmiHeader, bitmapBytes);
      CMediaType mt2(mt);
      mt2.formattype = FORMAT_VideoInfo2;
      SetFormat(mt2, block);
      // The version with an aspect ratio goes in front of the plain one, which remains as an
      // alternative. The insertion invalidates mt and vih, so neither may be used after it.
      types.insert(types.begin() + long(i), mt2);
      // Steps over the original, now at i + 1. Without this the loop would meet the same entry
      // again and insert copies endlessly.
      ++i;
    }
  }
}

// Derives the PCM-style rates: 2 channels at 16 bits give a block of 4 bytes, and 48000 Hz then
// gives 192000 bytes per second. With no bit depth both come out as zero. The format tag and
// cbSize stay zero for the caller to set.
WAVEFORMATEX BaseWaveFormat(const TrackEntry& t) {
  WAVEFORMATEX wfe = {};
  wfe.nChannels = WORD(t.audio.Channels.Value());
  wfe.nSamplesPerSec = DWORD(t.audio.SamplingFrequency.Value());
  wfe.wBitsPerSample = WORD(t.audio.BitDepth.Value());
  wfe.nBlockAlign = WORD(wfe.nChannels * wfe.wBitsPerSample / 8);
  wfe.nAvgBytesPerSec = wfe.nSamplesPerSec * wfe.nBlockAlign;
  return wfe;
}

// Places extra straight after the structure. With setSize false, cbSize keeps the value in wfe
// even though bytes follow.
std::vector<BYTE> WaveBlock(const WAVEFORMATEX& wfe, const std::vector<BYTE>& extra, bool setSize) {
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra.size());
  WAVEFORMATEX copy = wfe;
  if (setSize) copy.cbSize = WORD(extra.size());
  memcpy(block.data(), &copy, sizeof(copy));
  if (!extra.empty()) memcpy(block.data() + sizeof(WAVEFORMATEX), extra.data(), extra.size());
  return block;
}

struct ExactAudioCodec {
  WORD formatTag;
  // True when CodecPrivate must follow the WAVEFORMATEX; otherwise the block carries no extra
  // bytes.
  bool privateAfter;
  const GUID* subtype = nullptr;  // for codecs without a format tag: their subtype; else the tag's
};

const std::map<std::string, ExactAudioCodec>& ExactAudioCodecs() {
  static const std::map<std::string, ExactAudioCodec> table = {
      {"A_MPEG/L3", {0x55, false}}, {"A_MPEG/L2", {0x50, false}},  {"A_AC3", {0x2000, false}},
      {"A_DTS", {0x2001, false}},   {"A_PCM/INT/LIT", {1, false}}, {"A_PCM/FLOAT/IEEE", {3, false}},
      {"A_AAC", {0xFF, true}},      {"A_FLAC", {0xF1AC, true}},    {"A_WAVPACK4", {0x5756, true}},
      {"A_TTA1", {0x77A1, false}},  {"A_OPUS", {0x704F, true}},
      {"A_EAC3", {0, false, &dsguid::SubtypeDolbyDigitalPlus}},  // as streaming releases carry it
      {"A_TRUEHD", {0, false, &dsguid::SubtypeDolbyTrueHd}},     // as Blu-ray rips carry it
  };
  return table;
}

// Adds up to two descriptions: one containing the three setup headers, if CodecPrivate splits into
// exactly three, and then a fixed-size one that is added regardless. mt arrives by value because
// it becomes the second entry.
void AddVorbisTypes(const TrackEntry& t, CMediaType mt, std::vector<CMediaType>& types) {
  std::vector<std::vector<BYTE>> headers;
  if (SplitXiphLacedHeaders(t.CodecPrivate, headers) && headers.size() == 3) {
    CMediaType first(mt);
    first.subtype = kVorbisIdentificationSubtype;
    first.formattype = kVorbisIdentificationFormat;
    // Six DWORDs come first: channels, sample rate, bit depth and the three header sizes. The
    // headers follow back to back from offset 24, so those sizes are what separates them.
    std::vector<BYTE> block(24);
    Put(block, 0, DWORD(WORD(t.audio.Channels.Value())));
    Put(block, 4, DWORD(t.audio.SamplingFrequency.Value()));
    Put(block, 8, DWORD(t.audio.BitDepth.Value()));
    for (int i = 0; i < 3; ++i) Put(block, 12 + 4 * size_t(i), DWORD(headers[size_t(i)].size()));
    for (const auto& header : headers) block.insert(block.end(), header.begin(), header.end());
    SetFormat(first, block);
    types.push_back(first);
  }
  mt.subtype = kVorbisSubtype;
  mt.formattype = kVorbisFormat;
  std::vector<BYTE> block(24);
  // Channels take only a WORD here, unlike the DWORD in the block above; bytes 2 and 3 stay zero.
  Put(block, 0, WORD(t.audio.Channels.Value()));
  Put(block, 4, DWORD(t.audio.SamplingFrequency.Value()));
  Put(block, 8, DWORD(0xFFFFFFFF));
  Put(block, 12, DWORD(0xFFFFFFFF));
  Put(block, 16, DWORD(0xFFFFFFFF));
  SetFormat(mt, block);
  types.push_back(mt);
}

// Whole ids are looked up in the table first, so plain "A_AAC" is settled there, while longer ids
// such as "A_AAC/MPEG4/LC" reach the prefix branch.
void AddAudioTypes(const TrackEntry& t, const std::string& codec, std::vector<CMediaType>& types) {
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetSampleSize(256000);
  WAVEFORMATEX wfe = BaseWaveFormat(t);

  auto exact = ExactAudioCodecs().find(codec);
  if (exact != ExactAudioCodecs().end()) {
    wfe.wFormatTag = exact->second.formatTag;
    std::vector<BYTE> extra;
    if (exact->second.privateAfter) extra = t.CodecPrivate;
    SetFormat(mt, WaveBlock(wfe, extra, true));
    mt.subtype = exact->second.subtype ? *exact->second.subtype : FourccSubtype(wfe.wFormatTag);
    // FLAC gets two entries with the same format block, the framed subtype ahead of the tag-based
    // one.
    if (codec == "A_FLAC") {
      CMediaType frames(mt);
      frames.subtype = kFlacFrameSubtype;
      types.push_back(frames);
    }
    types.push_back(mt);
  } else if (codec == "A_VORBIS") {
    AddVorbisTypes(t, mt, types);
  } else if (codec == "A_MS/ACM") {
    // The minimum is 16 bytes, a structure without its cbSize member. Padding to 18 with zeros
    // then makes cbSize read as 0.
    if (t.CodecPrivate.size() < sizeof(WAVEFORMATEX) - 2) return;
    std::vector<BYTE> block = t.CodecPrivate;
    if (block.size() < sizeof(WAVEFORMATEX)) block.resize(sizeof(WAVEFORMATEX), 0);  // a bare WAVEFORMAT
    WAVEFORMATEX stored = {};
    memcpy(&stored, block.data(), sizeof(stored));
    // A decoder reads cbSize bytes after the structure: never more than the block holds.
    size_t extra = block.size() - sizeof(WAVEFORMATEX);
    if (stored.cbSize > extra) {
      diag::Reject(L"matroska", L"A_MS/ACM format: cbSize %u cut to the %u bytes the block holds",
                   unsigned(stored.cbSize), unsigned(extra));
      // The cast cannot lose bits, since extra is below a value that itself fits a WORD. With a
      // 30-byte block and a cbSize of 20, extra is 12 and cbSize becomes 12. A cbSize smaller than
      // extra is left alone.
      stored.cbSize = WORD(extra);
      memcpy(block.data(), &stored, sizeof(stored));
    }
    mt.subtype = FourccSubtype(stored.wFormatTag);
    SetFormat(mt, block);
    types.push_back(mt);
  } else if (StartsWith(codec, "A_AAC/")) {
    // The first match wins, so order decides ids that name two profiles: "A_AAC/MPEG4/LC/SBR"
    // contains "/LC" but must be taken as SBR, which is listed earlier. The value -1 marks SBR for
    // the test further down.
    static const std::pair<const char*, int> kProfiles[] = {
        {"/MAIN", 0}, {"/SBR", -1}, {"/LC", 1}, {"/SSR", 2}, {"/LTP", 3}};
    int profile = 0;
    bool found = false;
    for (const auto& p : kProfiles) {
      size_t at = codec.find(p.first);
      if (at != std::string::npos && at > 0) {
        profile = p.second;
        found = true;
        break;
      }
    }
    if (!found) return;
    wfe.wFormatTag = 0xFF;
    wfe.cbSize = 2;
    mt.subtype = FourccSubtype(0xFF);
    // Leaves 5 bytes behind the structure for the generated config. The basic entry announces 2 of
    // them through cbSize.
    std::vector<BYTE> block(sizeof(WAVEFORMATEX) + 5);
    int length =
        MakeAacSpecificConfig(block.data() + sizeof(WAVEFORMATEX), profile, int(wfe.nSamplesPerSec), wfe.nChannels);
    memcpy(block.data(), &wfe, sizeof(wfe));
    SetFormat(mt, block);
    types.push_back(mt);
    if (profile < 0) {
      // The SBR entry declares twice the sample rate, so 24000 Hz becomes 48000, and the full
      // config length. Only the structure at the front of the block is rewritten; the config bytes
      // stay. Reusing the block is possible because mt already has its own copy.
      WAVEFORMATEX doubled = wfe;
      doubled.cbSize = WORD(length);
      doubled.nSamplesPerSec *= 2;
      doubled.nAvgBytesPerSec *= 2;
      memcpy(block.data(), &doubled, sizeof(doubled));
      CMediaType sbr(mt);
      SetFormat(sbr, block);
      // The doubled-rate description goes first, with the basic one behind it.
      types.insert(types.begin(), sbr);
    }
  } else if (StartsWith(codec, "A_REAL/") && codec.size() >= 11) {
    // Characters 7 to 10 are the FOURCC itself, as in "A_REAL/COOK"; the size test of 11 covers
    // the last index.
    mt.subtype = FourccSubtype(Fourcc(codec[7], codec[8], codec[9], codec[10]));
    mt.SetTemporalCompression(TRUE);
    SetFormat(mt, WaveBlock(wfe, t.CodecPrivate, false));
    types.push_back(mt);
  }
}

// Plain ASCII text gets a type with no format block. The other known ids share one layout: a
// 520-byte header followed by CodecPrivate.
void AddSubtitleTypes(const TrackEntry& t, const std::string& codec, std::vector<CMediaType>& types) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetSampleSize(1);
  if (codec == "S_TEXT/ASCII") {
    mt.majortype = MEDIATYPE_Text;
    mt.subtype = GUID_NULL;
    mt.formattype = FORMAT_None;
    types.push_back(mt);
    return;
  }
  static const std::map<std::string, GUID> kSubtypes = {
      {"S_TEXT/UTF8", kUtf8Subtype}, {"S_TEXT/SSA", kSsaSubtype}, {"S_SSA", kSsaSubtype}, {"S_TEXT/ASS", kAssSubtype},
      {"S_ASS", kAssSubtype},        {"S_TEXT/USF", kUsfSubtype}, {"S_USF", kUsfSubtype}, {"S_VOBSUB", kVobSubSubtype},
  };
  auto it = kSubtypes.find(codec);
  if (it == kSubtypes.end()) return;
  mt.majortype = kSubtitleMajorType;
  mt.subtype = it->second;
  mt.formattype = kSubtitleInfoFormat;
  std::vector<BYTE> block(520 + t.CodecPrivate.size());
  // Holds the offset at which CodecPrivate begins, equal to the header size.
  Put(block, 0, DWORD(520));
  // At most three letters are copied, so byte 7 stays zero and ends the language string.
  for (size_t i = 0; i < 3 && i < t.Language.size(); ++i) block[4 + i] = BYTE(t.Language[i]);
  const std::wstring& name = t.Name;
  // Names are cut to 255 characters. The last one can sit at offset 516, leaving the WORD at 518
  // zero as terminator.
  for (size_t i = 0; i < 255 && i < name.size(); ++i) Put(block, 8 + 2 * i, WORD(name[i]));
  if (!t.CodecPrivate.empty()) memcpy(block.data() + 520, t.CodecPrivate.data(), t.CodecPrivate.size());
  SetFormat(mt, block);
  types.push_back(mt);
}

}  // namespace

// Splits Xiph-laced data: a count byte holding the number of headers minus one, sizes for all but
// the last header, then the headers themselves. Returns false on empty or truncated input, with
// headers left empty because it is filled only after the checks pass.
bool SplitXiphLacedHeaders(const std::vector<BYTE>& data, std::vector<std::vector<BYTE>>& headers) {
  headers.clear();
  if (data.empty()) return false;
  size_t count = size_t(data[0]) + 1;
  size_t pos = 1;
  std::vector<size_t> sizes;
  size_t sum = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t size = 0;
    BYTE b = 0xFF;
    // A size is a run of bytes added together, ended by the first one below 255. So 600 is stored
    // as 255, 255, 90, and exactly 255 needs a closing 0.
    while (b == 0xFF) {
      if (pos >= data.size()) return false;
      b = data[pos++];
      size += b;
    }
    sizes.push_back(size);
    sum += size;
  }
  // Besides catching truncated data, this keeps the subtraction below from wrapping around. The
  // last header takes whatever remains, which may be nothing.
  if (pos + sum > data.size()) return false;
  sizes.push_back(data.size() - pos - sum);
  for (size_t size : sizes) {
    headers.emplace_back(data.begin() + long(pos), data.begin() + long(pos + size));
    pos += size;
  }
  return true;
}

// Track types other than these three fall through the switch and give an empty list.
std::vector<CMediaType> BuildTrackMediaTypes(const TrackEntry& track) {
  std::vector<CMediaType> types;
  std::string codec = track.CodecID.ToString();
  switch (track.TrackType.Value()) {
    case kVideoTrack:
      AddVideoTypes(track, codec, types);
      ApplyFrameDurationAndAspect(track, types);
      break;
    case kAudioTrack:
      AddAudioTypes(track, codec, types);
      break;
    case kSubtitleTrack:
      AddSubtitleTypes(track, codec, types);
      break;
  }
  return types;
}

}  // namespace MatroskaReader
