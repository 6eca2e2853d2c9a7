/*
 * Reads the format block of a media type into plain facts and puts them into words. ReadVideo and
 * ReadAudio collect codec, size and rates; FillMediaTypeSummary and DescribeMediaType phrase those
 * facts, each with its own labels. Codec names come from static tables, with the subtype as a
 * fallback. DumpMediaType begins with the description, lists the structures field by field through
 * LineWriter and hands the size it recognised to the hex dump, which marks where the undecoded
 * bytes begin. Every cast of pbFormat to a structure follows a check of cbFormat.
 */
#include <dsutil/media_type_names.h>

#include <mmreg.h>

#include <cstring>
#include <map>

#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>

namespace {

#pragma pack(push, 1)
// A WAVEFORMATEX of 18 bytes followed by five extra ones, which is why DumpWaveFormat looks for
// cbSize 5. The size also serves as the offset of the hex dump's mark, so it must stay exactly 23.
struct DolbyAc3WaveFormat {
  WAVEFORMATEX wfx;
  BYTE bBigEndian;
  BYTE bsid;
  BYTE lfeon;
  BYTE copyrightb;
  BYTE nAuxBitsCode;
};
#pragma pack(pop)
static_assert(sizeof(DolbyAc3WaveFormat) == 23, "AC3 wave format");

// GUID has no operator<, so the maps order their keys by raw bytes. The order means nothing; it
// only has to be consistent.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The FOURCC text of a value, upper-cased (a-z only), up to its first zero byte.
CStringA FourccText(DWORD fourcc, bool upper) {
  CStringA text;
  for (int i = 0; i < 4; ++i) {
    // The first character sits in the lowest byte: 0x31637661 yields 'a', 'v', 'c', '1', and with
    // upper set the text is "AVC1".
    char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    if (!c) break;
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    text += c;
  }
  return text;
}

// Built on first use; called from the window thread.
const std::map<CStringA, CString>& VideoCodecNames() {
  // Keys must be upper case, because GetVideoCodecName upper-cases the FOURCC before it searches;
  // a lower-case key would never be found.
  static const std::map<CStringA, CString> names = {
      {"WMV1", L"Windows Media Video 7"},
      {"WMV2", L"Windows Media Video 8"},
      {"WMV3", L"Windows Media Video 9"},
      {"DIV3", L"DivX 3"},
      {"DX50", L"DivX 5"},
      {"MP4V", L"MPEG4 Video"},
      {"AVC1", L"MPEG4 Video (H264)"},
      {"H264", L"MPEG4 Video (H264)"},
      {"RV10", L"RealVideo 1"},
      {"RV20", L"RealVideo 2"},
      {"RV30", L"RealVideo 3"},
      {"RV40", L"RealVideo 4"},
      {"FLV1", L"Flash Video 1"},
  };
  return names;
}

const std::map<WORD, CString>& AudioCodecNames() {
  // Keyed by wave format tag. Tag 0 must stay out of the table: ReadAudio passes 0 for Vorbis
  // blocks and relies on the search failing, so that the subtype decides the name.
  static const std::map<WORD, CString> names = {
      {0x0001, L"PCM"},
      {0xFFFE, L"WAVE_FORMAT_EXTENSIBLE"},
      {0x0003, L"IEEE Float"},
      {0x0002, L"MS ADPCM"},
      {0x0006, L"aLaw"},
      {0x0007, L"muLaw"},
      {0x0009, L"DRM"},
      {0x0010, L"OKI ADPCM"},
      {0x0011, L"IMA ADPCM"},
      {0x0012, L"Mediaspace ADPCM"},
      {0x0013, L"Sierra ADPCM"},
      {0x0014, L"G723 ADPCM"},
      {0x0017, L"Dialogic OKI ADPCM"},
      {0x0018, L"Media Vision ADPCM"},
      {0x0020, L"Yamaha ADPCM"},
      {0x0022, L"DSP Group Truespeech"},
      {0x0030, L"Dolby AC2"},
      {0x0031, L"GSM610"},
      {0x0032, L"MSN Audio"},
      {0x0033, L"Antex ADPCME"},
      {0x0039, L"Crystal Semiconductor IMA ADPCM"},
      {0x003B, L"Rockwell ADPCM"},
      {0x003C, L"Rockwell Digitalk"},
      {0x0040, L"G721"},
      {0x0041, L"G728"},
      {0x0042, L"MSG723"},
      {0x0050, L"MPEG Audio"},
      {0x0055, L"MPEG Audio Layer 3"},
      {0x0059, L"Lucent G723"},
      {0x0062, L"Voxware"},
      {0x0064, L"G726"},
      {0x0065, L"G722"},
      {0x0083, L"G729A"},
      {0x0093, L"MediaSonic G723"},
      {0x0097, L"ZyXEL ADPCM"},
      {0x0100, L"Rhetorex ADPCM"},
      {0x0111, L"Vivo G723"},
      {0x0112, L"Vivo Siren"},
      {0x0123, L"Digital G723"},
      {0x0125, L"Sanyo LD ADPCM"},
      {0x0200, L"Creative ADPCM"},
      {0x0202, L"Creative Fastspeech 8"},
      {0x0203, L"Creative Fastspeech 10"},
      {0x0210, L"UHER ADPCM"},
      {0x2000, L"Dolby AC3"},
      {0x2001, L"DTS"},
      {0x00FF, L"AAC"},
      {0xF1AC, L"FLAC"},
      {0x77A1, L"TTA"},
      {0x2002, L"RealAudio 14.4"},
      {0x2003, L"RealAudio 28.8"},
      {0x0270, L"RealAudio ATRC"},
      {0x2004, L"RealAudio COOK"},
      {0x2005, L"RealAudio DNET"},
      {0x2006, L"RealAudio RAAC"},
      {0x2007, L"RealAudio RACP"},
      {0x0130, L"RealAudio SIPR"},
      {0xF521, L"PS2 PCM"},
      {0xF522, L"PS2 ADPCM"},
      {0x0160, L"Windows Media Audio"},
      {0x0161, L"Windows Media Audio"},
      {0x0162, L"Windows Media Audio"},
      {0x0163, L"Windows Media Audio"},
  };
  return names;
}

const std::map<GUID, CString, GuidLess>& SubtitleFormatNames() {
  // A subtype missing here, such as SubtypeSsaScript, gets an empty name from
  // GetSubtitleFormatName.
  static const std::map<GUID, CString, GuidLess> names = {
      {dsguid::SubtypeUtf8, L"UTF-8"},
      {dsguid::SubtypeSsa, L"SubStation Alpha"},
      {dsguid::SubtypeAss, L"Advanced SubStation Alpha"},
      {dsguid::SubtypeUsf, L"Universal Subtitle Format"},
      {dsguid::SubtypeVobSub, L"VobSub"},
  };
  return names;
}

// Pairs a GUID with its own identifier as wide text. Entries whose shown name differs from the
// identifier, such as those in dsguid, are written out by hand.
#define GUID_NAME(g) \
  { g, L## #g }
const std::map<GUID, CString, GuidLess>& GuidSymbolicNames() {
  // If two identifiers stand for the same GUID, the map keeps the one listed first.
  static const std::map<GUID, CString, GuidLess> names = {
      GUID_NAME(MEDIATYPE_Video),
      GUID_NAME(MEDIATYPE_Audio),
      GUID_NAME(MEDIATYPE_Text),
      GUID_NAME(MEDIATYPE_Midi),
      GUID_NAME(MEDIATYPE_Stream),
      GUID_NAME(MEDIATYPE_Interleaved),
      GUID_NAME(MEDIATYPE_ScriptCommand),
      GUID_NAME(MEDIATYPE_AUXLine21Data),
      GUID_NAME(MEDIATYPE_Timecode),
      GUID_NAME(MEDIATYPE_AnalogVideo),
      GUID_NAME(MEDIATYPE_AnalogAudio),
      GUID_NAME(MEDIATYPE_File),
      GUID_NAME(MEDIATYPE_MPEG2_PACK),
      GUID_NAME(MEDIATYPE_MPEG2_PES),
      GUID_NAME(MEDIATYPE_DVD_ENCRYPTED_PACK),
      {dsguid::MediaTypeSubtitle, L"MEDIATYPE_Subtitle"},
      GUID_NAME(MEDIASUBTYPE_YV12),
      {MEDIASUBTYPE_I420, L"MEDIASUBTYPE_I420"},
      GUID_NAME(MEDIASUBTYPE_IYUV),
      GUID_NAME(MEDIASUBTYPE_YUY2),
      GUID_NAME(MEDIASUBTYPE_YUYV),
      GUID_NAME(MEDIASUBTYPE_UYVY),
      GUID_NAME(MEDIASUBTYPE_YVYU),
      GUID_NAME(MEDIASUBTYPE_YVU9),
      GUID_NAME(MEDIASUBTYPE_Y411),
      GUID_NAME(MEDIASUBTYPE_Y41P),
      GUID_NAME(MEDIASUBTYPE_Y211),
      GUID_NAME(MEDIASUBTYPE_RGB1),
      GUID_NAME(MEDIASUBTYPE_RGB4),
      GUID_NAME(MEDIASUBTYPE_RGB8),
      GUID_NAME(MEDIASUBTYPE_RGB565),
      GUID_NAME(MEDIASUBTYPE_RGB555),
      GUID_NAME(MEDIASUBTYPE_RGB24),
      GUID_NAME(MEDIASUBTYPE_RGB32),
      GUID_NAME(MEDIASUBTYPE_ARGB32),
      GUID_NAME(MEDIASUBTYPE_MPEG1Packet),
      GUID_NAME(MEDIASUBTYPE_MPEG1Payload),
      GUID_NAME(MEDIASUBTYPE_MPEG1Video),
      GUID_NAME(MEDIASUBTYPE_MPEG1System),
      GUID_NAME(MEDIASUBTYPE_MPEG1Audio),
      GUID_NAME(MEDIASUBTYPE_MPEG1AudioPayload),
      GUID_NAME(MEDIASUBTYPE_MPEG2_VIDEO),
      GUID_NAME(MEDIASUBTYPE_MPEG2_AUDIO),
      GUID_NAME(MEDIASUBTYPE_DOLBY_AC3),
      GUID_NAME(MEDIASUBTYPE_DTS),
      GUID_NAME(MEDIASUBTYPE_SDDS),
      GUID_NAME(MEDIASUBTYPE_DVD_LPCM_AUDIO),
      GUID_NAME(MEDIASUBTYPE_DVD_SUBPICTURE),
      GUID_NAME(MEDIASUBTYPE_PCM),
      GUID_NAME(MEDIASUBTYPE_Avi),
      GUID_NAME(MEDIASUBTYPE_WAVE),
      GUID_NAME(MEDIASUBTYPE_Asf),
      GUID_NAME(FORMAT_VideoInfo),
      GUID_NAME(FORMAT_VideoInfo2),
      GUID_NAME(FORMAT_MPEGVideo),
      GUID_NAME(FORMAT_MPEG2Video),
      GUID_NAME(FORMAT_WaveFormatEx),
      GUID_NAME(FORMAT_DolbyAC3),
      GUID_NAME(FORMAT_None),
  };
  return names;
}
#undef GUID_NAME

bool IsVideoFormat(const GUID& format) {
  return format == FORMAT_VideoInfo || format == FORMAT_VideoInfo2 || format == FORMAT_MPEGVideo ||
         format == FORMAT_MPEG2Video || format == dsguid::FormatDiracVideo;
}

// AvgTimePerFrame and dwBitRate sit at the same offsets in every video format block.
const VIDEOINFOHEADER* VideoRates(const AM_MEDIA_TYPE& type) {
  // Callers may read only the leading fields that the formats share. The bitmap header lies at
  // another offset in the version 2 blocks, so it must not be read through this pointer.
  if (!IsVideoFormat(type.formattype) || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

// Gives a typed view into pbFormat, or null when the block is missing or shorter than the
// structure. Nothing is copied, so the pointer lives only as long as the media type's block.
template <typename Block>
const Block* FormatBlock(const AM_MEDIA_TYPE& type) {
  return type.pbFormat && type.cbFormat >= sizeof(Block) ? reinterpret_cast<const Block*>(type.pbFormat) : nullptr;
}

CString DurationText(IUnknown* source) {
  CString text;
  CComPtr<IMediaSeeking> seeking;
  // The smart pointer releases the interface on every return path; a null source or a failed query
  // leaves it null and the text empty.
  if (source) source->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  REFERENCE_TIME duration = 0;
  if (!seeking || FAILED(seeking->GetDuration(&duration)) || duration == 0) return text;
  // REFERENCE_TIME counts 100 ns units, 10,000,000 to the second. A duration of 37,250,000,000 is
  // 3725 s and becomes "1:02:05"; 75 s becomes "01:15", 42 s becomes "42s", and less than one
  // second gives an empty text.
  int s = static_cast<int>(duration / 10000000);
  if (s >= 3600) {
    text.Format(L"%d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
  } else if (s >= 60) {
    text.Format(L"%02d:%02d", s / 60, s % 60);
  } else if (s > 0) {
    text.Format(L"%ds", s);
  }
  return text;
}

// What both texts are made of; labels differ between the two.
struct Labels {
  const wchar_t* mpeg1;
  const wchar_t* mpeg2;
  const wchar_t* dirac;
  const wchar_t* dvdSubpicture;
};

struct VideoFacts {
  CString codec;
  bool hasSize = false;
  int width = 0, height = 0, aspectX = 0, aspectY = 0;
  // 0 means that no frame duration was given, and the callers then leave the rate out.
  double fps = 0;
  // Kept apart from kbps because a rate below 1000 bits per second is present and still rounds
  // down to 0 kbps.
  bool hasBitRate = false;
  int kbps = 0;
  bool dvdSubpicture = false;
};

VideoFacts ReadVideo(const AM_MEDIA_TYPE& type, const Labels& labels) {
  VideoFacts v;
  BITMAPINFOHEADER bih;
  // A compression of 0 is plain RGB and has no codec name, so such a type leaves the codec empty
  // here.
  if (ExtractBitmapInfoHeader(&type, &bih) && bih.biCompression != 0)
    v.codec = GetVideoCodecName(type.subtype, bih.biCompression);
  // The format type is only a fallback: a name found through the bitmap header is more specific
  // and stays.
  if (v.codec.IsEmpty()) {
    if (type.formattype == FORMAT_MPEGVideo) {
      v.codec = labels.mpeg1;
    } else if (type.formattype == FORMAT_MPEG2Video) {
      v.codec = labels.mpeg2;
    } else if (type.formattype == dsguid::FormatDiracVideo) {
      v.codec = labels.dirac;
    }
  }
  v.hasSize = ExtractVideoSizeAndAspect(&type, v.width, v.height, v.aspectX, v.aspectY);
  if (const VIDEOINFOHEADER* rates = VideoRates(type)) {
    // Frame duration to frames per second: 400,000 units of 100 ns give 10,000,000 / 400,000 = 25.
    // The test avoids a division by zero.
    if (rates->AvgTimePerFrame) v.fps = 10000000.0 / static_cast<double>(rates->AvgTimePerFrame);
    v.hasBitRate = rates->dwBitRate != 0;
    v.kbps = static_cast<int>(rates->dwBitRate / 1000);
  }
  // Has to come last, since it replaces whatever codec name the steps above found.
  if (type.subtype == MEDIASUBTYPE_DVD_SUBPICTURE) {
    v.dvdSubpicture = true;
    v.codec = labels.dvdSubpicture;
  }
  return v;
}

struct AudioFacts {
  // Stays false when the format type is not handled or its block is missing or too short; the
  // callers then show no codec, rate or channels.
  bool known = false;
  CString codec;
  int rate = 0;
  int channels = 0;
  int kbps = 0;  // 0: none
};

AudioFacts ReadAudio(const AM_MEDIA_TYPE& type) {
  AudioFacts a;
  if (type.formattype == FORMAT_WaveFormatEx) {
    const auto* wfe = FormatBlock<WAVEFORMATEX>(type);
    // Without a format tag and without a subtype nothing identifies the codec. A zero tag with a
    // subtype goes on, because the subtype can still name it.
    if (!wfe || (wfe->wFormatTag == 0 && type.subtype == GUID_NULL)) return a;
    a.known = true;
    a.codec = GetAudioCodecName(type.subtype, wfe->wFormatTag);
    a.rate = static_cast<int>(wfe->nSamplesPerSec);
    a.channels = wfe->nChannels;
    // Bytes per second times 8 / 1000 is the same as / 125: 16,000 bytes give 128 kbps. The mask
    // clears the top three bits, so the result equals that of a 32-bit multiplication by 8.
    if (wfe->nAvgBytesPerSec) a.kbps = static_cast<int>((wfe->nAvgBytesPerSec & 0x1FFFFFFF) / 125);
  } else if (type.formattype == dsguid::FormatVorbis) {
    const auto* vf = FormatBlock<VorbisFormatBlock>(type);
    if (!vf) return a;
    a.known = true;
    a.codec = GetAudioCodecName(type.subtype, 0);
    a.rate = static_cast<int>(vf->nSamplesPerSec);
    a.channels = vf->nChannels;
    // This block already counts bits, so the divisor is 1000 instead of 125: 128,000 gives 128.
    if (vf->nAvgBitsPerSec) a.kbps = static_cast<int>(vf->nAvgBitsPerSec / 1000);
  } else if (type.formattype == dsguid::FormatVorbis2) {
    // This layout has no bit rate field, so kbps keeps its 0 and no rate is shown.
    const auto* vf = FormatBlock<VorbisFormatBlock2>(type);
    if (!vf) return a;
    a.known = true;
    a.codec = GetAudioCodecName(type.subtype, 0);
    a.rate = static_cast<int>(vf->SamplesPerSec);
    a.channels = static_cast<int>(vf->Channels);
  }
  return a;
}

}  // namespace

CString GetVideoCodecName(REFGUID subtype, DWORD biCompression) {
  if (biCompression == 0) return CString();
  CStringA fourcc = FourccText(biCompression, true);
  auto it = VideoCodecNames().find(fourcc);
  if (it != VideoCodecNames().end()) return it->second;
  // Reached only with a nonzero compression that the table doesn't know; the subtype then gives a
  // better name than the raw code.
  if (subtype == dsguid::SubtypeDiracVideo) return L"Dirac Video";
  CString name;
  // Values up to 255 are numeric codes rather than four characters, so BI_BITFIELDS shows as "3",
  // while an unlisted FOURCC shows as its upper-cased text.
  if (biCompression > 255) {
    name = CString(fourcc.GetString());
  } else {
    name.Format(L"%d", static_cast<int>(biCompression));
  }
  return name;
}

CString GetAudioCodecName(REFGUID subtype, WORD formatTag) {
  CString name;
  // The tag has priority over the subtype, so the subtype tests below run only for tags missing
  // from the table. If they fail as well, the tag itself is shown, for example "0x0181".
  auto it = AudioCodecNames().find(formatTag);
  if (it != AudioCodecNames().end()) {
    name = it->second;
  } else if (subtype == dsguid::SubtypeVorbisDeprecated) {
    name = L"Vorbis (deprecated)";
  } else if (subtype == dsguid::SubtypeVorbis) {
    name = L"Vorbis";
  } else if (subtype == dsguid::SubtypeMp4a) {
    name = L"MPEG4 Audio";
  } else if (subtype == dsguid::SubtypeFlacFramed) {
    name = L"FLAC (framed)";
  } else if (subtype == MEDIASUBTYPE_DOLBY_AC3) {
    name = L"Dolby AC3";
  } else if (subtype == MEDIASUBTYPE_DTS) {
    name = L"DTS";
  } else {
    name.Format(L"0x%04x", formatTag);
  }
  // PCM-wrapped passthrough streams.
  if (formatTag == 1) {
    // The table has already named tag 1 "PCM", so the result reads "PCM (AC3)".
    if (subtype == MEDIASUBTYPE_DOLBY_AC3) name += L" (AC3)";
    if (subtype == MEDIASUBTYPE_DTS) name += L" (DTS)";
  }
  return name;
}

CString GetSubtitleFormatName(REFGUID subtype) {
  auto it = SubtitleFormatNames().find(subtype);
  return it != SubtitleFormatNames().end() ? it->second : CString();
}

MediaTypeSummary FillMediaTypeSummary(const AM_MEDIA_TYPE& type, IUnknown* source) {
  MediaTypeSummary s;
  // Container and stream kind are set independently: a pack or PES type fills containerKind here
  // and then takes the last branch below, which labels the stream as an unknown type.
  if (type.majortype == MEDIATYPE_DVD_ENCRYPTED_PACK) {
    s.containerKind = L"Encrypted MPEG2 Pack";
  } else if (type.majortype == MEDIATYPE_MPEG2_PACK) {
    s.containerKind = L"MPEG2 Pack";
  } else if (type.majortype == MEDIATYPE_MPEG2_PES) {
    s.containerKind = L"MPEG2 PES";
  }

  if (type.majortype == MEDIATYPE_Video) {
    static const Labels labels = {L"MPEG1 비디오", L"MPEG2 비디오", L"Dirac 비디오", L"DVD 자막"};
    VideoFacts v = ReadVideo(type, labels);
    s.streamKind = v.dvdSubpicture ? L"자막" : L"비디오";
    s.codecName = v.codec;
    if (v.hasSize) {
      s.formatText.Format(L"%dx%d", v.width, v.height);
      // Compares the two ratios by cross-multiplying, which needs no division and can't overflow
      // in 64 bits. 1920x1080 at 16:9 gives 17,280 on both sides and shows the size alone; 720x576
      // at 16:9 gives 9,216 against 6,480 and shows "720x576 (16:9)".
      if (static_cast<long long>(v.height) * v.aspectX != static_cast<long long>(v.width) * v.aspectY) {
        // The old text is copied first because Format rewrites formatText and must not read its
        // argument from the same string; the other Format calls that extend a text do likewise.
        CString size = s.formatText;
        s.formatText.Format(L"%s (%d:%d)", size.GetString(), v.aspectX, v.aspectY);
      }
    }
    // The trailing space separates this from a bit rate, as in "25.00fps 1500Kbps"; the Trim below
    // removes it when none follows.
    if (v.fps) s.rateText.Format(L"%0.2ffps ", v.fps);
    if (v.hasBitRate) {
      CString rate = s.rateText;
      s.rateText.Format(L"%s%dKbps", rate.GetString(), v.kbps);
    }
    s.rateText.Trim();
  } else if (type.majortype == MEDIATYPE_Audio) {
    s.streamKind = L"오디오";
    AudioFacts a = ReadAudio(type);
    if (a.known) {
      s.codecName = a.codec;
      s.audioSampleRate = a.rate;
      s.formatText.Format(L"%dHz", a.rate);
      CString rate = s.formatText;
      if (a.channels == 1) {
        s.formatText.Format(L"%s 모노", rate.GetString());
      } else if (a.channels == 2) {
        // A block with 48,000 samples per second and two channels reads "48000Hz 스테레오"; counts
        // other than 1 and 2, including 0, are shown as a number.
        s.formatText.Format(L"%s 스테레오", rate.GetString());
      } else {
        s.formatText.Format(L"%s %d 채널", rate.GetString(), a.channels);
      }
      // A kbps of 0 stands for no rate, so the number and the text both keep their empty defaults.
      if (a.kbps) {
        s.audioBitRateKbps = a.kbps;
        s.rateText.Format(L"%dKbps", a.kbps);
      }
    }
  } else if (type.majortype == MEDIATYPE_Text) {
    s.streamKind = L"텍스트";
  } else if (type.majortype == dsguid::MediaTypeSubtitle) {
    s.streamKind = L"자막";
    s.codecName = GetSubtitleFormatName(type.subtype);
  } else {
    s.streamKind = L"알수 없는 타입";
  }

  // Runs for every major type, so even a stream of unknown kind shows its length if source can
  // tell it.
  s.durationText = DurationText(source);
  return s;
}

CString DescribeMediaType(const AM_MEDIA_TYPE& type, IUnknown* source) {
  CString kind, codec, size, rate;
  if (type.majortype == MEDIATYPE_Video) {
    static const Labels labels = {L"MPEG1 Video", L"MPEG2 Video", L"Dirac Video", L"DVD Subpicture"};
    VideoFacts v = ReadVideo(type, labels);
    kind = v.dvdSubpicture ? L"Subtitle" : L"비디오 핀정보";
    codec = v.codec;
    if (v.hasSize) {
      size.Format(L"%dx%d", v.width, v.height);
      if (static_cast<long long>(v.height) * v.aspectX != static_cast<long long>(v.width) * v.aspectY) {
        CString plain = size;
        size.Format(L"%s, ", plain.GetString());
      }
    }
    // The fragments carry their own commas, here in front, because neighbouring ones may be
    // missing; the final Trim clears what is left over at the ends.
    if (v.fps) rate.Format(L", 프레임 레이트 : %0.2ffps ", v.fps);
    if (v.hasBitRate) {
      CString before = rate;
      rate.Format(L"%s, 비트 레이트 : %dKbps", before.GetString(), v.kbps);
    }
  } else if (type.majortype == MEDIATYPE_Audio) {
    kind = L"오디오 핀정보";
    AudioFacts a = ReadAudio(type);
    if (a.known) {
      codec = a.codec;
      size.Format(L", 샘플 레이트 : %dHz, ", a.rate);
      CString before = size;
      if (a.channels == 1) {
        size.Format(L"%s 모노, ", before.GetString());
      } else if (a.channels == 2) {
        size.Format(L"%s 스테레오, ", before.GetString());
      } else {
        size.Format(L"%s %d채널, ", before.GetString(), a.channels);
      }
      if (a.kbps) rate.Format(L"비트 레이트 : %dKbps", a.kbps);
    }
  } else if (type.majortype == MEDIATYPE_Text) {
    kind = L"Text";
  } else if (type.majortype == dsguid::MediaTypeSubtitle) {
    kind = L"Subtitle";
    codec = GetSubtitleFormatName(type.subtype);
  } else {
    kind = L"Unknown";
  }

  CString text;
  // The order of this list is the order in the text. Empty parts are skipped so that they add no
  // stray spaces.
  for (const CString& item : {codec, size, rate, DurationText(source)}) {
    if (!item.IsEmpty()) text += item + L" ";
  }
  // Strips spaces and commas from both ends. With no codec and no size, a video text would
  // otherwise begin with the comma of its frame rate.
  text.Trim(L" ,");
  // Without details the kind stands alone, with no colon after it.
  return text.IsEmpty() ? kind : kind + L": " + text;
}

CString GetGuidSymbolicName(REFGUID guid) {
  // GUID_NULL is not in the table, so without this test it would be reported as unknown.
  if (guid == GUID_NULL) return L"GUID_NULL";
  auto it = GuidSymbolicNames().find(guid);
  return it != GuidSymbolicNames().end() ? it->second : CString(L"Unknown GUID Name");
}

namespace {

// Appends each formatted text as one entry to the caller's list. It keeps only a reference, so the
// list has to outlive the writer.
class LineWriter {
 public:
  explicit LineWriter(CAtlList<CString>& lines) : m_lines(lines) {}
  template <typename... Args>
  void operator()(const wchar_t* format, const Args&... args) {
    CString line;
    // The arguments go on to a printf-style function, so callers pass plain numbers or GetString()
    // pointers, cast to match the format; a CString object must not be passed.
    line.Format(format, args...);
    m_lines.AddTail(line);
  }
  // Adds the text as it stands. The hex dump needs this, because a '%' among its characters would
  // be taken for a format directive by operator().
  void Text(const CString& text) { m_lines.AddTail(text); }
  void EndBlock() { m_lines.AddTail(CString()); }

 private:
  CAtlList<CString>& m_lines;
};

void DumpBitmapInfoHeader(LineWriter& out, const BITMAPINFOHEADER& bih) {
  out(L"BITMAPINFOHEADER:");
  out(L"biSize: %d", static_cast<int>(bih.biSize));
  out(L"biWidth: %d", static_cast<int>(bih.biWidth));
  out(L"biHeight: %d", static_cast<int>(bih.biHeight));
  out(L"biPlanes: %d", static_cast<int>(bih.biPlanes));
  out(L"biBitCount: %d", static_cast<int>(bih.biBitCount));
  if (bih.biCompression > 255) {
    // Five bytes, of which four are filled, so the text always ends in a zero. Unlike
    // GetVideoCodecName, this shows the code in its original case.
    char fourcc[5] = {};
    std::memcpy(fourcc, &bih.biCompression, 4);
    out(L"biCompression: %4.4hs", fourcc);
  } else {
    out(L"biCompression: %d", static_cast<int>(bih.biCompression));
  }
  out(L"biSizeImage: %d", static_cast<int>(bih.biSizeImage));
  out(L"biXPelsPerMeter: %d", static_cast<int>(bih.biXPelsPerMeter));
  out(L"biYPelsPerMeter: %d", static_cast<int>(bih.biYPelsPerMeter));
  out(L"biClrUsed: %d", static_cast<int>(bih.biClrUsed));
  out(L"biClrImportant: %d", static_cast<int>(bih.biClrImportant));
  out.EndBlock();
}

// Returns the size of the structure it knew, 0 when none.
ULONG DumpVideoFormat(LineWriter& out, const AM_MEDIA_TYPE& type) {
  const GUID& format = type.formattype;
  // These two formats begin with a VIDEOINFOHEADER2; the others handled here begin with a
  // VIDEOINFOHEADER.
  bool v2 = format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video;
  ULONG headerSize = v2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
  // A block too short for its header is not decoded at all, and the 0 leaves the hex dump without
  // a mark. pbFormat is not tested here: DumpMediaType calls this only when it is not null.
  if (type.cbFormat < headerSize) return 0;
  // The cast serves version 2 blocks as well, since only fields up to AvgTimePerFrame are read,
  // which lie at the same offsets in both.
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  out(L"VIDEOINFOHEADER:");
  out(L"rcSource: (%d,%d)-(%d,%d)", static_cast<int>(vih->rcSource.left), static_cast<int>(vih->rcSource.top),
      static_cast<int>(vih->rcSource.right), static_cast<int>(vih->rcSource.bottom));
  out(L"rcTarget: (%d,%d)-(%d,%d)", static_cast<int>(vih->rcTarget.left), static_cast<int>(vih->rcTarget.top),
      static_cast<int>(vih->rcTarget.right), static_cast<int>(vih->rcTarget.bottom));
  out(L"dwBitRate: %d", static_cast<int>(vih->dwBitRate));
  out(L"dwBitErrorRate: %d", static_cast<int>(vih->dwBitErrorRate));
  out(L"AvgTimePerFrame: %I64d", static_cast<long long>(vih->AvgTimePerFrame));
  out.EndBlock();

  // Begins with the common header and is raised below when a longer MPEG structure is recognised.
  ULONG known = headerSize;
  if (v2) {
    const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    out(L"VIDEOINFOHEADER2:");
    out(L"dwInterlaceFlags: 0x%08x", static_cast<unsigned>(vih2->dwInterlaceFlags));
    out(L"dwCopyProtectFlags: 0x%08x", static_cast<unsigned>(vih2->dwCopyProtectFlags));
    out(L"dwPictAspectRatioX: %d", static_cast<int>(vih2->dwPictAspectRatioX));
    out(L"dwPictAspectRatioY: %d", static_cast<int>(vih2->dwPictAspectRatioY));
    out(L"dwControlFlags: 0x%08x", static_cast<unsigned>(vih2->dwControlFlags));
    out(L"dwReserved2: 0x%08x", static_cast<unsigned>(vih2->dwReserved2));
    out.EndBlock();
  }
  // Measures up to the sequence header and not with sizeof, because that trailing array varies in
  // length and a block with an empty one must still be decoded.
  if (format == FORMAT_MPEGVideo && type.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
    const auto* mvi = reinterpret_cast<const MPEG1VIDEOINFO*>(type.pbFormat);
    out(L"MPEG1VIDEOINFO:");
    out(L"dwStartTimeCode: %d", static_cast<int>(mvi->dwStartTimeCode));
    out(L"cbSequenceHeader: %d", static_cast<int>(mvi->cbSequenceHeader));
    out.EndBlock();
    known = 103;  // the size the dialogs have always marked for this block
  } else if (format == FORMAT_MPEG2Video && type.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
    const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
    out(L"MPEG2VIDEOINFO:");
    out(L"dwStartTimeCode: %d", static_cast<int>(mvi->dwStartTimeCode));
    out(L"cbSequenceHeader: %d", static_cast<int>(mvi->cbSequenceHeader));
    out(L"dwProfile: 0x%08x", static_cast<unsigned>(mvi->dwProfile));
    out(L"dwLevel: 0x%08x", static_cast<unsigned>(mvi->dwLevel));
    out(L"dwFlags: 0x%08x", static_cast<unsigned>(mvi->dwFlags));
    out.EndBlock();
    // Puts the mark directly in front of the sequence header data, which is not decoded.
    known = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
  }
  BITMAPINFOHEADER bih;
  // The bitmap header is printed last for every video format; when it can't be extracted, bih
  // stays unset and must not be read.
  if (ExtractBitmapInfoHeader(&type, &bih)) DumpBitmapInfoHeader(out, bih);
  return known;
}

ULONG DumpWaveFormat(LineWriter& out, const AM_MEDIA_TYPE& type) {
  const auto* wfe = FormatBlock<WAVEFORMATEX>(type);
  if (!wfe) return 0;
  out(L"WAVEFORMATEX:");
  out(L"wFormatTag: 0x%04x", static_cast<unsigned>(wfe->wFormatTag));
  out(L"nChannels: %d", static_cast<int>(wfe->nChannels));
  out(L"nSamplesPerSec: %d", static_cast<int>(wfe->nSamplesPerSec));
  out(L"nAvgBytesPerSec: %d", static_cast<int>(wfe->nAvgBytesPerSec));
  out(L"nBlockAlign: %d", static_cast<int>(wfe->nBlockAlign));
  out(L"wBitsPerSample: %d", static_cast<int>(wfe->wBitsPerSample));
  out(L"cbSize: %d (extra bytes)", static_cast<int>(wfe->cbSize));
  out.EndBlock();

  ULONG known = sizeof(WAVEFORMATEX);
  // For PCM the cbSize field is ignored, and with a cbSize of 0 no extension follows, so the known
  // part ends after the 18 bytes of the basic structure.
  if (wfe->wFormatTag == 1 || wfe->cbSize == 0) return known;
  // cbSize is only a claim made inside the block, while cbFormat is its real length, so both must
  // fit: 18 + 22 = 40 bytes.
  if (wfe->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wfe->cbSize == 22 && type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
    const auto* wfex = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat);
    out(L"WAVEFORMATEXTENSIBLE:");
    // Samples is a union: it holds the valid bits when a sample size is given and the samples per
    // block when that size is 0.
    if (wfex->Format.wBitsPerSample) {
      out(L"wValidBitsPerSample: %d", static_cast<int>(wfex->Samples.wValidBitsPerSample));
    } else {
      out(L"wSamplesPerBlock: %d", static_cast<int>(wfex->Samples.wSamplesPerBlock));
    }
    out(L"dwChannelMask: 0x%08x", static_cast<unsigned>(wfex->dwChannelMask));
    out(L"SubFormat: %s", GuidToString(wfex->SubFormat).GetString());
    out.EndBlock();
    known = sizeof(WAVEFORMATEXTENSIBLE);
  } else if (wfe->wFormatTag == 0x2000 && wfe->cbSize == 5 && type.cbFormat >= sizeof(DolbyAc3WaveFormat)) {
    const auto* ac3 = reinterpret_cast<const DolbyAc3WaveFormat*>(type.pbFormat);
    out(L"DOLBYAC3WAVEFORMAT:");
    out(L"bBigEndian: %d", static_cast<int>(ac3->bBigEndian));
    out(L"bsid: %d", static_cast<int>(ac3->bsid));
    out(L"lfeon: %d", static_cast<int>(ac3->lfeon));
    out(L"copyrightb: %d", static_cast<int>(ac3->copyrightb));
    out(L"nAuxBitsCode: %d", static_cast<int>(ac3->nAuxBitsCode));
    out.EndBlock();
    known = sizeof(DolbyAc3WaveFormat);
  }
  return known;
}

// Returns the size of the block it decoded, or 0 for an unhandled format type or a block that is
// too short.
ULONG DumpOtherFormat(LineWriter& out, const AM_MEDIA_TYPE& type) {
  if (type.formattype == dsguid::FormatVorbis) {
    const auto* vf = FormatBlock<VorbisFormatBlock>(type);
    if (!vf) return 0;
    out(L"VORBISFORMAT:");
    out(L"nChannels: %d", static_cast<int>(vf->nChannels));
    out(L"nSamplesPerSec: %d", static_cast<int>(vf->nSamplesPerSec));
    out(L"nMinBitsPerSec: %d", static_cast<int>(vf->nMinBitsPerSec));
    out(L"nAvgBitsPerSec: %d", static_cast<int>(vf->nAvgBitsPerSec));
    out(L"nMaxBitsPerSec: %d", static_cast<int>(vf->nMaxBitsPerSec));
    out(L"fQuality: %.3f", static_cast<double>(vf->fQuality));
    out.EndBlock();
    return sizeof(VorbisFormatBlock);
  }
  if (type.formattype == dsguid::FormatVorbis2) {
    const auto* vf = FormatBlock<VorbisFormatBlock2>(type);
    if (!vf) return 0;
    out(L"VORBISFORMAT:");
    out(L"Channels: %d", static_cast<int>(vf->Channels));
    out(L"SamplesPerSec: %d", static_cast<int>(vf->SamplesPerSec));
    out(L"BitsPerSample: %d", static_cast<int>(vf->BitsPerSample));
    out(L"HeaderSize: {%d, %d, %d}", static_cast<int>(vf->HeaderSize[0]), static_cast<int>(vf->HeaderSize[1]),
        static_cast<int>(vf->HeaderSize[2]));
    out.EndBlock();
    return sizeof(VorbisFormatBlock2);
  }
  if (type.formattype == dsguid::FormatSubtitleInfo) {
    const auto* si = FormatBlock<SubtitleInfoBlock>(type);
    if (!si) return 0;
    // Takes three characters and adds the zero itself, so the printed code ends even if the field
    // has no terminator.
    char lang[4] = {si->IsoLang[0], si->IsoLang[1], si->IsoLang[2], 0};
    WCHAR name[256];
    std::memcpy(name, si->TrackName, sizeof(name));
    // The name field may be filled to its end without a terminator. Ending the local copy here
    // stops %s within the array, at 255 characters at most.
    name[255] = 0;
    out(L"SUBTITLEINFO:");
    out(L"dwOffset: %d", static_cast<int>(si->dwOffset));
    out(L"IsoLang: %hs", lang);
    out(L"TrackName: %s", name);
    out.EndBlock();
    return sizeof(SubtitleInfoBlock);
  }
  return 0;
}

// Writes 16 bytes a row as offset, hex values and characters. knownSize is the offset of the first
// byte that no structure above explained; 0 turns the mark off. pbFormat must not be null.
void DumpFormatBytes(LineWriter& out, const AM_MEDIA_TYPE& type, ULONG knownSize) {
  out(L"pbFormat:");
  for (ULONG row = 0; row < type.cbFormat; row += 16) {
    CString line;
    line.Format(L"%04x:", static_cast<unsigned>(row));
    CString chars;
    // Always runs over 16 cells, even past the end of the block, so the characters of a short last
    // row line up with those above.
    for (ULONG i = row; i < row + 16; ++i) {
      if (i < type.cbFormat) {
        BYTE b = type.pbFormat[i];
        // With 18 known bytes out of 40 the '|' replaces the space before the third value of row
        // 0010. If the known size reaches cbFormat, i never equals it and no mark appears.
        line.AppendFormat(L"%c%02x", (knownSize && i == knownSize) ? L'|' : L' ', static_cast<unsigned>(b));
        // Control characters would break the line, so they become dots; other bytes turn into the
        // character with the same code, up to U+00FF.
        chars += b < 0x20 ? L'.' : static_cast<WCHAR>(b);
      } else {
        // Three spaces are as wide as one separator and two hex digits.
        line += L"   ";
      }
    }
    out.Text(line + L" " + chars);
  }
  out.EndBlock();
}

}  // namespace

void DumpMediaType(const AM_MEDIA_TYPE& type, CAtlList<CString>& lines) {
  lines.RemoveAll();
  LineWriter out(lines);
  // A null source leaves the duration out of the description. This entry also carries a line break
  // of its own, unlike the ones that follow.
  out.Text(DescribeMediaType(type, nullptr) + L"\n");

  out(L"AM_MEDIA_TYPE: ");
  out(L"majortype: %s %s", GetGuidSymbolicName(type.majortype).GetString(), GuidToString(type.majortype).GetString());
  out(L"subtype: %s %s", GetGuidSymbolicName(type.subtype).GetString(), GuidToString(type.subtype).GetString());
  out(L"formattype: %s %s", GetGuidSymbolicName(type.formattype).GetString(),
      GuidToString(type.formattype).GetString());
  out(L"bFixedSizeSamples: %d", static_cast<int>(type.bFixedSizeSamples));
  out(L"bTemporalCompression: %d", static_cast<int>(type.bTemporalCompression));
  out(L"lSampleSize: %d", static_cast<int>(type.lSampleSize));
  out(L"cbFormat: %d", static_cast<int>(type.cbFormat));
  out.EndBlock();

  // Stays 0 without a format block or when no structure is recognised.
  ULONG known = 0;
  if (type.pbFormat) {
    // FormatDiracVideo is not in this list although IsVideoFormat accepts it, so such a block goes
    // to DumpOtherFormat, which returns 0, and appears as unmarked bytes.
    if (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_VideoInfo2 ||
        type.formattype == FORMAT_MPEGVideo || type.formattype == FORMAT_MPEG2Video) {
      known = DumpVideoFormat(out, type);
    } else if (type.formattype == FORMAT_WaveFormatEx) {
      known = DumpWaveFormat(out, type);
    } else {
      known = DumpOtherFormat(out, type);
    }
  }
  // Runs for unrecognised formats too, so their raw content is still visible.
  if (type.cbFormat && type.pbFormat) DumpFormatBytes(out, type, known);
}
