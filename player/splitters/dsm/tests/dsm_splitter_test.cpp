// The DSM splitter on files written here (no tool writes DSM): stored media
// types, stream names from NAME and LANG, properties, chapters, resources and
// fonts taken once though both scans meet them, sample times from the first
// timed sample, the key-frame list within the caller's room, seeking by the
// index and by the file search, refusals, hostile lengths, and the truncation
// sweep and mutation loop.
#include <gtest/gtest.h>

#include <splitters/dsm/dsm_splitter.h>

#include "dsm_writer.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <splitters/testing/damaged_files.h>
#include <splitters/testing/memory_watch.h>

#include <mmreg.h>

namespace {

using namespace splitters::testing;
using namespace dsmtest;

constexpr REFERENCE_TIME kVideoStep = 400000, kAudioStep = 200000;

Bytes VideoFormat() {
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = kVideoStep;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 64;
  vih.bmiHeader.biHeight = 48;
  vih.bmiHeader.biCompression = MAKEFOURCC('X', 'V', 'I', 'D');
  const BYTE* b = reinterpret_cast<const BYTE*>(&vih);
  return Bytes(b, b + sizeof vih);
}

Bytes AudioFormat() {
  WAVEFORMATEX wfe = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  const BYTE* b = reinterpret_cast<const BYTE*>(&wfe);
  return Bytes(b, b + sizeof wfe);
}

struct Layout {
  int64_t firstTime = 1000000;  // of the first timed sample
  bool untimedFirst = false;    // a sample without a time before it
  int videoSamples = 12;
  bool index = true;
  size_t padding = 0;           // bytes of an unknown packet after each video sample
};

struct Written {
  Bytes file;
  std::vector<std::pair<int64_t, int64_t>> syncPoints;  // (time, position) of each video key frame
};

// Headers, chapters and a font, then video (stream 0, a key frame every third) and audio
// (stream 1) samples, then the index at the end, where the tail scan finds it.
Written Write(const Layout& l) {
  Written w;
  Bytes& f = w.file;
  Append(f, FileInfo({{"TITL", "제목 title"}, {"AUTH", "someone"}}));
  Append(f, StreamInfo(0, {{"NAME", "Commentary"}, {"LANG", "eng"}}));
  Append(f, StreamInfo(1, {{"LANG", "xyz"}}));
  Append(f, MediaType(0, MEDIATYPE_Video, dsguid::FourccSubtype(MAKEFOURCC('X', 'V', 'I', 'D')), FORMAT_VideoInfo,
                      VideoFormat()));
  Append(f, MediaType(1, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, AudioFormat()));
  Append(f, Chapters({{0, "처음"}, {2000000, "second"}}));
  Append(f, Resource("font.ttf", "application/x-truetype-font", Bytes(100, 0x5A)));
  Append(f, Resource("packed.bin", "application/octet-stream", Bytes(10, 1), 1));
  if (l.untimedFirst) Append(f, Sample(0, true, false, 0, 0, Bytes(10, 0xEE)));
  for (int i = 0; i < l.videoSamples; ++i) {
    const int64_t t = l.firstTime + i * kVideoStep;
    if (i % 3 == 0) w.syncPoints.push_back({t, int64_t(f.size())});
    Append(f, Sample(0, i % 3 == 0, true, t, kVideoStep, Bytes(200 + i, BYTE(i))));
    Append(f, Sample(1, true, true, t, kAudioStep, Bytes(50, BYTE(0x80 + i))));
    Append(f, Sample(1, true, true, t + kAudioStep, kAudioStep, Bytes(50, BYTE(0xC0 + i))));
    if (l.padding) Append(f, dsmtest::Packet(20, Bytes(l.padding, 0)));
  }
  if (l.index) Append(f, SyncPoints(w.syncPoints));
  return w;
}

class CountingDsm : public CDSMSplitterFilter {
 public:
  CountingDsm(LPUNKNOWN outer, HRESULT* phr) : CDSMSplitterFilter(outer, phr) {}
  int fontsInstalled = 0;

 protected:
  bool InstallFont(const CAtlArray<BYTE>& data) override {
    ++fontsInstalled;
    return CDSMSplitterFilter::InstallFont(data);
  }
};

CComPtr<MemoryOpened<CountingDsm>> Opened(const Bytes& file, HRESULT* open) {
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CountingDsm>> splitter = new MemoryOpened<CountingDsm>(&hr);
  *open = splitter->Open(file);
  return splitter;
}

std::wstring PinName(CBaseSplitterOutputPin* pin) {
  PIN_INFO info = {};
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

std::wstring Bstr(BSTR b) {
  std::wstring s = b ? b : L"";
  SysFreeString(b);
  return s;
}

TEST(DsmOpen, StreamsNamesPropertiesChaptersAndResourcesEachOnce) {
  HRESULT open;
  CComPtr<MemoryOpened<CountingDsm>> dsm = Opened(Write({}).file, &open);
  ASSERT_EQ(S_OK, open);
  ASSERT_EQ(2u, dsm->OutputPinCount());
  EXPECT_EQ(L"Commentary (English)", PinName(dsm->OutputPin(0)));
  // A code missing from the language table names the pin itself.
  EXPECT_EQ(L"xyz", PinName(dsm->OutputPin(1)));
  const CMediaType& video = dsm->OutputPin(0)->OfferedTypes()[0];
  EXPECT_EQ(FORMAT_VideoInfo, video.formattype);
  EXPECT_EQ(sizeof(VIDEOINFOHEADER), video.FormatLength());
  EXPECT_EQ(64, reinterpret_cast<const VIDEOINFOHEADER*>(video.Format())->bmiHeader.biWidth);
  EXPECT_TRUE(video.bFixedSizeSamples);
  EXPECT_EQ(1u, video.lSampleSize);
  BSTR value = nullptr;
  ASSERT_EQ(S_OK, dsm->OutputPin(0)->GetProperty(L"LANG", &value));
  EXPECT_EQ(L"eng", Bstr(value));
  ASSERT_EQ(S_OK, dsm->GetProperty(L"TITL", &value));
  EXPECT_EQ(L"제목 title", Bstr(value));

  // A short file is read whole by both scans: still two chapters, one resource (the compressed
  // one is passed over) and one font installed.
  ASSERT_EQ(2u, dsm->GetChapterCount());
  REFERENCE_TIME start = -1;
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, dsm->GetChapter(1, &start, &name));
  EXPECT_EQ(2000000, start);
  EXPECT_EQ(L"second", Bstr(name));
  EXPECT_EQ(1u, dsm->GetResourceCount());
  EXPECT_EQ(1, dsm->fontsInstalled);

  // From the first timed sample to the last stop: 12 frames.
  LONGLONG duration = 0;
  dsm->GetDuration(&duration);
  EXPECT_EQ(12 * kVideoStep, duration);
}

TEST(DsmOpen, KeyFramesAreTheIndexWrittenOnlyIntoTheCallersRoom) {
  HRESULT open;
  CComPtr<MemoryOpened<CountingDsm>> dsm = Opened(Write({}).file, &open);
  ASSERT_EQ(S_OK, open);
  UINT count = 0;
  ASSERT_EQ(S_OK, dsm->CountKeyFrames(&count));
  ASSERT_EQ(4u, count);
  REFERENCE_TIME times[4] = {-1, -1, -1, -1};
  UINT room = 2;
  ASSERT_EQ(S_OK, dsm->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times, &room));
  EXPECT_EQ(2u, room);
  EXPECT_EQ(1000000, times[0]);
  EXPECT_EQ(1000000 + 3 * kVideoStep, times[1]);
  EXPECT_EQ(-1, times[2]);  // past the room: untouched
  room = 4;
  EXPECT_EQ(E_INVALIDARG, dsm->GetKeyFrameTimes(&TIME_FORMAT_FRAME, times, &room));
  EXPECT_EQ(E_POINTER, dsm->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, nullptr, &room));
  EXPECT_EQ(E_POINTER, dsm->CountKeyFrames(nullptr));

  // An index whose entries do not fill its payload exactly is dropped.
  Written w = Write({});
  const Bytes index = SyncPoints(w.syncPoints);
  Bytes broken(w.file.begin(), w.file.end() - index.size());
  Bytes entries(index.begin() + 6, index.end());
  entries.push_back(0x70);  // one more entry with seven time bytes, and none there
  Append(broken, dsmtest::Packet(5, entries));
  dsm = Opened(broken, &open);
  ASSERT_EQ(S_OK, open);
  ASSERT_EQ(S_OK, dsm->CountKeyFrames(&count));
  EXPECT_EQ(0u, count);

  HRESULT hr = S_OK;
  CComPtr<CDSMSplitterFilter> unopened = new CDSMSplitterFilter(nullptr, &hr);
  EXPECT_EQ(E_UNEXPECTED, unopened->CountKeyFrames(&count));
}

struct Played {
  std::vector<RecordedSample> video, audio;
};

Played Play(const Bytes& file, REFERENCE_TIME seek = -1) {
  Played p;
  SplitterGraph graph;
  HRESULT open;
  CComPtr<MemoryOpened<CountingDsm>> dsm = Opened(file, &open);
  if (FAILED(open) || FAILED(graph.Add(dsm)) || FAILED(graph.ConnectSinks()) || !graph.RunToEnd()) return p;
  if (seek >= 0 && !graph.SeekToEnd(seek)) return p;
  p.video = graph.Sink(0)->Samples();
  p.audio = graph.Sink(1)->Samples();
  return p;
}

TEST(DsmPlay, TimesRunFromTheFirstTimedSample) {
  struct Case {
    Layout layout;
    REFERENCE_TIME firstVideoStart;
  } cases[] = {
      {{}, 0},
      // A first time of 0 is written with no time bytes and the sign clear: it starts at 0.
      {{0}, 0},
      // An untimed sample first: the later timed one sets the first time, the untimed one has none
      // (without an index, which would start the play at its first entry).
      {{1000000, true, 12, false}, kInvalidTime},
      // A negative first time is not subtracted: the times stay as written (and the index, which
      // would start the play at its entry for time 0, is left out).
      {{-2000000, false, 12, false}, -2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.firstTime);
    Played p = Play(Write(c.layout).file);
    ASSERT_EQ(size_t(12 + c.layout.untimedFirst), p.video.size());
    EXPECT_EQ(c.firstVideoStart == kInvalidTime, !p.video[0].timed);
    const RecordedSample& firstTimed = p.video[c.layout.untimedFirst ? 1 : 0];
    EXPECT_EQ(c.firstVideoStart == kInvalidTime ? 0 : c.firstVideoStart, firstTimed.start);
    EXPECT_EQ(firstTimed.start + kVideoStep, firstTimed.stop);
    EXPECT_TRUE(firstTimed.sync);
    EXPECT_EQ(24u, p.audio.size());
  }
}

TEST(DsmPlay, SeeksStartAtAKeyFrameByTheIndexAndByTheSearch) {
  // Target: just after the eighth frame's start; the key frame before it is the seventh (frame 6).
  const REFERENCE_TIME target = 7 * kVideoStep + 1000;
  Layout layout;
  layout.padding = 20000;  // frames 20 KB apart, so that the search looks back through windows
  const Written w = Write(layout);
  Bytes oneEntry(w.file.begin(), w.file.end() - Bytes(SyncPoints(w.syncPoints)).size());
  Append(oneEntry, SyncPoints({w.syncPoints[0]}));
  layout.index = false;
  Layout large = layout;
  large.padding = 250000;  // 3 MB: the search halves the file before it walks the packets
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {{"index", w.file},
               {"no index", Write(layout).file},
               {"one index entry", oneEntry},
               {"no index in 3 MB", Write(large).file}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Played p = Play(c.file, target);
    ASSERT_FALSE(p.video.empty());
    size_t firstKey = 0;
    while (firstKey < p.video.size() && !p.video[firstKey].sync) ++firstKey;
    ASSERT_LT(firstKey, p.video.size());
    EXPECT_EQ(6 * kVideoStep - target, p.video[firstKey].start);
    // The search starts at the earliest key point of each stream in the window before the target.
    EXPECT_GE(p.video[0].start, 4 * kVideoStep - target);
    EXPECT_EQ(kVideoStep * 11 - target, p.video.back().start);
  }
}

TEST(DsmOpen, RefusesWhatIsNoDsmFileWithStreams) {
  diag::ScopedCapture capture;
  HRESULT open;
  const Bytes good = Write({}).file;
  struct Case {
    Bytes file;
    const wchar_t* reason;
  } cases[] = {
      {Bytes(good.begin() + 1, good.end()), L"no file information"},
      {[&] { Bytes f = FileInfo({}, 2); Append(f, Bytes(good.begin(), good.end())); return f; }(), L"version 2"},
      {[] { Bytes f = FileInfo({}); Append(f, StreamInfo(0, {})); return f; }(), L"no sample packet"},
      {[] { Bytes f = FileInfo({}); Append(f, Sample(0, true, true, 0, 1, {1})); return f; }(), L"no stored media"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.reason)));
    Opened(c.file, &open);
    EXPECT_EQ(E_FAIL, open);
    EXPECT_TRUE(capture.Has(L"dsm", c.reason));
  }
}

TEST(DsmOpen, LengthsPastTheFileOrTheBoundAreNoPackets) {
  diag::ScopedCapture capture;
  Written w = Write({});
  // A sample claiming 4 GB inside the file, and a last packet whose length passes the end.
  Bytes file = w.file;
  Bytes huge = {'D', 'S', 'M', 'S', BYTE(4 << 3 | 4), 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0x80};
  file.insert(file.begin() + w.syncPoints[1].second, huge.begin(), huge.end());
  MemoryWatch watch;
  Played p = Play(file);
  EXPECT_EQ(12u, p.video.size());
  EXPECT_LT(watch.PeakGrowthMb(), 32u);
}

TEST(DsmOpen, AnIndexAndChaptersOfEmptyEntriesAreBoundedByTheFile) {
  diag::ScopedCapture capture;
  Layout layout;
  layout.index = false;
  Bytes file = Write(layout).file;
  // A million index entries of one byte each, then half a million chapters of two: one entry a byte.
  Append(file, dsmtest::Packet(5, Bytes(1000000, 0)));
  Append(file, dsmtest::Packet(3, Bytes(1000000, 0)));
  HRESULT open;
  CComPtr<MemoryOpened<CountingDsm>> dsm = Opened(file, &open);
  ASSERT_EQ(S_OK, open);
  UINT keyFrames = 0;
  ASSERT_EQ(S_OK, dsm->CountKeyFrames(&keyFrames));
  EXPECT_EQ(0u, keyFrames);
  EXPECT_TRUE(capture.Has(L"dsm", L"more entries than it holds packets"));
  EXPECT_EQ(10000u, dsm->GetChapterCount());
  EXPECT_TRUE(capture.Has(L"dsm", L"chapters after the first"));
}

TEST(DsmFile, EveryCutEndsEveryStreamOrFailsTheOpen) {
  Layout layout;
  layout.padding = 6000;  // a file of two 64 KB blocks
  EXPECT_TRUE(EveryTruncationEnds(Write(layout).file, OpenerFor<CDSMSplitterFilter>(), 150, 300));
}

TEST(DsmFile, EveryMutationEndsEveryStreamOrFailsTheOpen) {
  EXPECT_TRUE(EveryMutationEnds(Write({}).file, OpenerFor<CDSMSplitterFilter>(), 200));
  // Copies that never open test nothing: the loop says so rather than pass.
  EXPECT_FALSE(EveryMutationEnds(Bytes(100, 0), OpenerFor<CDSMSplitterFilter>(), 10));
}

}  // namespace
