#include <gtest/gtest.h>

#include "test_printers.h"

#include <vector>

#include <dsutil/media_guids.h>
#include <dsutil/media_type_names.h>

namespace {

// REFERENCE_TIME counts units of 100 nanoseconds, so ten million of them make one second.
constexpr REFERENCE_TIME kSecond = 10000000;

TEST(CodecNames, NamesVideoAudioAndSubtitleFormats) {
  // The lower-case code comes back in capitals; a value too small to be four letters, such as 3
  // below, comes back as a decimal number.
  EXPECT_EQ(GetVideoCodecName(GUID_NULL, MAKEFOURCC('x', 'v', 'i', 'd')), L"XVID");
  EXPECT_EQ(GetVideoCodecName(GUID_NULL, 3), L"3");
  EXPECT_EQ(GetVideoCodecName(GUID_NULL, MAKEFOURCC('h', '2', '6', '4')), L"MPEG4 Video (H264)");
  EXPECT_EQ(GetVideoCodecName(GUID_NULL, MAKEFOURCC('W', 'M', 'V', '3')), L"Windows Media Video 9");
  // The subtype decides here, although a different FOURCC is given as well.
  EXPECT_EQ(GetVideoCodecName(dsguid::SubtypeDiracVideo, MAKEFOURCC('v', 'c', 'r', 'd')), L"Dirac Video");
  EXPECT_TRUE(GetVideoCodecName(GUID_NULL, 0).IsEmpty());

  EXPECT_EQ(GetAudioCodecName(GUID_NULL, 0x0011), L"IMA ADPCM");
  // An unknown audio tag is shown as four hex digits, unlike the decimal fallback for video.
  EXPECT_EQ(GetAudioCodecName(GUID_NULL, 0x1234), L"0x1234");
  // Tag 1 means PCM, so a compressed subtype beside it is named in brackets. With tag 0 the
  // subtype alone gives the name, as for Vorbis below.
  EXPECT_EQ(GetAudioCodecName(MEDIASUBTYPE_DTS, 1), L"PCM (DTS)");
  EXPECT_EQ(GetAudioCodecName(MEDIASUBTYPE_DOLBY_AC3, 1), L"PCM (AC3)");
  EXPECT_EQ(GetAudioCodecName(dsguid::SubtypeVorbis, 0), L"Vorbis");
  EXPECT_EQ(GetAudioCodecName(MEDIASUBTYPE_DOLBY_AC3, 0), L"Dolby AC3");

  EXPECT_EQ(GetSubtitleFormatName(dsguid::SubtypeAss), L"Advanced SubStation Alpha");
  EXPECT_TRUE(GetSubtitleFormatName(MEDIASUBTYPE_YUY2).IsEmpty());
}

// The codec is fixed to WMV3 in both header and subtype; callers vary only size, aspect ratio and
// rates. Passing 0 for frameTime or bitRate stands for an unknown rate.
CMediaType VideoType(int w, int h, int ax, int ay, REFERENCE_TIME frameTime, DWORD bitRate) {
  VIDEOINFOHEADER2 vih = {};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  vih.bmiHeader.biCompression = MAKEFOURCC('W', 'M', 'V', '3');
  vih.dwPictAspectRatioX = ax;
  vih.dwPictAspectRatioY = ay;
  vih.AvgTimePerFrame = frameTime;
  vih.dwBitRate = bitRate;
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = dsguid::FourccSubtype(MAKEFOURCC('W', 'M', 'V', '3'));
  mt.formattype = FORMAT_VideoInfo2;
  // SetFormat copies the block, so the local header may go out of scope on return.
  mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  return mt;
}

CMediaType AudioType(WORD tag, WORD channels, DWORD rate, DWORD bytesPerSecond) {
  WAVEFORMATEX wfe = {};
  wfe.wFormatTag = tag;
  wfe.nChannels = channels;
  wfe.nSamplesPerSec = rate;
  wfe.nAvgBytesPerSec = bytesPerSecond;
  // Two bytes per 16-bit sample: stereo gives a block of 4 bytes. The zeroed cbSize says that no
  // extra bytes follow.
  wfe.nBlockAlign = static_cast<WORD>(channels * 2);
  wfe.wBitsPerSample = 16;
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = dsguid::FourccSubtype(tag);
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe));
  return mt;
}

// Answers IMediaSeeking with one fixed duration; nothing else is called.
class FixedDuration : public IMediaSeeking {
 public:
  explicit FixedDuration(REFERENCE_TIME duration) : m_duration(duration) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMediaSeeking) {
      *ppv = static_cast<IMediaSeeking*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the test's stack, so the counts are constants and Release deletes nothing.
  // It must outlive every pointer QueryInterface hands out.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetDuration(LONGLONG* duration) override {
    *duration = m_duration;
    return S_OK;
  }
  STDMETHODIMP GetCapabilities(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

 private:
  REFERENCE_TIME m_duration;
};

TEST(MediaTypeSummary, SummarisesVideo) {
  // 10000000 / 333667 gives 29.97 frames per second, and 2000000 bits give 2000Kbps. The ratio is
  // printed because 16:9 differs from 720:480, which is 3:2.
  MediaTypeSummary wide = FillMediaTypeSummary(VideoType(720, 480, 16, 9, 333667, 2000000), nullptr);
  EXPECT_EQ(wide.streamKind, L"비디오");
  EXPECT_EQ(wide.codecName, L"Windows Media Video 9");
  EXPECT_EQ(wide.formatText, L"720x480 (16:9)");
  EXPECT_EQ(wide.rateText, L"29.97fps 2000Kbps");
  EXPECT_TRUE(wide.containerKind.IsEmpty());

  // Here 3:2 matches the frame size, so no ratio is added, and two zero rates leave the rate text
  // empty.
  MediaTypeSummary square = FillMediaTypeSummary(VideoType(720, 480, 3, 2, 0, 0), nullptr);
  EXPECT_EQ(square.formatText, L"720x480");
  EXPECT_TRUE(square.rateText.IsEmpty());

  CMediaType pack = VideoType(720, 480, 3, 2, 0, 0);
  // The pack major type fills containerKind, while the DVD subpicture subtype yields the "unknown
  // type" stream label.
  pack.majortype = MEDIATYPE_DVD_ENCRYPTED_PACK;
  pack.subtype = MEDIASUBTYPE_DVD_SUBPICTURE;
  MediaTypeSummary sub = FillMediaTypeSummary(pack, nullptr);
  EXPECT_EQ(sub.containerKind, L"Encrypted MPEG2 Pack");
  EXPECT_EQ(sub.streamKind, L"알수 없는 타입");
}

TEST(MediaTypeSummary, SummarisesAudioAndOtherKinds) {
  MediaTypeSummary pcm = FillMediaTypeSummary(AudioType(1, 2, 44100, 176400), nullptr);
  EXPECT_EQ(pcm.streamKind, L"오디오");
  EXPECT_EQ(pcm.codecName, L"PCM");
  EXPECT_EQ(pcm.formatText, L"44100Hz 스테레오");
  // 176400 bytes * 8 / 1000 is 1411.2, cut to 1411.
  EXPECT_EQ(pcm.audioBitRateKbps, 1411);
  EXPECT_EQ(pcm.audioSampleRate, 44100);
  EXPECT_EQ(pcm.rateText, L"1411Kbps");
  EXPECT_EQ(FillMediaTypeSummary(AudioType(0x2000, 6, 48000, 48000), nullptr).formatText, L"48000Hz 6 채널");

  CMediaType text;
  text.majortype = MEDIATYPE_Text;
  EXPECT_EQ(FillMediaTypeSummary(text, nullptr).streamKind, L"텍스트");
  CMediaType subtitle;
  subtitle.majortype = dsguid::MediaTypeSubtitle;
  subtitle.subtype = dsguid::SubtypeSsa;
  MediaTypeSummary s = FillMediaTypeSummary(subtitle, nullptr);
  EXPECT_EQ(s.streamKind, L"자막");
  EXPECT_EQ(s.codecName, L"SubStation Alpha");
}

TEST(MediaTypeSummary, FormatsDurations) {
  struct Case {
    REFERENCE_TIME duration;
    const wchar_t* text;
  };
  // 59.9 seconds are cut to 59s, not rounded up to a minute. Below one second the text is empty;
  // minutes get two digits, hours do not.
  const Case cases[] = {
      {599 * kSecond / 10, L"59s"}, {3600 * kSecond, L"1:00:00"}, {kSecond / 2, L""}, {125 * kSecond, L"02:05"}};
  for (const Case& c : cases) {
    FixedDuration source(c.duration);
    // The streamed duration tells which case failed, as the loop shares one check.
    EXPECT_EQ(FillMediaTypeSummary(AudioType(1, 1, 8000, 16000), &source).durationText, c.text) << c.duration;
  }
}

TEST(DescribeMediaType, JoinsCodecSizeRateAndDurationOnOneLine) {
  EXPECT_EQ(DescribeMediaType(AudioType(1, 2, 44100, 176400), nullptr),
            L"오디오 핀정보: PCM , 샘플 레이트 : 44100Hz,  스테레오,  비트 레이트 : 1411Kbps");
  // 10000000 / 400000 gives 25.00. The 4:3 ratio fits 640x480 and the bit rate is 0, so neither is
  // printed.
  EXPECT_EQ(DescribeMediaType(VideoType(640, 480, 4, 3, 400000, 0), nullptr),
            L"비디오 핀정보: Windows Media Video 9 640x480 , 프레임 레이트 : 25.00fps");
  CMediaType unknown;
  EXPECT_EQ(DescribeMediaType(unknown, nullptr), L"Unknown");
}

std::vector<CString> Lines(const CAtlList<CString>& list) {
  std::vector<CString> lines;
  // GetNext returns the current element and moves pos on; pos becomes null after the last one, and
  // is null at once for an empty list.
  for (POSITION pos = list.GetHeadPosition(); pos;) lines.push_back(list.GetNext(pos));
  return lines;
}

// Matches whole lines by their text, so spacing and letter case count.
bool Contains(const std::vector<CString>& lines, const wchar_t* line) {
  for (const CString& l : lines) {
    if (l == line) return true;
  }
  return false;
}

TEST(DumpMediaType, DumpsHeadersAndFormatBytes) {
  CAtlList<CString> list;
  // The dump must clear the list it is given; this entry has to be gone afterwards.
  list.AddTail(L"stale");
  DumpMediaType(AudioType(1, 2, 44100, 176400), list);
  std::vector<CString> lines = Lines(list);
  // Stops the test before lines[0] would read from an empty vector.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], L"오디오 핀정보: PCM , 샘플 레이트 : 44100Hz,  스테레오,  비트 레이트 : 1411Kbps\n");
  EXPECT_TRUE(Contains(lines, L"majortype: MEDIATYPE_Audio {73647561-0000-0010-8000-00AA00389B71}"));
  EXPECT_TRUE(Contains(lines, L"formattype: FORMAT_WaveFormatEx {05589F81-C356-11CE-BF01-00AA0055595A}"));
  EXPECT_TRUE(Contains(lines, L"nSamplesPerSec: 44100"));
  EXPECT_TRUE(Contains(lines, L"cbSize: 0 (extra bytes)"));
  EXPECT_FALSE(Contains(lines, L"stale"));
  EXPECT_TRUE(Contains(lines, L"pbFormat:"));
  // Fields are little-endian: 44 ac 00 00 is 0xAC44, or 44100, and 10 b1 02 00 is 176400. Zero and
  // control bytes show as dots in the text column.
  EXPECT_TRUE(Contains(lines, L"0000: 01 00 02 00 44 ac 00 00 10 b1 02 00 04 00 10 00 ....D\u00ac...\u00b1......"));
  // WAVEFORMATEX has 18 bytes, so two are left for this row; the 14 absent ones are padded with
  // three spaces each to keep the text column aligned.
  EXPECT_TRUE(Contains(lines, L"0010: 00 00" + CString(L' ', 14 * 3) + L" .."));

  // Bytes behind the known structure are marked where it ends.
  CMediaType extra = AudioType(0x55, 2, 44100, 16000);
  // Growing the block keeps the first 18 bytes but may move it, so pbFormat is read again only
  // after this call.
  reinterpret_cast<WAVEFORMATEX*>(extra.ReallocFormatBuffer(20))->cbSize = 2;
  extra.pbFormat[18] = 0xAA;
  extra.pbFormat[19] = 0x41;
  DumpMediaType(extra, list);
  // The bar replaces the space after byte 17, the last of the structure; the two extra bytes
  // follow it.
  EXPECT_TRUE(Contains(Lines(list), L"0010: 02 00|aa 41" + CString(L' ', 12 * 3) + L" ..\u00aaA"));

  DumpMediaType(VideoType(720, 480, 16, 9, 0, 0), list);
  lines = Lines(list);
  EXPECT_TRUE(Contains(lines, L"VIDEOINFOHEADER2:"));
  EXPECT_TRUE(Contains(lines, L"dwPictAspectRatioX: 16"));
  EXPECT_TRUE(Contains(lines, L"biCompression: WMV3"));
  // The letters W, M, V, 3 are 57 4D 56 33 in hex and form the first GUID field in reverse order.
  // The dump has no name for this GUID, though biCompression is shown as letters.
  EXPECT_TRUE(Contains(lines, L"subtype: Unknown GUID Name {33564D57-0000-0010-8000-00AA00389B71}"));
}

}  // namespace
