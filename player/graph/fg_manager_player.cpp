/*
 * Extends the candidate lists with renderers and the audio switcher, then specialises the manager
 * for file playback, DVD and capture. The player's constructor fixes one video and one audio base
 * merit, and the other candidates are placed by small offsets from them. The derived constructors
 * add their own candidates after it, relying on those merits. For a DVD, RenderFile opens a
 * navigator through AddSourceFilter, which tries the registered class and then a built-in one, and
 * connects its pins.
 */
#include <graph/fg_manager_player.h>

#include <filters/switcher/audio_switcher.h>
#include <filters/dvdnav/dvd_navigator.h>
#include <graph/filters/deinterlacer_filter.h>

#include <graph/internal_filters.h>
#include <graph/renderer_merits.h>
#include <graph/source_choice.h>

#include <dsutil/ds_util.h>
#include <dsutil/null_renderers.h>
#include <app/settings/player_settings.h>

namespace {

const CLSID kBlockedBesideSwitcher = {0xD3CD7858, 0x971A, 0x4838, {0xAC, 0xEC, 0x40, 0xCA, 0x5D, 0x52, 0x9D, 0xC8}};
const CLSID kBlockedInDvd = {0xF50B3F13, 0x19C4, 0x11CF, {0xAA, 0x9A, 0x02, 0x60, 0x8C, 0x9B, 0xAB, 0xA2}};
const CLSID kRatDvdReader = {0x482D10B6, 0x376E, 0x4411, {0x8A, 0x17, 0x83, 0x38, 0x00, 0xA0, 0x65, 0xDB}};

// Returns a new candidate that the caller must own, or null when the table has no such filter. The
// table's types are replaced by one major type with any subtype.
CFGFilter* InternalRenderer(const CLSID& clsid, const GUID& major) {
  const InternalFilter* row = FindInternalFilter(clsid);
  if (!row) return nullptr;
  CFGFilterInternal* candidate = MakeInternalCandidate(*row, row->name, row->merit);
  candidate->ReplaceMediaTypes({major, GUID_NULL});
  return candidate;
}

}  // namespace

// Turns the renderer mode into candidates appended to out, which owns them. A mode outside 1 to 8
// adds nothing, so the choice is left to the other candidates.
void AddVideoRendererCandidates(int mode, HWND window, FilterMerit64 merit, const COrvalonPlayerAppSettings* settings,
                                std::vector<std::unique_ptr<CFGFilter>>& out) {
  auto renderer = [&](const CLSID& clsid, const wchar_t* name, FilterMerit64 m) {
    out.emplace_back(new CFGFilterVideoRenderer(window, clsid, name, m, settings));
  };
  switch (mode) {
    case 1: renderer(CLSID_OverlayMixer, L"Overlay Mixer", merit); break;
    case 2: renderer(CLSID_VideoMixingRenderer, L"Video Mixing Render 7 (Windowed)", merit); break;
    case 3: renderer(CLSID_VideoMixingRenderer9, L"Video Mixing Render 9 (Windowed)", merit); break;
    case 4:
    case 6:
      // The chosen renderer takes the full merit and the fallback one less, so sorting by merit
      // puts the fallback behind it.
      renderer(mode == 4 ? CLSID_VMR7AllocatorPresenter : CLSID_DXRAllocatorPresenter,
               mode == 4 ? L"Video Mixing Render 7 (Renderless)" : L"DXR Video Renderer", merit);
      // The system default mode (VMR-7 renderless) fails to set up under Wine: VMR-9 renderless comes next.
      renderer(CLSID_VMR9AllocatorPresenter, L"Video Mixing Render 9 (Renderless)", merit - 1);
      break;
    case 5: renderer(CLSID_VMR9AllocatorPresenter, L"Video Mixing Render 9 (Renderless)", merit); break;
    case 7:
    case 8:
      if (CFGFilter* null = InternalRenderer(mode == 7 ? nullrenderer::VideoClsid : nullrenderer::UVideoClsid,
                                             MEDIATYPE_Video)) {
        out.emplace_back(null);
      }
      break;
    default: break;
  }
}

CFGManagerPlayer::CFGManagerPlayer(LPCTSTR name, LPUNKNOWN owner, UINT sourceFlags, UINT transformFlags,
                                   HWND window, LPCWSTR itemName, COrvalonPlayerAppSettings& settings)
    : CFGManagerCustom(name, owner, sourceFlags, transformFlags, itemName, settings), m_window(window) {
  RendererMerits merits;
  // Merits worked out beforehand are used when available, and otherwise the mapper is asked now.
  if (!TakeRendererMeritsAhead(merits)) merits = ReadRendererMerits(m_mapper, kRendererStartMerit);
  // The offset lifts the player's choice above the merit read for the registered renderers and
  // leaves room below it. With a merit of M the renderer gets M + 0x100, and a fallback one lower
  // still stands above M.
  m_videoMerit = merits.video + 0x100;
  m_audioMerit = merits.audio + 0x100;
  if (Settings().UseAudioSw) {
    if (const InternalFilter* row = FindInternalFilter(CLSID_AudioSwitcher))
      m_transforms.emplace_back(MakeInternalCandidate(*row, L"Audio Switcher", m_audioMerit + 0x100));
    m_transforms.emplace_back(new CFGFilterRegistry(kBlockedBesideSwitcher, MERIT64_UNUSABLE));
  }
  AddVideoRendererCandidates(Settings().SetDShow, m_window, m_videoMerit, &Settings(), m_transforms);
  const CStringW& audio = Settings().AudioFilterConf;
  CFGFilter* audioRenderer = nullptr;
  if (audio == L"Null Audio Renderer (Any)") {
    audioRenderer = InternalRenderer(nullrenderer::AudioClsid, MEDIATYPE_Audio);
  } else if (audio == L"Null Audio Renderer (Uncompressed)") {
    audioRenderer = InternalRenderer(nullrenderer::UAudioClsid, MEDIATYPE_Audio);
  } else if (!audio.IsEmpty()) {
    // Any other setting is taken as the display name of a registered filter. An empty one adds no
    // audio renderer of the player's own.
    audioRenderer = new CFGFilterRegistry(audio, m_audioMerit);
    audioRenderer->ReplaceMediaTypes({MEDIATYPE_Audio, GUID_NULL});
  }
  if (audioRenderer) m_transforms.emplace_back(audioRenderer);
}

STDMETHODIMP CFGManagerPlayer::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  CAutoLock lock(&m_lock);
  // A null output pin passes this test untouched and is reported as E_POINTER by the base method.
  if (output && GetPinFilterClsid(output) == CLSID_MPEG2Demultiplexer) {
    // Pins of empty or endless streams are never connected.
    CComQIPtr<IMediaSeeking> seeking = output;
    LONGLONG duration = 0;
    // A pin without seeking support is refused as well, since its duration cannot be known.
    if (!seeking || FAILED(seeking->GetDuration(&duration)) || duration <= 0) return E_FAIL;
  }
  return CFGManager::ConnectDirect(output, input, type);
}

// Shared by all DVD managers: a change affects every later AddSourceFilter call but no navigator
// already opened.
CLSID CFGManagerDVD::s_navigatorClsid = CLSID_DVDNavigator;

CFGManagerDVD::CFGManagerDVD(LPCTSTR name, LPUNKNOWN owner, UINT sourceFlags, UINT transformFlags, HWND window,
                             COrvalonPlayerAppSettings& settings)
    : CFGManagerPlayer(name, owner, sourceFlags, transformFlags, window, L"", settings) {
  // The Overlay Mixer is added one below the chosen renderer as a fallback. Mode 1 has already
  // added it at full merit.
  if (!Settings().fXPOrLater && Settings().SetDShow != 1) {
    m_transforms.emplace_back(
        new CFGFilterVideoRenderer(m_window, CLSID_OverlayMixer, L"Overlay Mixer", m_videoMerit - 1, &Settings()));
  }
  m_transforms.emplace_back(new CFGFilterRegistry(kBlockedInDvd, MERIT64_UNUSABLE));
}

// Adds the navigator to the graph, points it at the disc folder and returns it with a reference
// for the caller. On failure it is removed again and out is left unset, so another navigator can
// be tried on the same graph.
HRESULT CFGManagerDVD::OpenNavigator(IBaseFilter* navigator, const CStringW& path, IBaseFilter** out) {
  if (!navigator || FAILED(AddFilter(navigator, L"DVD Navigator"))) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  CComPtr<IDvdControl2> control;
  CComPtr<IDvdInfo2> info;
  navigator->QueryInterface(IID_IDvdControl2, reinterpret_cast<void**>(&control));
  navigator->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&info));
  HRESULT hr = S_OK;
  wchar_t found[MAX_PATH] = {};
  ULONG length = 0;
  // The folder is tried as given, then with VIDEO_TS appended, first without and then with a
  // backslash. "D:\" can succeed on the second form and "D:\film" on the third. An empty path
  // keeps the navigator's own choice of disc. In either case a directory must be reported back, or
  // no volume was found.
  if (!control || !info) {
    hr = E_NOINTERFACE;
  } else if (!path.IsEmpty() && FAILED(control->SetDVDDirectory(path)) &&
             FAILED(control->SetDVDDirectory(path + L"VIDEO_TS")) &&
             FAILED(control->SetDVDDirectory(path + L"\\VIDEO_TS"))) {
    hr = E_INVALIDARG;
  } else if (FAILED(info->GetDVDDirectory(found, MAX_PATH, &length)) || length == 0) {
    hr = E_INVALIDARG;
  }
  if (FAILED(hr)) {
    // A navigator that found no volume leaves the graph as it was.
    RemoveFilter(navigator);
    return hr;
  }
  // Stopping keeps the current position instead of going back to the start of the disc.
  control->SetOption(DVD_ResetOnStop, FALSE);
  // Time events then carry hours, minutes, seconds and frames instead of the older format.
  control->SetOption(DVD_HMSF_TimeCodeEvents, TRUE);
  *out = navigator;
  navigator->AddRef();
  return S_OK;
}

// Files with the .ratdvd extension get their own reader, and its result is final. For other paths
// a failure leads to the built-in navigator.
STDMETHODIMP CFGManagerDVD::AddSourceFilter(LPCWSTR file, LPCWSTR, IBaseFilter** out) {
  CAutoLock lock(&m_lock);
  CheckPointer(file, E_POINTER);
  CheckPointer(out, E_POINTER);
  CStringW path(file);
  path.TrimLeft();
  const bool ratDvd = GetFileExtension(path).MakeLower() == L".ratdvd";
  CComPtr<IBaseFilter> navigator;
  HRESULT hr = VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  if (SUCCEEDED(CoCreateInstance(ratDvd ? kRatDvdReader : s_navigatorClsid, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                 reinterpret_cast<void**>(&navigator)))) {
    hr = OpenNavigator(navigator, path, out);
    if (SUCCEEDED(hr) || ratDvd) return hr;
  }
  if (ratDvd) return hr;
  // The system's navigator is missing or reads no folder (Wine's reads none): ours takes the same steps.
  HRESULT made = S_OK;
  CComPtr<IBaseFilter> ours = new (std::nothrow) CDvdNavigatorFilter(nullptr, &made);
  if (ours && SUCCEEDED(made) && SUCCEEDED(OpenNavigator(ours, path, out))) return S_OK;
  // When the built-in navigator fails too, the error of the first attempt is returned.
  return hr;
}

STDMETHODIMP CFGManagerDVD::RenderFile(LPCWSTR file, LPCWSTR) {
  CAutoLock lock(&m_lock);
  CComPtr<IBaseFilter> navigator;
  HRESULT hr = AddSourceFilter(file, file, &navigator);
  if (FAILED(hr)) return hr;
  // The graph holds its own reference to the navigator, so releasing the local one on return does
  // not remove it.
  return ConnectFilterToPin(navigator, nullptr);
}

CFGManagerCapture::CFGManagerCapture(LPCTSTR name, LPUNKNOWN owner, UINT sourceFlags, UINT transformFlags,
                                     HWND window, COrvalonPlayerAppSettings& settings)
    : CFGManagerPlayer(name, owner, sourceFlags, transformFlags, window, L"", settings) {
  // The deinterlacer ranks 0x100 above the video renderer, so it is tried before the renderer
  // takes the stream. If the table has no such filter, capture goes on without it.
  if (const InternalFilter* row = FindInternalFilter(CLSID_Deinterlacer))
    m_transforms.emplace_back(MakeInternalCandidate(*row, L"Deinterlacer", m_videoMerit + 0x100));
  // The player's constructor blocks this class only when the audio switcher is in use; for capture
  // it is blocked in every case.
  m_transforms.emplace_back(new CFGFilterRegistry(kBlockedBesideSwitcher, MERIT64_UNUSABLE));
}
