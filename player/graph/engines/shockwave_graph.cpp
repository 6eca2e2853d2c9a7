/*
 * Makes the hosted Flash control look like a DirectShow graph: transport, seeking, video window,
 * volume and loading progress. The control can only play and stop, so m_state holds the difference
 * between paused and stopped, and GetState corrects it when the movie starts or ends by itself.
 * Time is counted in frames. Two nested windows are used, an outer one placed in the video window
 * and the control's window inside it. Volume bypasses the control and goes to the wave device.
 */
#include <graph/engines/shockwave_graph.h>

#include <mmsystem.h>

#include <cmath>

namespace DSObjects {

namespace {
constexpr long kSilence = -10000;
constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr long kLoaded = 4;
}  // namespace

// Turns hundredths of a decibel into a device volume with both channels equal. Level -5000 gives
// 10 percent, then 6553, packed as 0x19991999; level 0 gives 65536, which is capped at 0xFFFF.
DWORD FlashWaveVolumeOfLevel(long level) {
  // The formula would give 1 percent here, which is still audible, so silence is handled apart.
  if (level == kSilence) return 0;
  double v = std::trunc(std::pow(10.0, level / 5000.0 + 2.0));
  double device = std::trunc(v * 65536.0 / 100.0);
  DWORD channel = device <= 0 ? 0 : device >= 0xFFFF ? 0xFFFF : static_cast<DWORD>(device);
  return channel | (channel << 16);
}

// Averages both channels and works back through whole percents. Truncation loses a little:
// 0x19991999 averages 6553, which counts as 9 percent and comes back as -5228. Averages below 656
// count as silence.
long FlashLevelOfWaveVolume(DWORD volume) {
  DWORD average = ((volume & 0xFFFF) + (volume >> 16)) / 2;
  DWORD percent = average * 100 / 65536;
  if (percent == 0) return kSilence;
  long level = static_cast<long>(std::trunc((std::log10(static_cast<double>(percent)) - 2.0) * 5000.0));
  if (level >= 0) return 0;
  return level <= kSilence ? kSilence : level;
}

// The outer window must exist before the control's window, its child. If it fails, m_flash stays
// unset, which the other methods test for. Both windows start with no size until they are
// positioned.
CShockwaveGraph::CShockwaveGraph(HWND video_window, HRESULT* result) : m_videoWindow(video_window) {
  HRESULT hr = S_OK;
  m_outer = new CPlayerWindow;
  if (!m_outer->CreateEx(0, nullptr, L"", kStyle, 0, 0, 0, 0, video_window, nullptr)) {
    hr = E_FAIL;
  } else {
    m_flash = new CShockwaveFlash;
    if (!m_flash->Create(L"", kStyle, CRect(0, 0, 0, 0), m_outer, 0)) hr = E_FAIL;
  }
  if (result) *result = hr;
}

CShockwaveGraph::~CShockwaveGraph() {
  Stop();
  if (m_flash) m_flash->Stop();
  m_state = State_Stopped;
  if (m_outer && m_outer->m_hWnd) m_outer->ShowWindow(SW_HIDE);
  if (m_flash) {
    // The inner window goes first; destroying the outer one would take the child window with it
    // while the control was still active.
    m_flash->DestroyWindow();
    delete m_flash;
  }
  if (m_outer) {
    m_outer->DestroyWindow();
    delete m_outer;
  }
}

STDMETHODIMP CShockwaveGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!m_flash || FAILED(m_flash->LoadMovie(0, file))) return E_FAIL;
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::Run() {
  if (!m_flash) return E_FAIL;
  // A running movie is not started again, and the state changes only after the control obeys.
  if (m_state != State_Running && FAILED(m_flash->Play())) return E_FAIL;
  m_state = State_Running;
  m_outer->EnableWindow(TRUE);
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::Pause() {
  if (!m_flash) return E_FAIL;
  // Pausing stops the movie only if it was running; from the stopped state it just records the
  // pause.
  if (m_state == State_Running && FAILED(m_flash->Stop())) return E_FAIL;
  m_state = State_Paused;
  return S_OK;
}

// The movie stays where it is.
STDMETHODIMP CShockwaveGraph::Stop() {
  if (!m_flash || FAILED(m_flash->Stop())) return E_FAIL;
  m_state = State_Stopped;
  return S_OK;
}

// The movie may have started or ended by itself; a pause is left as it is.
STDMETHODIMP CShockwaveGraph::GetState(LONG, OAFilterState* state) {
  if (!m_flash) return E_FAIL;
  bool playing = false;
  if (FAILED(m_flash->IsPlaying(&playing))) return E_FAIL;
  if (playing && m_state == State_Stopped) {
    m_state = State_Running;
  } else {
    if (FAILED(m_flash->IsPlaying(&playing))) return E_FAIL;
    // This is how the end of a movie is noticed: it was running and no longer plays.
    if (!playing && m_state == State_Running) m_state = State_Stopped;
  }
  CheckPointer(state, E_POINTER);
  *state = m_state;
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::IsFormatSupported(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return *format == TIME_FORMAT_FRAME ? S_OK : S_FALSE;
}

STDMETHODIMP CShockwaveGraph::GetTimeFormat(GUID* format) {
  CheckPointer(format, E_POINTER);
  *format = TIME_FORMAT_FRAME;
  return S_OK;
}

// Shared by duration and position, which differ only in the getter passed in. Until the control is
// ready the answer is S_OK with 0, so callers cannot take zero as a sign of an empty movie.
HRESULT CShockwaveGraph::LoadedFrames(HRESULT (CShockwaveFlash::*read)(long*), LONGLONG* out) {
  CheckPointer(out, E_POINTER);
  *out = 0;
  if (!m_flash) return E_FAIL;
  long ready = 0, frames = 0;
  if (FAILED(m_flash->GetReadyState(&ready))) return E_FAIL;
  if (ready < kLoaded) return S_OK;
  if (FAILED((m_flash->*read)(&frames))) return E_FAIL;
  *out = frames;
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::GetDuration(LONGLONG* duration) {
  return LoadedFrames(&CShockwaveFlash::GetTotalFrames, duration);
}

STDMETHODIMP CShockwaveGraph::GetCurrentPosition(LONGLONG* position) {
  return LoadedFrames(&CShockwaveFlash::GetFrameNum, position);
}

// Only an absolute current position is accepted; the stop position and its flags are ignored. The
// value is a frame number, cut to 32 bits for the control.
STDMETHODIMP CShockwaveGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG*, DWORD) {
  if ((current_flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning) return E_INVALIDARG;
  CheckPointer(current, E_POINTER);
  if (!m_flash) return E_FAIL;
  if (FAILED(m_flash->PutFrameNum(static_cast<long>(*current & 0xFFFFFFFF)))) return E_FAIL;
  // Setting the frame may start or halt the movie, so its playing state is matched to m_state
  // again: running resumes, paused or stopped halts.
  bool playing = false;
  if (FAILED(m_flash->IsPlaying(&playing))) return E_FAIL;
  if (m_state == State_Running && !playing && FAILED(m_flash->Play())) return E_FAIL;
  if (m_state != State_Running && playing && FAILED(m_flash->Stop())) return E_FAIL;
  if (FAILED(m_flash->PutQuality(1))) return E_FAIL;
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::SetWindowPosition(long x, long y, long width, long height) {
  if (m_outer && m_outer->m_hWnd) m_outer->MoveWindow(x, y, width, height, TRUE);
  return S_OK;
}

// Coordinates are relative to the outer window, whose own place SetWindowPosition sets.
STDMETHODIMP CShockwaveGraph::SetDestinationPosition(long x, long y, long width, long height) {
  if (m_flash && m_flash->m_hWnd) m_flash->MoveWindow(x, y, width, height, TRUE);
  return S_OK;
}

// Acts on the inner window only. OATRUE is -1, so any other value, 1 included, hides it.
STDMETHODIMP CShockwaveGraph::put_Visible(long visible) {
  if (m_flash && m_flash->m_hWnd) m_flash->ShowWindow(visible == OATRUE ? SW_SHOW : SW_HIDE);
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::get_Visible(long* visible) {
  CheckPointer(visible, E_POINTER);
  *visible = m_flash && m_flash->m_hWnd && m_flash->IsWindowVisible() ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::GetVideoSize(long* width, long* height) {
  CheckPointer(width, E_POINTER);
  CheckPointer(height, E_POINTER);
  // Reports the size of the video window, not of the movie. The rectangle starts empty, so a
  // failed query takes the same default of 384 by 288 as an empty window.
  RECT r{};
  ::GetWindowRect(m_videoWindow, &r);
  if (::IsRectEmpty(&r)) {
    *width = 384;
    *height = 288;
    PostGraphEvent(EC_ALT_AUDIO_CHANNELS, 2, 0);
  } else {
    *width = r.right - r.left;
    *height = r.bottom - r.top;
  }
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::put_Volume(long level) {
  ::waveOutSetVolume(reinterpret_cast<HWAVEOUT>(0), FlashWaveVolumeOfLevel(level));
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::get_Volume(long* level) {
  CheckPointer(level, E_POINTER);
  DWORD volume = 0;
  // Without a wave device there is no volume to report.
  if (::waveOutGetVolume(reinterpret_cast<HWAVEOUT>(0), &volume) != MMSYSERR_NOERROR) return E_FAIL;
  *level = FlashLevelOfWaveVolume(volume);
  return S_OK;
}

// Progress is a percentage: the total is fixed at 100 and the current value is what the control
// reports as loaded.
STDMETHODIMP CShockwaveGraph::QueryProgress(LONGLONG* total, LONGLONG* current) {
  CheckPointer(total, E_POINTER);
  CheckPointer(current, E_POINTER);
  long percent = 0;
  if (!m_flash || FAILED(m_flash->PercentLoaded(&percent))) return E_FAIL;
  *total = 100;
  *current = percent;
  return S_OK;
}

}  // namespace DSObjects
