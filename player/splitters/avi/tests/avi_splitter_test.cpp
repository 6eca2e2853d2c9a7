/*
 * Plays small AVI files through the source and the splitter filter and checks the samples, times,
 * seeks and media types that come out. In the graph tests SmallAvi() describes a file, Write()
 * puts it on disk, OpenSource() or OpenSplitter() loads it, and ConnectSinks() and RunToEnd()
 * leave the recorded samples to compare. The calls need that order, since the output pins come
 * from the loaded file. Files without an index get their chunk tables from a scan on another
 * thread, so tests read a growing table under AviChunkTableLock() and stop the scan before looking
 * at its entries.
 */
#include <gtest/gtest.h>

#include "avi_media_types.h"
#include <splitters/avi/avi_splitter.h>
#include "riff_writer.h"

#include <splitters/testing/damaged_files.h>

namespace {

using splitters::testing::RecordedSample;
using splitters::testing::RecordingSink;

std::vector<BYTE> Payload(size_t size, BYTE fill) {
  return std::vector<BYTE>(size, fill);
}

// INFO texts are in the system's code page (949 under the test environment).
std::string Acp(const wchar_t* text) {
  // Given -1, the call counts the terminating zero too. The second call therefore writes it into
  // the string, and the resize at the end takes it off again.
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &s[0], n, nullptr, nullptr);
  s.resize(n - 1);
  return s;
}

// Video at 25 fps (chunks 0 and 2 key frames) interleaved with PCM audio at 8000 bytes/s.
TestAvi SmallAvi(TestIndex index, int frames = 6) {
  TestAvi avi;
  avi.index = index;
  TestStream video;
  video.handler = "XVID";
  video.format = BitmapFormat(16, 16, "XVID", 12);
  TestStream audio;
  audio.type = "auds";
  audio.handler = std::string("\0\0\0\0", 4);
  audio.rate = 8000;
  audio.format = WaveFormat(1, 1, 8000, 1, 8);
  avi.streams = {video, audio};
  // Frame i is 20 + i bytes long, and with six frames 0 and 3 are the key frames. The length and
  // the fill byte identify a sample when it arrives.
  for (int i = 0; i < frames; ++i) {
    std::vector<BYTE> frame = Payload(20 + i, BYTE(i));
    // 00 00 01 B6 starts an MPEG-4 picture, and the top two bits of the next byte give its kind:
    // 0x40 is 01, a predicted one. The data thus agrees with the index flag, and a scan must find
    // the same key frames as an index.
    if (i % 3 != 0) frame[0] = 0, frame[1] = 0, frame[2] = 1, frame[3] = 0xB6, frame[4] = 0x40;  // a P-VOP
    avi.chunks.push_back({0, frame, i % 3 == 0});
    // 320 bytes at 8000 a second last as long as one video frame, so chunk i of both streams
    // starts at the same time.
    avi.chunks.push_back({1, Payload(320, BYTE(0x80 + i))});  // 40 ms of audio
  }
  avi.info = {{"INAM", Acp(L"제목")}, {"IART", "Artist"}};
  return avi;
}

// The source loaded by name, or the splitter behind Wine's File Source (Async), in the kit's graph.
class AviGraph : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& p : paths) DeleteFileW(p.c_str());
  }
  std::wstring Write(const TestAvi& avi) {
    paths.push_back(WriteTempFile(BuildAvi(avi)));
    return paths.back();
  }
  // The result of Load() is kept rather than asserted, so that a test can decide what it expects.
  // The filter is in the graph before it has any output pins.
  void OpenSource(const std::wstring& path) {
    HRESULT hr = S_OK;
    filter = new CAviSourceFilter(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, graph.Add(filter, L"AVI source"));
    CComPtr<IFileSourceFilter> source;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)));
    loadResult = source->Load(path.c_str(), nullptr);
  }
  void OpenSplitter(const std::wstring& path) {
    HRESULT hr = S_OK;
    filter = new CAviSplitterFilter(nullptr, &hr);
    ASSERT_EQ(S_OK, graph.Add(filter, L"AVI splitter"));
    loadResult = graph.ConnectFileSource(path);
  }
  // Sinks and results are in the order of the output pins, so index 0 is the video of SmallAvi().
  // Sinks are appended to the list, so a second call in one test would shift the indexes. A class
  // id selects the renderer to connect to.
  void ConnectSinks(const CLSID* clsid = nullptr) {
    graph.ConnectSinks(0, clsid);
    for (auto& sink : graph.Sinks()) sinks.push_back(sink);
    connectResults = graph.ConnectResults();
  }
  void RunToEnd(DWORD timeoutMs = 10000) { ASSERT_TRUE(graph.RunToEnd(timeoutMs)); }

  // Declared first and so destroyed last: the fixture's own reference to the filter is released
  // while the graph still exists.
  splitters::testing::SplitterGraph graph;
  CComPtr<CAviSplitterFilter> filter;
  std::vector<RecordingSink*> sinks;  // the graph's
  std::vector<HRESULT> connectResults;
  std::vector<std::wstring> paths;
  // Starts as a failure. An ASSERT in a helper leaves only the helper, and the test then stops at
  // its own check of this value.
  HRESULT loadResult = E_FAIL;
};

TEST_F(AviGraph, SourcePlaysChunksInFileOrderWithTimesAndKeyFrames) {
  OpenSource(Write(SmallAvi(TestIndex::OldRelative)));
  ASSERT_EQ(S_OK, loadResult);
  ASSERT_EQ(2u, filter->OutputPinCount());
  EXPECT_STREQ(L"Video 0", filter->OutputPin(0)->Name());
  EXPECT_STREQ(L"Audio 1", filter->OutputPin(1)->Name());
  EXPECT_EQ(2, filter->GetPinCount());  // no input pin in the source
  BSTR title = nullptr;
  ASSERT_EQ(S_OK, filter->get_Title(&title));
  EXPECT_STREQ(L"제목", title);
  // The caller owns the returned string and has to free it.
  SysFreeString(title);
  ConnectSinks();
  RunToEnd();
  std::vector<RecordedSample> video = sinks[0]->Samples();
  std::vector<RecordedSample> audio = sinks[1]->Samples();
  ASSERT_EQ(6u, video.size());
  ASSERT_EQ(6u, audio.size());
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(20 + i, video[i].bytes.size());
    // At 25 frames a second a frame lasts 400000 units of 100 ns, so sample 3 runs from 1200000 to
    // 1600000.
    EXPECT_EQ(REFERENCE_TIME(i) * 400000, video[i].start);
    EXPECT_EQ(REFERENCE_TIME(i + 1) * 400000, video[i].stop);
    EXPECT_EQ(i % 3 == 0, video[i].sync) << i;
    EXPECT_EQ(REFERENCE_TIME(i) * 400000, audio[i].start);
    EXPECT_EQ(BYTE(0x80 + i), audio[i].bytes[0]);
  }
  // The first sample after a start is marked as a break in the stream, and the one that follows it
  // is not.
  EXPECT_TRUE(video[0].discontinuity);
  EXPECT_FALSE(video[1].discontinuity);
  UINT keys = 0;
  ASSERT_EQ(S_OK, filter->CountKeyFrames(&keys));
  ASSERT_EQ(2u, keys);
  REFERENCE_TIME times[2];
  // `keys` goes in as the room in the array, here the count just asked for. The second key frame
  // is frame 3: 3 * 400000 = 1200000 as media time, or plain 3 in the frame format.
  ASSERT_EQ(S_OK, filter->GetKeyFrameTimes(&TIME_FORMAT_MEDIA_TIME, times, &keys));
  EXPECT_EQ(1200000, times[1]);
  ASSERT_EQ(S_OK, filter->GetKeyFrameTimes(&TIME_FORMAT_FRAME, times, &keys));
  EXPECT_EQ(3, times[1]);
}

TEST_F(AviGraph, SplitterLoadsThroughItsInputPin) {
  OpenSplitter(Write(SmallAvi(TestIndex::OpenDml)));
  ASSERT_EQ(S_OK, loadResult);
  ASSERT_EQ(2u, filter->OutputPinCount());
  // Two output pins and the input pin that the source does not have.
  EXPECT_EQ(3, filter->GetPinCount());
  IFileSourceFilter* hidden = nullptr;
  // The splitter gets its data through the input pin, so it must not offer to load a file by name.
  EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&hidden)));
  ConnectSinks();
  RunToEnd();
  EXPECT_EQ(6u, sinks[0]->Samples().size());
  EXPECT_EQ(6u, sinks[1]->Samples().size());
}

TEST_F(AviGraph, SeekRestartsAtTheKeyFrameBefore) {
  OpenSource(Write(SmallAvi(TestIndex::OldAbsolute, 9)));
  ASSERT_EQ(S_OK, loadResult);
  ConnectSinks();
  RunToEnd();
  // Drops the samples of the first run, so that the counts below cover just what follows the seek.
  for (auto* s : sinks) s->Clear();
  // 0.2 s lies in frame 5, whose key frame is 3 (1.2 s... frame 3 starts at 120 ms x 10).
  REFERENCE_TIME target = 2000000;
  ASSERT_EQ(S_OK, static_cast<IMediaSeeking*>(filter.p)->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                                                    AM_SEEKING_NoPositioning));
  for (auto* s : sinks) ASSERT_TRUE(s->WaitForEndOfStream(1));
  std::vector<RecordedSample> video = sinks[0]->Samples();
  ASSERT_EQ(6u, video.size());                  // frames 3 to 8
  // 1200000 - 2000000 = -800000. Frames 3 and 4 lie before the target and get negative times: the
  // decoder needs them to build frame 5, but they are not due for display.
  EXPECT_EQ(1200000 - target, video[0].start);  // rebased on the segment start
  EXPECT_TRUE(video[0].sync);
  EXPECT_TRUE(video[0].discontinuity);
  // Output pins do not take positions.
  IMediaSeeking* pinSeeking = nullptr;
  filter->OutputPin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pinSeeking));
  // The pin does have the seeking interface and answers questions such as the duration, 9 *
  // 400000. It refuses just the change of position, which has to go through the filter.
  EXPECT_EQ(E_NOTIMPL, pinSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0));
  LONGLONG duration = 0;
  EXPECT_EQ(S_OK, pinSeeking->GetDuration(&duration));
  EXPECT_EQ(3600000, duration);
  pinSeeking->Release();
}

TEST_F(AviGraph, LoadRebuildsWhileStoppedAndRefusesWhileRunning) {
  std::wstring path = Write(SmallAvi(TestIndex::OldRelative));
  OpenSource(path);
  ASSERT_EQ(S_OK, loadResult);
  IFileSourceFilter* source = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)));
  // A second load replaces the pins instead of adding to them, hence still two.
  EXPECT_EQ(S_OK, source->Load(path.c_str(), nullptr));
  EXPECT_EQ(2u, filter->OutputPinCount());
  // Paused already counts as not stopped. Success is tested loosely, since Pause() may return
  // S_FALSE while the change is still under way.
  ASSERT_TRUE(SUCCEEDED(graph.Control()->Pause()));
  EXPECT_EQ(VFW_E_NOT_STOPPED, source->Load(path.c_str(), nullptr));
  // Stopped again, so that the next two failures come from the path and not from the state.
  graph.Control()->Stop();
  EXPECT_EQ(E_FAIL, source->Load(L"Z:\\no\\such.avi", nullptr));
  EXPECT_EQ(E_POINTER, source->Load(nullptr, nullptr));
  source->Release();
}

TEST_F(AviGraph, IndeoIsRefusedByTheMixingRenderer) {
  TestAvi avi = SmallAvi(TestIndex::OldRelative);
  // Just the format's compression code changes, while the stream handler stays XVID. The refusal
  // must therefore go by the format.
  avi.streams[0].format = BitmapFormat(16, 16, "IV32", 24);
  OpenSource(Write(avi));
  ASSERT_EQ(S_OK, loadResult);
  ConnectSinks(&CLSID_VideoMixingRenderer);
  EXPECT_EQ(E_FAIL, connectResults[0]);
  EXPECT_EQ(S_OK, connectResults[1]);  // audio is not Indeo
}

TEST_F(AviGraph, FileWithoutIndexIsScannedAndPlays) {
  TestAvi avi = SmallAvi(TestIndex::None);
  // Both extra chunks go in at the same place, the second before the first, among the real ones.
  // The scan has to step over them and go on, or the six samples a stream below would not arrive.
  avi.chunks.insert(avi.chunks.begin() + 2, TestChunk{0, Payload(8, 1), true, "ix"});  // not a stream chunk
  avi.chunks.insert(avi.chunks.begin() + 2, TestChunk{5, Payload(8, 1), true, "dc"});  // no such stream
  OpenSource(Write(avi));
  ASSERT_EQ(S_OK, loadResult);
  ASSERT_EQ(2u, filter->OutputPinCount());
  ConnectSinks();
  DWORD started = GetTickCount();
  RunToEnd();
  // The limit is set below the expected two seconds, to leave room for the coarse tick count.
  EXPECT_GE(GetTickCount() - started, 1500u);  // playback waits about 2 s for the scan
  std::vector<RecordedSample> video = sinks[0]->Samples();
  ASSERT_EQ(6u, video.size());
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(i % 3 == 0, video[i].sync) << i;  // the XVID key-frame rule
  EXPECT_EQ(6u, sinks[1]->Samples().size());
  LONGLONG total = 0, current = 0;
  filter->QueryProgress(&total, &current);
  // Six frames of 400000 each, added up as the scan found them.
  EXPECT_EQ(2400000, current);  // the indexed duration
}

TEST_F(AviGraph, FrameFormatConversionsAndRelativeSeekOnce) {
  OpenSource(Write(SmallAvi(TestIndex::OldRelative)));
  ASSERT_EQ(S_OK, loadResult);
  IMediaSeeking* s = static_cast<IMediaSeeking*>(filter.p);
  EXPECT_EQ(E_FAIL, s->SetTimeFormat(&TIME_FORMAT_BYTE));
  ASSERT_EQ(S_OK, s->SetTimeFormat(&TIME_FORMAT_FRAME));
  EXPECT_EQ(S_OK, s->IsUsingTimeFormat(&TIME_FORMAT_FRAME));
  LONGLONG value = 0;
  ASSERT_EQ(S_OK, s->GetDuration(&value));
  EXPECT_EQ(6, value);
  ASSERT_EQ(S_OK, s->GetStopPosition(&value));
  // The stop position is the end of the last frame, so it equals the frame count and not the last
  // frame's number, 5.
  EXPECT_EQ(6, value);
  EXPECT_EQ(S_OK, s->ConvertTimeFormat(&value, &TIME_FORMAT_MEDIA_TIME, 4, &TIME_FORMAT_FRAME));
  EXPECT_EQ(1600000, value);
  // Frames convert from 0 to 5. The number 6 is refused although it is the duration, as is -1.
  EXPECT_EQ(E_FAIL, s->ConvertTimeFormat(&value, &TIME_FORMAT_MEDIA_TIME, 6, &TIME_FORMAT_FRAME));
  EXPECT_EQ(E_FAIL, s->ConvertTimeFormat(&value, &TIME_FORMAT_MEDIA_TIME, -1, &TIME_FORMAT_FRAME));
  // 850000 / 400000 is 2.125, and the frame that contains the time is 2.
  EXPECT_EQ(S_OK, s->ConvertTimeFormat(&value, &TIME_FORMAT_FRAME, 850000, &TIME_FORMAT_MEDIA_TIME));
  EXPECT_EQ(2, value);

  LONGLONG step = 2;
  // The frame step is turned into media time inside the caller's own variable, and the current
  // position must be added to it once. From 0, two frames become 800000.
  ASSERT_EQ(S_OK, s->SetPositions(&step, AM_SEEKING_RelativePositioning, nullptr, 0));
  LONGLONG current = 0, stop = 0;
  ASSERT_EQ(S_OK, s->GetPositions(&current, &stop));
  EXPECT_EQ(2, current);    // once, not twice
  EXPECT_EQ(800000, step);  // the caller's value now holds the media time it became
  // The last call overwrote `step`, so it is set anew inside the argument. From frame 2 one more
  // gives 3.
  ASSERT_EQ(S_OK, s->SetPositions(&(step = 1), AM_SEEKING_RelativePositioning, nullptr, 0));
  s->GetPositions(&current, &stop);
  EXPECT_EQ(3, current);
}

// The writer's OpenDML file (super indexes, standard indexes, a second RIFF part) cut or corrupted.
// Each cut file has lost its index and plays after the index scan: a few cuts only.
TEST(AviDamagedFiles, EveryCutOfAnOpenDmlFileEndsEveryStreamOrFailsTheOpen) {
  TestAvi avi = SmallAvi(TestIndex::OpenDml, 12);
  // Twelve frames make 24 chunks with the audio: 8 go into the first RIFF part and 16 into the
  // second, so cuts fall in both.
  avi.firstPartChunks = 8;
  using namespace splitters::testing;
  EXPECT_TRUE(EveryTruncationEnds(BuildAvi(avi), OpenerFor<CAviSplitterFilter>(), 16));
}

TEST(AviDamagedFiles, EveryMutationOfAnOpenDmlFileEndsEveryStreamOrFailsTheOpen) {
  TestAvi avi = SmallAvi(TestIndex::OpenDml, 12);
  avi.firstPartChunks = 8;
  using namespace splitters::testing;
  EXPECT_TRUE(EveryMutationEnds(BuildAvi(avi), OpenerFor<CAviSplitterFilter>(), 100, 777));
}

TEST(AviSplitter, FrameFormatWithoutVideoFails) {
  TestAvi avi = SmallAvi(TestIndex::OldRelative);
  // The audio moves up to stream 0, so its chunks are renumbered below. Left at 1, they would
  // belong to no stream.
  avi.streams.erase(avi.streams.begin());
  std::vector<TestChunk> audio;
  for (auto& c : avi.chunks)
    if (c.stream == 1) audio.push_back({0, c.payload});
  avi.chunks = audio;
  std::wstring path = WriteTempFile(BuildAvi(avi));
  HRESULT hr = S_OK;
  CAviSourceFilter* f = new CAviSourceFilter(nullptr, &hr);
  f->AddRef();
  ASSERT_EQ(S_OK, f->Load(path.c_str(), nullptr));
  IMediaSeeking* s = static_cast<IMediaSeeking*>(f);
  LONGLONG value = 0;
  // Choosing the frame format succeeds without a video stream. The failures come later, when a
  // value has to be converted and there is no frame rate to do it with.
  ASSERT_EQ(S_OK, s->SetTimeFormat(&TIME_FORMAT_FRAME));
  EXPECT_EQ(E_UNEXPECTED, s->GetDuration(&value));
  EXPECT_EQ(E_FAIL, s->GetStopPosition(&value));
  EXPECT_EQ(E_FAIL, s->ConvertTimeFormat(&value, &TIME_FORMAT_MEDIA_TIME, 0, &TIME_FORMAT_FRAME));
  EXPECT_EQ(E_FAIL, s->GetPositions(&value, nullptr));
  // Preset to 7, so that the 0 expected below must have been written by the call.
  UINT keys = 7;
  EXPECT_EQ(S_OK, f->CountKeyFrames(&keys));
  EXPECT_EQ(0u, keys);
  f->Release();
  DeleteFileW(path.c_str());
}

// No file is loaded and no pin exists. S_FALSE comes back before the packet reaches the base
// class's routing, for an empty packet and for a null one. Progress then reads 0 of 100.
TEST(AviSplitter, EmptyPacketIsDroppedBeforeRouting) {
  HRESULT hr = S_OK;
  CAviSourceFilter* f = new CAviSourceFilter(nullptr, &hr);
  f->AddRef();
  EXPECT_EQ(S_FALSE, f->RoutePacket(std::unique_ptr<AviPacket>(new AviPacket)));
  EXPECT_EQ(S_FALSE, f->RoutePacket(nullptr));
  LONGLONG total = 0, current = -1;
  f->QueryProgress(&total, &current);
  EXPECT_EQ(100, total);
  EXPECT_EQ(0, current);
  f->Release();
}

// `major` and `subtype` are compared just for supported kinds, so the unsupported cases leave them
// at GUID_NULL.
struct TypeCase {
  const char* name;
  const char* fccType;
  std::vector<BYTE> format;
  bool supported;
  GUID major;
  GUID subtype;
};

class AviMediaTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(AviMediaTypes, ByStreamKind) {
  const TypeCase& c = GetParam();
  AviStreamRecord s;
  memcpy(&s.header.fccType, c.fccType, 4);
  // Set in all cases, but meant for the interleaved DV one, which has no compression code of its
  // own and expects this handler as its subtype.
  s.header.fccHandler = MakeFourCC('d', 'v', 's', 'd');
  s.header.dwScale = 1;
  s.header.dwRate = 25;
  s.format = c.format;
  // 1000 bytes in 10 chunks average 100 a chunk. At 25 chunks a second that is 100 * 8 * 25 =
  // 20000 bits a second, as expected below.
  AviStreamMediaType t = BuildAviMediaType(s, 1000, 10);
  ASSERT_EQ(c.supported, t.supported);
  if (!c.supported) return;
  EXPECT_EQ(c.major, t.type.majortype);
  EXPECT_EQ(c.subtype, t.type.subtype);
  EXPECT_GE(t.type.lSampleSize, 1u);
  if (c.major == MEDIATYPE_Video) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(t.type.Format());
    EXPECT_EQ(400000, vih->AvgTimePerFrame);
    EXPECT_EQ(DWORD(100 * 8 * 25), vih->dwBitRate);
    EXPECT_EQ(16, vih->bmiHeader.biWidth);
  }
  if (c.major == MEDIATYPE_Audio) {
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(t.type.Format());
    // 18 bytes is a full WAVEFORMATEX. The 16-byte format in the file lacks cbSize, so the type
    // must be extended before that field can be read.
    ASSERT_GE(t.type.FormatLength(), 18u);
    EXPECT_EQ(0, wfx->cbSize);
    if (wfx->wFormatTag == WAVE_FORMAT_PCM) {
      // Two channels of 16 bits make 4 bytes, although the 16-byte case stores 3 in its file: for
      // PCM the block size is worked out again.
      EXPECT_EQ(4, wfx->nBlockAlign);
    }
  }
}

// Without a compression code the bit depth picks the RGB subtype. MIDI and text are supported with
// no format at all, while compressed audio with a block size of 0 is not, since its chunks could
// not be timed.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AviMediaTypes,
    ::testing::Values(
        TypeCase{"Rgb24", "vids", BitmapFormat(16, 16, nullptr, 24), true, MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
        TypeCase{"Rgb32", "vids", BitmapFormat(16, 16, nullptr, 32), true, MEDIATYPE_Video, MEDIASUBTYPE_ARGB32},
        TypeCase{"Divx", "vids", BitmapFormat(16, 16, "DX50", 24), true, MEDIATYPE_Video,
                 FourCCSubtype(MakeFourCC('D', 'X', '5', '0'))},
        TypeCase{"Pcm16ByteFormat", "auds", WaveFormat(1, 2, 44100, 3, 16, 16), true, MEDIATYPE_Audio,
                 MEDIASUBTYPE_PCM},
        TypeCase{"Extensible", "auds", WaveFormat(0xFFFE, 2, 44100, 4, 16, 40), true, MEDIATYPE_Audio,
                 MEDIASUBTYPE_PCM},
        TypeCase{"BlockAlignZero", "auds", WaveFormat(0x55, 2, 44100, 0, 0), false, GUID_NULL, GUID_NULL},
        TypeCase{"Midi", "mids", {}, true, MEDIATYPE_Midi, GUID_NULL},
        TypeCase{"Text", "txts", {}, true, MEDIATYPE_Text, GUID_NULL},
        TypeCase{"DvInterleaved", "iavs", std::vector<BYTE>(8), true, MEDIATYPE_Interleaved,
                 FourCCSubtype(MakeFourCC('d', 'v', 's', 'd'))},
        TypeCase{"Unknown", "xxxx", {}, false, GUID_NULL, GUID_NULL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviMediaTypes, PinNamesAndKeyFrameCompressionCodes) {
  AviStreamRecord s;
  EXPECT_EQ(L"Video 0", AviPinName(s, L"Video", 0));
  s.name = "Commentary";
  EXPECT_EQ(L"Commentary 2", AviPinName(s, L"Audio", 2));
  // Related codes are mapped to one name, so that the key-frame rule needs to know just that name.
  // The number 1 is BI_RLE8, which has no four-character form, and a code without a mapping comes
  // back as it was.
  EXPECT_EQ(MakeFourCC('m', 'p', '4', 'v'), NormaliseVideoCompression(MakeFourCC('X', 'V', 'I', 'D')));
  EXPECT_EQ(MakeFourCC('D', 'I', 'V', '3'), NormaliseVideoCompression(MakeFourCC('A', 'P', '4', '1')));
  EXPECT_EQ(MakeFourCC('m', 'r', 'l', 'e'), NormaliseVideoCompression(1));
  EXPECT_EQ(MakeFourCC('H', '2', '6', '4'), NormaliseVideoCompression(MakeFourCC('H', '2', '6', '4')));
}

}  // namespace

namespace {

TEST(AviIndexScan, Div3KeyFramesByTheirFirstByte) {
  TestAvi avi;
  avi.index = TestIndex::None;
  TestStream video;
  video.handler = "DIV3";
  video.format = BitmapFormat(16, 16, "DIV3", 24);
  avi.streams = {video};
  // The top two bits of the first byte decide. 0x00 and 0x3F have 00 there and are key frames;
  // 0x40, 0x80 and 0xC0 have 01, 10 and 11 and are not.
  const BYTE firsts[] = {0x00, 0x40, 0x80, 0x3F, 0xC0, 0x00};
  for (BYTE b : firsts) avi.chunks.push_back({0, std::vector<BYTE>(9, b)});
  avi.chunks.push_back({0, std::vector<BYTE>(4, 0), true, "ix"});
  std::wstring path = WriteTempFile(BuildAvi(avi));
  HRESULT hr = S_OK;
  CAviSourceFilter* f = new CAviSourceFilter(nullptr, &hr);
  f->AddRef();
  ASSERT_EQ(S_OK, f->Load(path.c_str(), nullptr));
  ASSERT_EQ(1u, f->OutputPinCount());
  ASSERT_EQ(0, f->StartIndexScan());
  EXPECT_EQ(2, f->StartIndexScan());  // one scan per filter
  AviStreamRecord& s = *f->File()->streams[0];
  size_t chunks = 0;
  // Waits at most 250 * 20 ms, five seconds. The sleep comes before the lock is taken, so the scan
  // is not held up by it.
  for (int i = 0; i < 250 && chunks < 6; ++i) {
    Sleep(20);
    CAutoLock lock(&AviChunkTableLock());
    chunks = s.chunks.size();
  }
  // Stopped before the entries are read without the lock. The count must then be 6, as the 'ix'
  // chunk at the end is no frame.
  f->StopIndexScan();
  ASSERT_EQ(6u, s.chunks.size());
  const bool keys[] = {true, false, false, true, false, true};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(keys[i], bool(s.chunks[i].keyFrame)) << i;
    EXPECT_TRUE(s.chunks[i].hasHeader);
    EXPECT_EQ(9u, s.chunks[i].size);
  }
  LONGLONG total = 0, current = 0;
  f->QueryProgress(&total, &current);
  EXPECT_EQ(2400000, current);
  f->Release();
  DeleteFileW(path.c_str());
}

}  // namespace

namespace {

TEST(AviIndexScan, RebuildAndDestructionStopTheScanFirst) {
  TestAvi avi;
  avi.index = TestIndex::None;
  avi.streams = {TestStream{}};
  // So many chunks give the scan enough work to make it likely that it is still running when the
  // file is loaded again or the filter is released. Three rounds vary the timing.
  for (int i = 0; i < 3000; ++i) avi.chunks.push_back({0, std::vector<BYTE>(16, BYTE(i))});
  std::wstring path = WriteTempFile(BuildAvi(avi));
  for (int round = 0; round < 3; ++round) {
    HRESULT hr = S_OK;
    CAviSplitterFilter* f = new CAviSourceFilter(nullptr, &hr);
    f->AddRef();
    ASSERT_EQ(S_OK, f->Load(path.c_str(), nullptr));
    ASSERT_EQ(0, f->StartIndexScan());
    ASSERT_EQ(S_OK, f->Load(path.c_str(), nullptr));  // frees the file the scan was reading
    // Starting succeeds again: the limit of one scan applies to the loaded file and is lifted by a
    // new load.
    ASSERT_EQ(0, f->StartIndexScan());
    f->Release();  // while the second scan runs
  }
  DeleteFileW(path.c_str());
}

}  // namespace
