// The capture-device graph: the devices of a request as capture filters in the open graph, with the
// device interfaces the window keeps and a TV tuner tuned to its country and channel.
#include <mainwnd/player_main_dlg.h>

#include <app/core/jregistry.h>
#include <app/settings/player_settings.h>
#include <dsutil/ds_util.h>

namespace {

// A device request becomes capture filters inside the graph that is already open.
// BuildCaptureGraph creates the filters by name, adds them and stores them in capture_ with their
// stream configurations, crossbar and tuner; what it cannot go on without is thrown as a CString
// message. RenderCaptureStreams connects the pins later from those same members, so it has to run
// after a build, and ReleaseCaptureGraph lets them go.
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";

// A failed search gives a null pointer, so callers can try one category or media type after
// another and test the result.
CComPtr<IAMStreamConfig> FindStreamConfig(ICaptureGraphBuilder2* builder, const GUID& category, const GUID& type,
                                          IBaseFilter* filter) {
  CComPtr<IAMStreamConfig> config;
  if (FAILED(builder->FindInterface(&category, &type, filter, IID_IAMStreamConfig, reinterpret_cast<void**>(&config))))
    config.Release();
  return config;
}

}  // namespace

// Both filters are created before the old builder and filters are released, so a device that
// cannot be created leaves those three members as they were. A throw undoes nothing that was
// already stored or added.
void CPlayerMainDlg::BuildCaptureGraph(OpenDeviceData* request) {
  CaptureGraphMembers& c = capture_;
  CComPtr<IBaseFilter> video, audio;
  CString videoFriendly, audioFriendly;
  // Entry 0 names the video device and entry 1 the audio device. An empty name means the device is
  // not wanted; only when both are missing does the build stop.
  c.videoName = request->DisplayName[0];
  if (!c.videoName.IsEmpty() && !CreateFilterFromDisplayName(c.videoName, &video, videoFriendly))
    throw CString(L"비디오 캡쳐 필터 만들기 실패");
  c.audioName = request->DisplayName[1];
  if (!c.audioName.IsEmpty() && !CreateFilterFromDisplayName(c.audioName, &audio, audioFriendly))
    throw CString(L"오디오 캡쳐 필터 만들기 실패");
  if (!video && !audio) throw CString(L"캡쳐 필터가 없음");
  // The builder has to be empty before its address is passed on, as CComPtr asserts on taking the
  // address of a held pointer.
  c.builder.Release();
  c.videoFilter.Release();
  c.audioFilter.Release();
  if (FAILED(::CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&c.builder))) ||
      !c.builder)
    throw CString(L"캡쳐 그래프 생성 실패");
  IGraphBuilder* graph = m_graph->pGB;
  // Without this the builder would make a graph of its own instead of working in the player's.
  c.builder->SetFiltergraph(graph);

  if (video) {
    if (FAILED(graph->AddFilter(video, videoFriendly))) throw CString(L"비디오 캡쳐 필터 추가 실패");
    c.videoFilter = video;
    const wchar_t kNoConfig[] = L"비디오 캡쳐 PIN_CATEGORY_CAPTURE 실패";
    if (audio) {
      c.videoCaptureConfig = FindStreamConfig(c.builder, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, video);
      if (!c.videoCaptureConfig) throw CString(kNoConfig);
      c.videoPreviewConfig = FindStreamConfig(c.builder, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, video);
      if (!c.videoPreviewConfig) throw CString(kNoConfig);
    } else {
      // Interleaved comes first for devices that deliver picture and sound in one stream, such as
      // DV; plain video is the fallback.
      c.videoCaptureConfig = FindStreamConfig(c.builder, PIN_CATEGORY_CAPTURE, MEDIATYPE_Interleaved, video);
      if (!c.videoCaptureConfig) c.videoCaptureConfig = FindStreamConfig(c.builder, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, video);
      if (!c.videoCaptureConfig) throw CString(kNoConfig);
      c.videoPreviewConfig = FindStreamConfig(c.builder, PIN_CATEGORY_PREVIEW, MEDIATYPE_Interleaved, video);
      if (!c.videoPreviewConfig) c.videoPreviewConfig = FindStreamConfig(c.builder, PIN_CATEGORY_PREVIEW, MEDIATYPE_Video, video);
      if (!c.videoPreviewConfig) throw CString(kNoConfig);
      // With no audio device the sound has to come from the video device, from its capture pin or
      // else its preview pin.
      c.audioConfig = FindStreamConfig(c.builder, PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio, video);
      if (!c.audioConfig) c.audioConfig = FindStreamConfig(c.builder, PIN_CATEGORY_PREVIEW, MEDIATYPE_Audio, video);
      if (!c.audioConfig) throw CString(kNoConfig);
      // The same filter in both members is how RenderCaptureStreams knows to handle it once.
      c.audioFilter = video;
    }
    if (FAILED(c.builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, video, IID_IAMCrossbar,
                                        reinterpret_cast<void**>(&c.crossbar))) ||
        FAILED(c.builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, video, IID_IAMTVTuner,
                                        reinterpret_cast<void**>(&c.tuner))))
      throw CString(L"비디오 캡쳐 LOOK_UPSTREAM_ONLY 실패");
    if (c.tuner) {
      CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
      c.tuner->put_CountryCode(static_cast<long>(registry.ReadDWORD(L"Capture", L"Country", 1)));
      long channel = request->vchannel;
      // A channel in the request wins. A negative one falls back to the channel stored for this
      // device, and a default of 0xFFFFFFFF turns back into -1 through the casts, so the tuner is
      // then left where it is.
      if (channel < 0)
        channel = static_cast<long>(static_cast<int>(registry.ReadDWORD(L"Capture\\" + c.videoName, L"Channel",
                                                                        static_cast<DWORD>(-1))));
      if (channel >= 0) {
        OAFilterState state = State_Stopped;
        // The state is asked for with no waiting time. Only a running graph is paused around the
        // channel change and run again; a paused or stopped one stays so.
        const bool running = m_graph->pMC && SUCCEEDED(m_graph->pMC->GetState(0, &state)) && state == State_Running;
        if (running) m_graph->pMC->Pause();
        c.tuner->put_Channel(channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
        if (running) m_graph->pMC->Run();
      }
    }
  }
  if (audio) {
    if (FAILED(graph->AddFilter(audio, audioFriendly))) throw CString(L"오디오 캡쳐 필터 추가 실패");
    c.audioFilter = audio;
    c.audioConfig = FindStreamConfig(c.builder, PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio, audio);
    // Unlike the video branch, an audio device without a stream configuration is accepted and
    // audioConfig stays null.
    if (!c.audioConfig) c.audioConfig = FindStreamConfig(c.builder, PIN_CATEGORY_PREVIEW, MEDIATYPE_Audio, audio);
  }
  // Title and playback mode change only after every throw is passed, so a failed build leaves both
  // alone.
  request->title = L"라이브 재생";
  m_iPlaybackMode = kSourceDevice;
}

void CPlayerMainDlg::RenderCaptureStreams() {
  CaptureGraphMembers& c = capture_;
  if (!c.builder) return;
  // The audio filter is the video filter again when there is no audio device.
  IBaseFilter* devices[] = {c.videoFilter, c.audioFilter != c.videoFilter ? c.audioFilter.p : nullptr};
  for (IBaseFilter* device : devices) {
    if (!device) continue;
    // Each device is asked for both types since it may carry both. The results are ignored, so a
    // type it lacks does not stop the other, and the null sink leaves the choice of renderer to
    // the builder.
    for (const GUID* type : {&MEDIATYPE_Video, &MEDIATYPE_Audio})
      c.builder->RenderStream(&PIN_CATEGORY_CAPTURE, type, device, nullptr, nullptr);
  }
}

void CPlayerMainDlg::ReleaseCaptureGraph() { capture_.ReleaseAll(); }
