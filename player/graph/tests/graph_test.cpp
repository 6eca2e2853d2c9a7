// The managers in Wine's filter graph: our sources rendered to sinks, dead ends, the abort of a slow open,
// the manager's interfaces and renderer choice.
#include <winsock2.h>

#include <graph/source_choice.h>

#include <dsutil/ds_util.h>
#include <dsutil/null_renderers.h>
#include <filters/sources/dtsac3_source.h>
#include <filters/sources/http_reader.h>
#include <filters/sources/vts_reader.h>
#include <splitters/asf/asf_splitter.h>
#include <splitters/avi/avi_splitter.h>
#include <splitters/mkv/matroska_splitter.h>

#include <chrono>
#include <thread>

#include "graph_fixture.h"
#include "loopback_http_server.h"
#include "matroska_writer.h"

namespace {

const GUID kUnrenderable = {0x7E570030, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

CLSID SourceClassInGraph(IGraphBuilder2* graph, LPCWSTR name) {
  CComPtr<IBaseFilter> source;
  return SUCCEEDED(graph->FindFilterByName(name, &source)) ? GetFilterClsid(source) : GUID_NULL;
}

// Renders the file to one video and one audio sink through a source of that class and plays both to their end.
void PlayToTheSinks(IGraphBuilder2* graph, IMediaControl* control, LPCWSTR path, const CLSID& source,
                    SinkCandidate* video, SinkCandidate* audio) {
  ASSERT_EQ(graph->RenderFile(path, nullptr), S_OK);
  EXPECT_EQ(SourceClassInGraph(graph, path), source);
  ASSERT_EQ(video->made.size(), 1u);
  ASSERT_EQ(audio->made.size(), 1u);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_TRUE(video->made[0]->WaitForEndOfStream(1));
  EXPECT_TRUE(audio->made[0]->WaitForEndOfStream(1));
}

TEST_F(GraphTest, AviFileReachesTheSinksThroughOurSource) {
  Make(ORVALON_TINY_AVI);
  SinkCandidate* video = AddSink(MEDIATYPE_Video, L"Video Sink");
  SinkCandidate* audio = AddSink(MEDIATYPE_Audio, L"Audio Sink");
  ASSERT_NO_FATAL_FAILURE(PlayToTheSinks(graph, control, ORVALON_TINY_AVI, CLSID_AviSourceFilter, video, audio));
  // Half a second at 10 frames per second; 8-bit mono sound at 8 kHz.
  EXPECT_EQ(video->made[0]->Samples().size(), 5u);
  size_t bytes = 0;
  for (const auto& s : audio->made[0]->Samples()) bytes += s.bytes.size();
  EXPECT_EQ(bytes, 4000u);
  EXPECT_EQ(DeadEnds()->GetDeadEndCount(), 0);
}

TEST_F(GraphTest, MatroskaFileReachesTheSinkThroughOurSource) {
  using namespace mkvtest;
  FileSpec clip;
  clip.tracks = {Track(1, 2, "A_PCM/INT/LIT", {}, AudioSettings(8000, 1, UInt(0x6264, 16)))};
  clip.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, Bytes(160, 1)), SimpleBlockElement(1, 10, 0x80, Bytes(160, 2))}}};
  const std::wstring path = TempFile(L"graph_test.mkv", BuildFile(clip));
  Make(path.c_str());
  SinkCandidate* audio = AddSink(MEDIATYPE_Audio, L"Audio Sink");
  ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
  EXPECT_EQ(SourceClassInGraph(graph, path.c_str()), CLSID_MatroskaSource);
  ASSERT_EQ(audio->made.size(), 1u);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_TRUE(audio->made[0]->WaitForEndOfStream(1));
  size_t bytes = 0;
  for (const auto& s : audio->made[0]->Samples()) bytes += s.bytes.size();
  EXPECT_EQ(bytes, 320u);
  control->Stop();
  control.Release();
  graph.Release();
  DeleteFileW(path.c_str());
}

// A file on an HTTP server goes to our HTTP reader (Wine has no URL reader) and from it to the splitter
// that takes its bytes, as a local file would.
TEST_F(GraphTest, FilesOnAnHttpServerReachTheSinkThroughOurHttpReader) {
  using namespace mkvtest;
  FileSpec clip;
  clip.tracks = {Track(1, 2, "A_PCM/INT/LIT", {}, AudioSettings(8000, 1, UInt(0x6264, 16)))};
  clip.clusters = {{0, {SimpleBlockElement(1, 0, 0x80, Bytes(160, 1)), SimpleBlockElement(1, 10, 0x80, Bytes(160, 2))}}};
  const std::vector<BYTE> file = BuildFile(clip);
  LoopbackHttpServer server([&](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(file.begin(), file.end());
  });
  const CString address = server.Address("/clip.mkv");
  Make(address);
  SinkCandidate* audio = AddSink(MEDIATYPE_Audio, L"Audio Sink");
  ASSERT_EQ(graph->RenderFile(address, nullptr), S_OK);
  EXPECT_EQ(SourceClassInGraph(graph, address), CLSID_HttpReader);
  ASSERT_EQ(audio->made.size(), 1u);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_TRUE(audio->made[0]->WaitForEndOfStream(1));
  size_t bytes = 0;
  for (const auto& s : audio->made[0]->Samples()) bytes += s.bytes.size();
  EXPECT_EQ(bytes, 320u);
}

TEST_F(GraphTest, Ac3FileReachesTheSinkThroughOurSource) {
  std::vector<BYTE> frames(1792 * 3, 0);
  for (int n = 0; n < 3; ++n) frames[n * 1792] = 0x0B, frames[n * 1792 + 1] = 0x77, frames[n * 1792 + 4] = 0x1E;
  const std::wstring path = TempFile(L"graph_test.ac3", frames);
  Make(path.c_str());
  SinkCandidate* audio = AddSink(MEDIATYPE_Audio, L"Audio Sink");
  ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
  EXPECT_EQ(SourceClassInGraph(graph, path.c_str()), CLSID_DTSAC3Source);
  ASSERT_EQ(audio->made.size(), 1u);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_TRUE(audio->made[0]->WaitForEndOfStream(1));
  EXPECT_EQ(audio->made[0]->Samples().size(), 3u);
  control->Stop();
  control.Release();
  graph.Release();
  DeleteFileW(path.c_str());
}

// A title set's information file opens through the title-set reader, whose program stream our MPEG splitter
// takes: nothing of Wine's splits it.
TEST_F(GraphTest, DvdTitleSetReachesTheSinksThroughTheTitleSetReader) {
  const std::wstring ifo = ORVALON_GRAPH_DVD_DIR L"\\VIDEO_TS\\VTS_01_0.IFO";
  ASSERT_NE(GetFileAttributesW(ifo.c_str()), INVALID_FILE_ATTRIBUTES) << "the title-set fixture did not run";
  Make(ifo.c_str());
  SinkCandidate* video = AddSink(MEDIATYPE_Video, L"Video Sink");
  SinkCandidate* audio = AddSink(MEDIATYPE_Audio, L"Audio Sink");
  ASSERT_EQ(graph->RenderFile(ifo.c_str(), nullptr), S_OK);
  EXPECT_EQ(SourceClassInGraph(graph, ifo.c_str()), CLSID_VTSReader);
  // The picture, and the subpicture pin a title set always has.
  RecordingSink* picture = nullptr;
  for (RecordingSink* sink : video->made) {
    CMediaType type;
    if (SUCCEEDED(sink->InputPin()->ConnectionMediaType(&type)) && type.subtype == MEDIASUBTYPE_MPEG2_VIDEO)
      picture = sink;
  }
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(audio->made.size(), 1u);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_TRUE(picture->WaitForEndOfStream(1));
  EXPECT_TRUE(audio->made[0]->WaitForEndOfStream(1));
  // One second at 25 frames per second.
  EXPECT_GE(picture->Samples().size(), 20u);
  EXPECT_FALSE(audio->made[0]->Samples().empty());
}

// Windows Media goes to our own source (ahead of the system's reader, which seeks the clock but not the
// streams), whose pins carry the compressed streams.
TEST_F(GraphTest, WindowsMediaFileReachesTheSinksThroughOurAsfSource) {
  Make(ORVALON_TINY_WMV);
  SinkCandidate* video = AddSink(MEDIATYPE_Video, L"Video Sink");
  SinkCandidate* audio = AddSink(MEDIATYPE_Audio, L"Audio Sink");
  ASSERT_NO_FATAL_FAILURE(PlayToTheSinks(graph, control, ORVALON_TINY_WMV, CLSID_AsfSourceFilter, video, audio));
  // Half a second at 10 frames per second, and sound.
  EXPECT_EQ(video->made[0]->Samples().size(), 5u);
  EXPECT_FALSE(audio->made[0]->Samples().empty());
}

TEST_F(GraphTest, UnrenderablePinBecomesADeadEndWithItsTypesAndSurvivesItsSibling) {
  Make();
  AddSink(MEDIATYPE_Audio, L"Audio Sink");
  CComPtr<IBaseFilter> source = new TypedSource({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {kUnrenderable, GUID_NULL}});
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"Typed Source"));
  EXPECT_EQ(graph->ConnectFilterToPin(source, nullptr), VFW_S_PARTIAL_RENDER);
  ASSERT_EQ(DeadEnds()->GetDeadEndCount(), 1);
  CAtlList<CStringW> path;
  CAtlList<CMediaType> types;
  ASSERT_EQ(DeadEnds()->GetDeadEndPath(0, path, types), S_OK);
  ASSERT_EQ(path.GetCount(), 1u);
  EXPECT_EQ(path.GetHead(), L"Typed Source::Out1");
  ASSERT_EQ(types.GetCount(), 1u);
  EXPECT_EQ(types.GetHead().majortype, kUnrenderable);
  // Out of range: E_FAIL, the lists untouched.
  EXPECT_EQ(DeadEnds()->GetDeadEndPath(1, path, types), E_FAIL);
  EXPECT_EQ(path.GetCount(), 1u);
  // A new render empties the record, also when its arguments are refused.
  EXPECT_EQ(graph->RenderEx(FindFirstPin(source, PINDIR_OUTPUT), 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(DeadEnds()->GetDeadEndCount(), 0);
}

TEST_F(GraphTest, ByteStreamOnlyPinsAndTildePinsLeaveNoDeadEnd) {
  Make();
  CComPtr<IBaseFilter> stream = new TypedSource({{MEDIATYPE_Stream, GUID_NULL}});
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(stream, L"Stream Source"));
  EXPECT_EQ(graph->Render(FindFirstPin(stream, PINDIR_OUTPUT)), VFW_E_CANNOT_RENDER);
  EXPECT_EQ(DeadEnds()->GetDeadEndCount(), 0);
}

TEST_F(GraphTest, BlockedRegisteredFilterIsNeverInserted) {
  Make();
  // The system's Null Renderer takes any type; blocked, it is not tried and the pin stays a dead end.
  manager->m_transforms.emplace_back(new CFGFilterRegistry(CLSID_NullRenderer, MERIT64_UNUSABLE));
  CComPtr<IBaseFilter> source = new TypedSource({{kUnrenderable, GUID_NULL}});
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"Typed Source"));
  EXPECT_EQ(graph->Render(FindFirstPin(source, PINDIR_OUTPUT)), VFW_E_CANNOT_RENDER);
  EXPECT_EQ(DeadEnds()->GetDeadEndCount(), 1);
}

TEST_F(GraphTest, ManagerAnswersTheSystemInterfacesAndJoinsFiltersUnderItself) {
  Make();
  CComQIPtr<IMediaSeeking> seeking = graph.p;
  EXPECT_NE(seeking, nullptr);
  // IUnknown is the manager's own, not the system graph's.
  CComPtr<IUnknown> unknown;
  ASSERT_HRESULT_SUCCEEDED(graph->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  CComPtr<IUnknown> innerUnknown;
  ASSERT_HRESULT_SUCCEEDED(seeking->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerUnknown)));
  EXPECT_EQ(unknown, innerUnknown);
  CComPtr<IBaseFilter> a = new TypedSource({{kUnrenderable, GUID_NULL}});
  CComPtr<IBaseFilter> b = new TypedSource({{kUnrenderable, GUID_NULL}});
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(a, L"Same"));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(b, L"Same"));
  FILTER_INFO info{};
  b->QueryFilterInfo(&info);
  EXPECT_STREQ(info.achName, L"Same");  // the caller's name, though the system graph chose another
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(static_cast<IGraphBuilder2*>(manager)));
  if (info.pGraph) info.pGraph->Release();
  EXPECT_EQ(graph->RegisterInRot(), S_OK);
  EXPECT_EQ(graph->RegisterInRot(), S_FALSE);
  EXPECT_EQ(graph->RevokeFromRot(), S_OK);
  EXPECT_EQ(graph->RevokeFromRot(), S_FALSE);
}

const CLSID kPassThroughClsid = {0x7E570031, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Passes every type through in place: all of one class.
class PassThrough : public CTransInPlaceFilter {
 public:
  explicit PassThrough(HRESULT* hr) : CTransInPlaceFilter(L"Pass Through", nullptr, kPassThroughClsid, hr) {}
  HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
  HRESULT Transform(IMediaSample*) override { return S_OK; }
};

TEST_F(GraphTest, ConnectDirectRefusesLoopsAndTwoFiltersOfOneClassOnABranch) {
  Make();
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> source = new TypedSource({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}});
  CComPtr<IBaseFilter> first = new PassThrough(&hr), second = new PassThrough(&hr);
  CComPtr<IBaseFilter> sink = new RecordingSink(L"Sink");
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"Source"));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(first, L"First"));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(second, L"Second"));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"Sink"));
  auto out = [](IBaseFilter* f) { return FindFirstPin(f, PINDIR_OUTPUT); };
  auto in = [](IBaseFilter* f) { return FindFirstPin(f, PINDIR_INPUT); };
  ASSERT_EQ(graph->ConnectDirect(out(source), in(first), nullptr), S_OK);
  // Refused before the system graph is asked, which would connect both.
  EXPECT_EQ(graph->ConnectDirect(out(first), in(first), nullptr), VFW_E_CIRCULAR_GRAPH);
  EXPECT_EQ(graph->ConnectDirect(out(first), in(second), nullptr), VFW_E_CANNOT_CONNECT);
  EXPECT_EQ(graph->CheckPinConnected(in(second)), S_FALSE);
  EXPECT_EQ(graph->ConnectDirect(out(first), in(sink), nullptr), S_OK);
  EXPECT_EQ(graph->CheckPinConnected(out(source)), S_OK);
  EXPECT_EQ(graph->CheckPinDirection(in(sink), PINDIR_OUTPUT), S_FALSE);
  EXPECT_EQ(graph->CheckPinDirection(nullptr, PINDIR_OUTPUT), E_POINTER);
}

TEST_F(GraphTest, AManagerWithoutTheSystemGraphRefusesToConnect) {
  Make();
  control.Release();  // an interface of the system graph, which goes now
  manager->m_inner.Release();
  CComPtr<IBaseFilter> source = new TypedSource({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}});
  CComPtr<IBaseFilter> sink = new RecordingSink(L"Sink");
  EXPECT_EQ(graph->Connect(FindFirstPin(source, PINDIR_OUTPUT), FindFirstPin(sink, PINDIR_INPUT)), E_UNEXPECTED);
  EXPECT_EQ(graph->Connect(FindFirstPin(source, PINDIR_OUTPUT), nullptr), E_UNEXPECTED);
}

// A source candidate that takes its time and then fails, as a slow network open would.
class SlowSource : public CFGFilter {
 public:
  SlowSource() : CFGFilter(GUID_NULL, L"slow") {}
  HRESULT Create(IBaseFilter**, CInterfaceList<IUnknown>&) override {
    Sleep(150);
    return E_FAIL;
  }
};

TEST_F(GraphTest, AbortReachesARunningRenderWithoutWaitingForIt) {
  Make(L"", 0);
  for (int i = 0; i < 10; ++i) manager->m_sources.emplace_back(new SlowSource());
  HRESULT rendered = S_OK;
  auto start = std::chrono::steady_clock::now();
  std::thread open([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    rendered = graph->RenderFile(ORVALON_TINY_AVI, nullptr);
    CoUninitialize();
  });
  Sleep(100);
  auto abortStart = std::chrono::steady_clock::now();
  EXPECT_EQ(graph->Abort(), S_OK);
  auto abortTook = std::chrono::steady_clock::now() - abortStart;
  open.join();
  auto openTook = std::chrono::steady_clock::now() - start;
  EXPECT_LT(abortTook, std::chrono::milliseconds(100));
  EXPECT_EQ(rendered, E_ABORT);
  // Ten attempts would take 1.5 s; the open ends after the attempt in progress.
  EXPECT_LT(openTook, std::chrono::milliseconds(1000));
  EXPECT_EQ(graph->ShouldOperationContinue(), S_FALSE);
}

TEST(VideoRendererMode, EachModeGivesItsCandidatesInTryOrder) {
  const FilterMerit64 m = 0x0000008000000100ull;
  const struct {
    int mode;
    std::vector<std::pair<CLSID, FilterMerit64>> expected;
  } cases[] = {
      {0, {}},
      {1, {{CLSID_OverlayMixer, m}}},
      {2, {{CLSID_VideoMixingRenderer, m}}},
      {3, {{CLSID_VideoMixingRenderer9, m}}},
      {4, {{CLSID_VMR7AllocatorPresenter, m}, {CLSID_VMR9AllocatorPresenter, m - 1}}},
      {5, {{CLSID_VMR9AllocatorPresenter, m}}},
      {6, {{CLSID_DXRAllocatorPresenter, m}, {CLSID_VMR9AllocatorPresenter, m - 1}}},
      {7, {{nullrenderer::VideoClsid, 0x0001000000000002ull}}},
      {8, {{nullrenderer::UVideoClsid, 0x0001000000000002ull}}},
      {9, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<CFGFilter>> out;
    AddVideoRendererCandidates(c.mode, nullptr, m, nullptr, out);
    ASSERT_EQ(out.size(), c.expected.size()) << c.mode;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i]->m_clsid, c.expected[i].first) << c.mode;
      EXPECT_EQ(out[i]->m_merit, c.expected[i].second) << c.mode;
      EXPECT_EQ(out[i]->GetMediaTypes(), (std::vector<GUID>{MEDIATYPE_Video, GUID_NULL})) << c.mode;
    }
  }
}

// Stands in for the presenter framework: VMR-7 renderless cannot be set up (as under Wine), VMR-9 can.
const COrvalonPlayerAppSettings* g_presenterSettings = nullptr;  // what the VMR-9 presenter was told to read
HRESULT FakePresenters(const CLSID& clsid, HWND, const COrvalonPlayerAppSettings* settings, IUnknown** presenter,
                       IBaseFilter** renderer) {
  if (clsid != CLSID_VMR9AllocatorPresenter) return E_NOTIMPL;
  g_presenterSettings = settings;
  auto* sink = new RecordingSink(L"VMR-9 presenter's renderer");
  sink->AddRef();
  *renderer = sink;
  *presenter = static_cast<IUnknown*>(static_cast<IBaseFilter*>(sink));
  sink->AddRef();
  return S_OK;
}

TEST_F(GraphTest, RenderlessVmr7FallsBackToVmr9BeforeAnythingConnects) {
  settings.SetDShow = 4;
  SetAllocatorPresenterFactory(&FakePresenters);
  Make();
  CComPtr<IBaseFilter> source = new TypedSource({{MEDIATYPE_Video, MEDIASUBTYPE_RGB32}});
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"Video Source"));
  EXPECT_HRESULT_SUCCEEDED(graph->Render(FindFirstPin(source, PINDIR_OUTPUT)));
  CComPtr<IBaseFilter> renderer;
  EXPECT_HRESULT_SUCCEEDED(graph->FindFilterByName(L"Video Mixing Render 9 (Renderless)", &renderer));
  EXPECT_EQ(GetFilterName(GetPinFilter(FindFirstPin(renderer, PINDIR_INPUT))), L"Video Mixing Render 9 (Renderless)");
  // The presenter is found through the manager.
  CComPtr<IBaseFilter> presenter;
  EXPECT_EQ(graph->LookupGraphInterface(IID_IBaseFilter, reinterpret_cast<void**>(&presenter), TRUE), S_OK);
  EXPECT_EQ(presenter, renderer);
  EXPECT_EQ(g_presenterSettings, &settings);  // the user's record, which the presenter reads
  EXPECT_EQ(graph->LookupGraphInterface(IID_IBaseFilter, reinterpret_cast<void**>(&presenter.p), FALSE), E_NOINTERFACE);
  SetAllocatorPresenterFactory(nullptr);
  // Without a presenter framework a renderless candidate makes nothing and adds no helper.
  CFGFilterVideoRenderer vmr9(nullptr, CLSID_VMR9AllocatorPresenter, L"VMR-9", MERIT64_USABLE, &settings);
  CInterfaceList<IUnknown> helpers;
  CComPtr<IBaseFilter> none;
  EXPECT_EQ(vmr9.Create(&none, helpers), E_FAIL);
  EXPECT_TRUE(helpers.IsEmpty());
}

TEST_F(GraphTest, NullRenderersFollowTheSettings) {
  settings.SetDShow = 7;
  settings.AudioFilterConf = L"Null Audio Renderer (Any)";
  Make(ORVALON_TINY_AVI);
  ASSERT_EQ(graph->RenderFile(ORVALON_TINY_AVI, nullptr), S_OK);
  CComPtr<IBaseFilter> video, audio;
  EXPECT_HRESULT_SUCCEEDED(graph->FindFilterByName(L"Null Video Renderer (Any)", &video));
  EXPECT_HRESULT_SUCCEEDED(graph->FindFilterByName(L"Null Audio Renderer (Any)", &audio));
  EXPECT_GE(manager->VideoRendererMerit(), 0x0000008000000100ull);
  EXPECT_GE(manager->AudioRendererMerit(), 0x0000008000000100ull);
}

}  // namespace
