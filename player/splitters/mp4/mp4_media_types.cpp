/*
 * Turns the description of an MP4 track into the DirectShow media types its pin offers, best
 * candidate first. BuildMp4TrackMediaTypes reads the first sample, picks a branch by the class of
 * its sample description, and falls back to the raw sample entry when there is no description. The
 * branch helpers each fill a format block and append it to one list; a helper that cannot allocate
 * its block appends nothing for it. ApplyPixelAspect then edits the finished list in place, so it
 * has to run last. No state is kept between calls, but the MPEG branches move the read position of
 * the file passed in.
 */
#include "mp4_media_types.h"

#include <dsutil/ds_util.h>
#include <splitters/headers/splitter_file_ex.h>

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

// The array of five counts the terminating zero, so a literal that is not exactly four letters
// does not compile.
constexpr AP4_UI32 T(const char (&s)[5]) {
  return AP4_ATOM_TYPE(s[0], s[1], s[2], s[3]);
}

// MPEG-2 video info around a sequence header of `reserve` bytes, of which `used` are filled.
bool Mpeg2VideoType(CMediaType& mt, DWORD fourcc, LONG width, LONG height, const BYTE* header, DWORD used,
                    DWORD reserve) {
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = dsguid::FourccSubtype(fourcc);
  mt.formattype = FORMAT_MPEG2Video;
  // The structure ends in a one-element DWORD array. Allocating at least 4 bytes for it keeps the
  // whole structure inside the block even when `reserve` is 0.
  const size_t size = FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader) + std::max<DWORD>(reserve, 4);
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(ULONG(size)));
  if (!info) return false;
  memset(info, 0, size);
  BITMAPINFOHEADER& bmi = info->hdr.bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = width, bmi.biHeight = height;
  bmi.biPlanes = 1, bmi.biBitCount = 24;
  bmi.biCompression = fourcc;
  info->hdr.dwPictAspectRatioX = DWORD(width), info->hdr.dwPictAspectRatioY = DWORD(height);
  // Only the filled bytes are counted. What is left of the reserve stays zero from the memset, so
  // a reader must go by this field and not by the block's length.
  info->cbSequenceHeader = used;
  if (used) memcpy(info->dwSequenceHeader, header, used);
  mt.SetFormat(reinterpret_cast<BYTE*>(info), ULONG(FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader) + reserve));
  return true;
}

// The parameter sets of an AVC configuration record with their length prefixes, as far as the
// record holds them.
DWORD CopyParameterSets(const std::vector<AP4_Byte>& record, BYTE* out) {
  // Five fixed bytes come before the first count. With one 10-byte sequence set and one 4-byte
  // picture set the record is 25 bytes: the counts sit at 5 and 18, and 12 + 6 = 18 bytes are
  // written.
  size_t at = 5, written = 0;
  for (int group = 0; group < 2; ++group) {
    if (at >= record.size()) break;
    // Five bits count the sequence sets; the picture sets' count is a whole byte.
    const int count = group == 0 ? record[at++] & 0x1F : record[at++];
    for (int i = 0; i < count; ++i) {
      if (at + 2 > record.size()) return DWORD(written);
      const size_t length = size_t(record[at]) << 8 | record[at + 1];
      // A set that runs past the record ends the copy, and the sets before it are kept. The second
      // test bounds the output by the record's size, which is the room the caller must provide.
      if (at + 2 + length > record.size() || written + 2 + length > record.size()) return DWORD(written);
      // The two length bytes go along with the set, so the output stays a run of length-prefixed
      // sets without the counts.
      memcpy(out + written, &record[at], 2 + length);
      written += 2 + length;
      at += 2 + length;
    }
  }
  return DWORD(written);
}

void AddAvcTypes(const AP4_Avc1SampleEntry& entry, const AP4_AvcCAtom& avcC, std::vector<CMediaType>& types) {
  const std::vector<AP4_Byte>& record = avcC.GetRawBytes();
  // The spare byte gives an empty record a valid buffer too.
  std::vector<BYTE> sets(record.size() + 1);
  const DWORD used = CopyParameterSets(record, sets.data());
  // The two candidates differ only in the case of the code, for decoders that register just one
  // spelling.
  for (DWORD fourcc : {MAKEFOURCC('a', 'v', 'c', '1'), MAKEFOURCC('A', 'V', 'C', '1')}) {
    CMediaType mt;
    if (!Mpeg2VideoType(mt, fourcc, entry.GetWidth(), entry.GetHeight(), sets.data(), used, DWORD(record.size())))
      continue;
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.Format());
    // Byte 4 is the highest one read below, so a shorter record leaves profile, level and flags at
    // zero.
    if (record.size() > 4) {
      info->dwProfile = record[1];
      info->dwLevel = record[3];
      // The low two bits hold the size of the length prefix before each NAL unit, less one: 0xFF
      // gives 3 + 1 = 4 bytes.
      info->dwFlags = (record[4] & 3) + 1;
    }
    types.push_back(mt);
  }
}

// VIDEOINFOHEADER and WAVEFORMATEX blocks followed by extra bytes.
BYTE* AllocWithExtra(CMediaType& mt, size_t head, const BYTE* extra, size_t extraSize) {
  // Only the head is zeroed, since the extra bytes are overwritten at once. The block belongs to
  // `mt`; on null the type has no format, and the callers drop it.
  BYTE* block = mt.AllocFormatBuffer(ULONG(head + extraSize));
  if (!block) return nullptr;
  memset(block, 0, head);
  if (extraSize) memcpy(block + head, extra, extraSize);
  return block;
}

bool MpegVideoInfoType(CMediaType& mt, const GUID& subtype, const AP4_MpegVideoSampleDescription& d) {
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.formattype = FORMAT_VideoInfo;
  const std::vector<AP4_Byte>& info = d.GetDecoderInfo();
  // The structure has no field for the length of the decoder configuration behind it; it follows
  // from the format block's length less the header.
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(AllocWithExtra(mt, sizeof(VIDEOINFOHEADER), info.data(), info.size()));
  if (!vih) return false;
  vih->dwBitRate = d.GetAvgBitrate() / 8;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = d.GetWidth();
  vih->bmiHeader.biHeight = d.GetHeight();
  return true;
}

// `fourcc` may also be a plain 16-bit WAVE tag. Only cbSize is filled here: the caller sets the
// other fields through the returned pointer, which points into `mt` and is null when the
// allocation failed.
WAVEFORMATEX* WaveType(CMediaType& mt, DWORD fourcc, const BYTE* extra, size_t extraSize) {
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = dsguid::FourccSubtype(fourcc);
  mt.formattype = FORMAT_WaveFormatEx;
  // cbSize is 16-bit: what it cannot count is left out.
  extraSize = std::min<size_t>(extraSize, 0xFFFF);
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(AllocWithExtra(mt, sizeof(WAVEFORMATEX), extra, extraSize));
  if (wfe) wfe->cbSize = WORD(extraSize);
  return wfe;
}

void AddMpegVideoTypes(const AP4_MpegVideoSampleDescription& d, CBaseSplitterFileEx& file, const AP4_Sample& first,
                       std::vector<CMediaType>& types) {
  const AP4_UI08 object = d.GetObjectTypeId();
  // MPEG-4 Part 2 video carries its headers in the decoder configuration, so they go into the
  // sequence header field and the sample itself is not read.
  if (object == 0x20) {
    const std::vector<AP4_Byte>& info = d.GetDecoderInfo();
    for (DWORD fourcc : {MAKEFOURCC('m', 'p', '4', 'v'), MAKEFOURCC('M', 'P', '4', 'V')}) {
      CMediaType mt;
      if (Mpeg2VideoType(mt, fourcc, d.GetWidth(), d.GetHeight(), info.data(), DWORD(info.size()), DWORD(info.size())))
        types.push_back(mt);
    }
    return;
  }
  GUID subtype;
  if (object >= 0x60 && object <= 0x65)
    subtype = MEDIASUBTYPE_MPEG2_VIDEO;
  else if (object == 0x6A)
    subtype = MEDIASUBTYPE_MPEG1Payload;
  else
    return;
  CMediaType mt;
  if (!MpegVideoInfoType(mt, subtype, d)) return;
  // The header is parsed from the current position, so the seek must come first; the sample's size
  // limits the search. When a header is found, its type replaces the one built from the
  // description, which otherwise stands.
  file.SeekTo(int64_t(first.GetOffset()));
  SequenceHeader h;
  CMediaType fromHeader;
  if (file.ReadSequenceHeader(h, first.GetSize(), &fromHeader)) mt = fromHeader;
  types.push_back(mt);
}

void AddMpegAudioTypes(const AP4_MpegAudioSampleDescription& d, CBaseSplitterFileEx& file, const AP4_Sample& first,
                       std::vector<CMediaType>& types) {
  const AP4_UI08 object = d.GetObjectTypeId();
  const bool aac = object == 0x40 || object == 0x66 || object == 0x67 || object == 0x68;
  const bool mpeg = object == 0x69 || object == 0x6B;
  // Vorbis, as ffmpeg writes it: the three headers, laced, in the decoder configuration.
  constexpr AP4_UI08 kVorbisObject = 0xDD;
  constexpr WORD kVorbisTag = 0x566F;
  const bool vorbis = object == kVorbisObject;
  if (!aac && !mpeg && !vorbis) return;
  const std::vector<AP4_Byte>& info = d.GetDecoderInfo();
  // The same tag makes the subtype and wFormatTag, so the two agree.
  const WORD tag = aac ? 0xFF : vorbis ? kVorbisTag : 0x55;
  CMediaType mt;
  WAVEFORMATEX* wfe = WaveType(mt, tag, info.data(), info.size());
  if (!wfe) return;
  wfe->wFormatTag = tag;
  wfe->nSamplesPerSec = d.GetSampleRate();
  wfe->nAvgBytesPerSec = d.GetAvgBitrate() / 8;
  wfe->nChannels = d.GetChannelCount();
  wfe->wBitsPerSample = d.GetSampleSize();
  // The AAC configuration starts with 5 bits of object type and 4 of frequency index, then 4 of
  // channels. For the bytes 12 10 that is (0x10 >> 3) & 15 = 2, which overrides the sample entry's
  // count. The cbSize test guards the read of the second byte.
  if (aac && wfe->cbSize >= 2) wfe->nChannels = (info[1] >> 3) & 15;
  if (mpeg) {
    file.SeekTo(int64_t(first.GetOffset()));
    MpegAudioHeader h;
    CMediaType fromHeader;
    // The assignment replaces the format block `wfe` points into, so nothing may be written
    // through `wfe` after it.
    if (file.ReadMpegAudioHeader(h, first.GetSize(), false, &fromHeader)) mt = fromHeader;
  }
  types.push_back(mt);
}

// The stored four-character code as a FOURCC subtype value (its letters in file order).
DWORD Mp4EntryFourcc(AP4_UI32 type) {
  // For example 0x6D730011 becomes the tag 0x11.
  if ((type >> 16) == 0x6D73) return type & 0xFFFF;  // "ms" and a WAVE format tag
  if (type == T(".mp3")) return 0x55;
  // The atom type has its first letter in the top byte and a FOURCC has it in the lowest, so the
  // bytes are reversed: "avc1" goes from 0x61766331 to 0x31637661.
  return (type >> 24) | (type >> 8 & 0xFF00) | (type << 8 & 0xFF0000) | (type << 24);
}

std::string Hex2(int value) {
  // Room for two digits and the terminator; the mask below keeps the value to two digits.
  char b[4];
  snprintf(b, sizeof b, "%02x", value & 0xFF);
  return b;
}

// The palette must hold at least 64 bytes, 16 entries of 4; the caller checks that, and nothing
// here does.
std::string MakeVobSubHeader(SIZE frame, const std::vector<AP4_Byte>& palette) {
  std::string colours;
  for (int i = 0; i < 16; ++i) {
    const AP4_Byte* e = &palette[4 * i];
    // Luma is stretched from 16..235 to 0..255 and chroma is centred on 0. The entry 00 EB 80 80
    // gives y = 219 * 255 / 219 = 255 with no chroma, so it is written as ffffff.
    const int y = (int(e[1]) - 16) * 255 / 219, cb = int(e[2]) - 128, cr = int(e[3]) - 128;
    // Strong chroma can push a channel outside 0..255, and Hex2 keeps only the low byte: without
    // the clamp 256 would come out as 00.
    auto clamp = [](double v) { return int(std::min(255.0, std::max(0.0, v))); };
    const int r = clamp(y + 1.4022 * cr), g = clamp(y - 0.3456 * cb - 0.7145 * cr), b = clamp(y + 1.771 * cb);
    if (i) colours += ",";
    colours += Hex2(r) + Hex2(g) + Hex2(b);
  }
  return "# VobSub index file, v7 (do not modify this line!)\nsize: " + std::to_string(frame.cx) + "x" +
         std::to_string(frame.cy) + "\npalette: " + colours + "\n";
}

bool MakeSubtitleType(CMediaType& mt, const GUID& subtype, const Mp4TrackNames& names, const std::string& header) {
  mt.InitMediaType();
  mt.majortype = dsguid::MediaTypeSubtitle;
  mt.subtype = subtype;
  mt.formattype = dsguid::FormatSubtitleInfo;
  auto* si = reinterpret_cast<SubtitleInfoBlock*>(
      AllocWithExtra(mt, sizeof(SubtitleInfoBlock), reinterpret_cast<const BYTE*>(header.data()), header.size()));
  if (!si) return false;
  // The script or index header starts right behind the fixed block, and this offset tells the
  // reader where.
  si->dwOffset = sizeof(SubtitleInfoBlock);
  strncpy(si->IsoLang, names.language.c_str(), 3);
  // wcsncpy writes no terminator when the name fills the count; the zeroed block supplies it.
  wcsncpy(si->TrackName, names.name.c_str(), 255);
  return true;
}

// The caller must make sure that `bytes` bytes can be read; more than four would shift the first
// ones out.
uint32_t BigEndian(const BYTE* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// A child box of the sound sample entry by its type, at any depth (QuickTime's put ALAC's inside a
// "wave" box, behind an "frma" box that names the type too): where it begins and its size. False when
// the entry holds no whole one of at least `least` bytes.
bool FindEntryChild(const std::vector<AP4_Byte>& entry, const char (&type)[5], size_t least, size_t* at,
                    size_t* size) {
  constexpr size_t kFirstChild = 36;  // a sound sample entry's own fields
  // Each byte offset is tried instead of walking the boxes, which is how nested boxes are found.
  // `i` is where a box would begin, with its type 4 bytes on.
  for (size_t i = kFirstChild; i + least <= entry.size() && i + 8 <= entry.size(); ++i) {
    if (memcmp(&entry[i + 4], type, 4) != 0) continue;
    *at = i;
    *size = BigEndian(&entry[i], 4);
    // The size test weeds out chance matches. The name inside an "frma" box matches "alac" too,
    // but the four bytes before it are the letters "frma", a size of 0x66726D61, so the scan goes
    // on to the real box. Rejected candidates also write the outputs, which therefore mean
    // something only on true.
    if (*size >= least && *size <= entry.size() - i) return true;
  }
  return false;
}

// The Opus decoder's configuration is the OpusHead header of Ogg: the dOps box's fields, little-endian
// after the name. False when the entry holds no whole dOps box.
bool OpusHeadFromEntry(const std::vector<AP4_Byte>& entry, std::vector<BYTE>& head) {
  // Version, channel count, pre-skip (2), input rate (4), gain (2) and mapping family add up to 11
  // bytes.
  constexpr size_t kFields = 11;
  size_t at = 0, size = 0;
  if (!FindEntryChild(entry, "dOps", 8 + kFields, &at, &size)) return false;
  const BYTE* f = &entry[at + 8];
  const uint32_t preSkip = BigEndian(f + 2, 2), rate = BigEndian(f + 4, 4), gain = BigEndian(f + 8, 2);
  head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, f[1]};
  // The box is big-endian and OpusHead little-endian: a pre-skip of 312 is stored as 01 38 and
  // written as 38 01. With mapping family 0 the finished header is 8 + 2 + 8 + 1 = 19 bytes.
  head.insert(head.end(), {BYTE(preSkip), BYTE(preSkip >> 8), BYTE(rate), BYTE(rate >> 8), BYTE(rate >> 16),
                           BYTE(rate >> 24), BYTE(gain), BYTE(gain >> 8)});
  // The mapping family, then for families other than 0 the stream counts and the channel mapping.
  head.insert(head.end(), f + 10, f + (size - 8));
  return true;
}

// The FLAC decoder's configuration is the stream's STREAMINFO block: in MP4 the first metadata block of
// the dfLa box, behind the box's version and flags and the block's own 4-byte header. False when the
// entry holds no whole one.
bool FlacStreamInfoFromEntry(const std::vector<AP4_Byte>& entry, std::vector<BYTE>& info) {
  constexpr size_t kStreamInfoBytes = 34;
  size_t at = 0, size = 0;
  if (!FindEntryChild(entry, "dfLa", 8 + 8 + kStreamInfoBytes, &at, &size)) return false;
  // Skips the box's size and type (8 bytes) and its version and flags (4).
  const BYTE* block = &entry[at + 12];
  // The top bit only marks the last metadata block, so it is masked off; type 0 is STREAMINFO.
  if ((block[0] & 0x7F) != 0 || BigEndian(block + 1, 3) < kStreamInfoBytes) return false;
  info.assign(block + 4, block + 4 + kStreamInfoBytes);
  return true;
}

// The ALAC decoder's configuration is the whole "alac" box inside the entry of the same name (its
// size, type, version and flags, then the 24-byte specific config).
bool AlacConfigFromEntry(const std::vector<AP4_Byte>& entry, std::vector<BYTE>& config) {
  // 4 + 4 + 4 + 24 bytes. The search starts behind the entry's own fields, so it cannot match the
  // outer entry's name. A longer box is copied whole.
  constexpr size_t kBoxBytes = 36;
  size_t at = 0, size = 0;
  if (!FindEntryChild(entry, "alac", kBoxBytes, &at, &size)) return false;
  config.assign(entry.begin() + ptrdiff_t(at), entry.begin() + ptrdiff_t(at + size));
  return true;
}

// Null when the track has no such path; both users check for it.
AP4_StsdAtom* StsdOf(const AP4_Track& track) {
  return dynamic_cast<AP4_StsdAtom*>(track.GetTrakAtom()->FindChild("mdia/minf/stbl/stsd"));
}

void AddEntryTypes(const AP4_Track& track, std::vector<CMediaType>& types) {
  AP4_StsdAtom* stsd = StsdOf(track);
  if (!stsd) return;
  auto* avc1 = dynamic_cast<AP4_Avc1SampleEntry*>(stsd->GetChild(T("avc1")));
  // An "avc1" entry without its configuration box is not given up: the loop below describes it
  // like other pictures.
  if (avc1 && avc1->GetAvcCAtom()) {
    AddAvcTypes(*avc1, *avc1->GetAvcCAtom(), types);
    return;
  }
  const std::vector<AP4_Byte>& raw = stsd->GetRawEntries();
  // The first picture or sound entry decides the types and ends the function; entries of other
  // kinds are passed over.
  for (AP4_Ordinal i = 0; i < stsd->GetSampleEntryCount(); ++i) {
    AP4_SampleEntry* entry = stsd->GetSampleEntry(i);
    const DWORD fourcc = Mp4EntryFourcc(entry->GetType());
    if (auto* visual = dynamic_cast<AP4_VisualSampleEntry*>(entry)) {
      DWORD lower = 0, upper = 0;
      // Changes the case byte by byte. "MJPG" yields itself and "mjpg", as its upper form equals
      // the original; a mixed-case code yields three candidates, with the stored spelling first.
      for (int b = 0; b < 32; b += 8) {
        lower |= DWORD(tolower(int(fourcc >> b & 0xFF))) << b;
        upper |= DWORD(toupper(int(fourcc >> b & 0xFF))) << b;
      }
      std::vector<DWORD> codes = {fourcc};
      if (lower != fourcc) codes.push_back(lower);
      if (upper != fourcc) codes.push_back(upper);
      for (DWORD code : codes) {
        CMediaType mt;
        mt.InitMediaType();
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = dsguid::FourccSubtype(code);
        mt.formattype = FORMAT_VideoInfo;
        auto* vih =
            reinterpret_cast<VIDEOINFOHEADER*>(AllocWithExtra(mt, sizeof(VIDEOINFOHEADER), raw.data(), raw.size()));
        if (!vih) return;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = visual->GetWidth();
        vih->bmiHeader.biHeight = visual->GetHeight();
        vih->bmiHeader.biCompression = code;
        types.push_back(mt);
      }
      return;
    }
    if (auto* audio = dynamic_cast<AP4_AudioSampleEntry*>(entry)) {
      CMediaType mt;
      std::vector<BYTE> opusHead, config;
      // When the configuration box is missing or cut short, the flag stays false and the sound is
      // offered with the raw entry bytes as extra data.
      const bool opus = fourcc == MAKEFOURCC('O', 'p', 'u', 's') && OpusHeadFromEntry(raw, opusHead);
      const bool own = (fourcc == MAKEFOURCC('f', 'L', 'a', 'C') && FlacStreamInfoFromEntry(raw, config)) ||
                       (fourcc == MAKEFOURCC('a', 'l', 'a', 'c') && AlacConfigFromEntry(raw, config));
      constexpr WORD kOpusTag = 0x704F;
      WAVEFORMATEX* wfe = opus  ? WaveType(mt, kOpusTag, opusHead.data(), opusHead.size())
                          : own ? WaveType(mt, fourcc, config.data(), config.size())
                                : WaveType(mt, fourcc, raw.data(), raw.size());
      if (!wfe) return;
      // The field has 16 bits: a real WAVE tag such as 0x55 fits, while a four-letter code leaves
      // 0 here and is told by the subtype alone.
      wfe->wFormatTag = opus ? kOpusTag : fourcc <= 0xFFFF ? WORD(fourcc) : 0;
      wfe->nSamplesPerSec = audio->GetSampleRate();
      wfe->nChannels = audio->GetChannelCount();
      wfe->wBitsPerSample = audio->GetSampleSize();
      // The splitter reads this back to group sound stored a byte a sample into blocks and to
      // align seeks, so a wrong value would split frames.
      wfe->nBlockAlign = WORD(std::min<AP4_UI32>(audio->GetBytesPerFrame(), 0xFFFF));
      types.push_back(mt);
      return;
    }
  }
}

// The entry's pixel aspect box (horizontal and vertical spacing) gives the video types the picture's aspect.
void ApplyPixelAspect(const AP4_Track& track, AP4_Ordinal description, std::vector<CMediaType>& types) {
  AP4_StsdAtom* stsd = StsdOf(track);
  AP4_SampleEntry* entry = stsd ? stsd->GetSampleEntry(description) : nullptr;
  const auto* pasp = entry ? dynamic_cast<const AP4_RawAtom*>(entry->GetChild(T("pasp"))) : nullptr;
  if (!pasp || pasp->GetPayload().size() < 8) return;
  const uint64_t spacingX = BigEndian(&pasp->GetPayload()[0], 4), spacingY = BigEndian(&pasp->GetPayload()[4], 4);
  // A zero spacing says nothing usable and equal ones mean square pixels, so the types keep what
  // they have.
  if (!spacingX || !spacingY || spacingX == spacingY) return;
  for (CMediaType& mt : types) {
    BITMAPINFOHEADER bih;
    if (mt.majortype != MEDIATYPE_Video || !ExtractBitmapInfoHeader(&mt, &bih) || bih.biWidth <= 0) continue;
    const uint64_t width = uint64_t(bih.biWidth), height = uint64_t(std::abs(bih.biHeight));
    // For a 720x576 picture with spacing 64:45 this gives 46080:25920, which the gcd of 2880
    // reduces to 16:9. In 64 bits the products cannot overflow.
    uint64_t x = width * spacingX, y = height * spacingY;
    if (const uint64_t gcd = std::gcd(x, y)) x /= gcd, y /= gcd;
    if (mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) {
      if (x > 0xFFFFFFFF || y > 0xFFFFFFFF) continue;
      // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so one cast serves both formats.
      auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.Format());
      vih->dwPictAspectRatioX = DWORD(x), vih->dwPictAspectRatioY = DWORD(y);
    } else if (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo) {
      // The pixels-per-metre fields carry it.
      if (width * y > LONG_MAX || height * x > LONG_MAX) continue;
      auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.Format());
      // Density is the inverse of pixel size, hence the crossed factors. In the example above they
      // are 720 * 9 = 6480 and 576 * 16 = 9216, and 9216 / 6480 is again 64:45.
      vih->bmiHeader.biXPelsPerMeter = LONG(width * y), vih->bmiHeader.biYPelsPerMeter = LONG(height * x);
    }
  }
}

}  // namespace

// The play resolution makes the frame the script's coordinate space. The style must keep the name
// Text, since the dialogue lines the splitter sends refer to it.
std::string MakeSsaHeader(SIZE frame) {
  return "[Script Info]\nScriptType: v4.00++\nScaledBorderAndShadow: yes\nPlayResX: " + std::to_string(frame.cx) +
         "\nPlayResY: " + std::to_string(frame.cy) +
         "\n[V4++ Styles]\nStyle: Text,Arial,12,&H00ffffff,&H0000ffff,&H00000000,&H80000000,0,0,0,0,100,100,0,0.00,3,0,"
         "0,2,0,0,0,0,1,1\n";
}

std::vector<CMediaType> BuildMp4TrackMediaTypes(const AP4_Track& track, const Mp4TrackNames& names,
                                                CBaseSplitterFileEx& file, SIZE frame) {
  std::vector<CMediaType> types;
  AP4_Sample first;
  // A track without a readable first sample yields an empty list, and the splitter then gives it
  // no pin.
  if (AP4_FAILED(track.GetSample(0, first))) return types;
  AP4_SampleDescription* description = track.GetSampleDescription(first.GetDescriptionIndex());
  // For an encrypted track the types describe the format inside the wrapper. If that is null, the
  // sample entry branch at the end takes over.
  if (auto* crypt = dynamic_cast<AP4_IsmaCrypSampleDescription*>(description))
    description = crypt->GetOriginalSampleDescription();
  if (auto* video = dynamic_cast<AP4_MpegVideoSampleDescription*>(description)) {
    AddMpegVideoTypes(*video, file, first, types);
  } else if (auto* audio = dynamic_cast<AP4_MpegAudioSampleDescription*>(description)) {
    AddMpegAudioTypes(*audio, file, first, types);
  } else if (auto* system = dynamic_cast<AP4_MpegSystemSampleDescription*>(description)) {
    // 64 bytes are the 16 palette entries MakeVobSubHeader reads unchecked.
    if (system->GetObjectTypeId() == 0xE0 && system->GetDecoderInfo().size() >= 64) {
      SIZE size = {720, 576};
      if (auto* tkhd = dynamic_cast<AP4_TkhdAtom*>(track.GetTrakAtom()->GetChild(T("tkhd"))))
        size = {LONG(tkhd->GetWidth() >> 16), LONG(tkhd->GetHeight() >> 16)};
      CMediaType mt;
      if (MakeSubtitleType(mt, dsguid::SubtypeVobSub, names, MakeVobSubHeader(size, system->GetDecoderInfo())))
        types.push_back(mt);
    }
  } else if (auto* unknown = dynamic_cast<AP4_UnknownSampleDescription*>(description)) {
    AP4_SampleEntry* entry = unknown->GetSampleEntry();
    if (dynamic_cast<AP4_TextSampleEntry*>(entry) || dynamic_cast<AP4_Tx3gSampleEntry*>(entry)) {
      CMediaType mt;
      // `frame` comes from the tracks the splitter has handled before this one, so a text track
      // ahead of the video gets the default size.
      if (MakeSubtitleType(mt, dsguid::SubtypeSsaScript, names, MakeSsaHeader(frame))) types.push_back(mt);
    }
  } else if (!description) {
    // Without a description the sample entry itself is read, which is also how AVC tracks get
    // their types.
    AddEntryTypes(track, types);
  }
  // Subtitle and sound types pass through unchanged, as only video types are edited.
  ApplyPixelAspect(track, first.GetDescriptionIndex(), types);
  return types;
}
