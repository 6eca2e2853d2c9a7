/*
 * Plays QuickTime movies behind the filter-graph interfaces by translating each request into calls
 * through the qt::Api table. The constructor picks an optional presenter, starts QuickTime and
 * creates an outer window with the movie window inside it; RenderFile then opens the movie that
 * the other methods work on. The movie window owns the movie, its controller and the playback
 * state, so methods check for it first. Times are converted between movie units and 100-nanosecond
 * units, and volumes between hundredths of a decibel and QuickTime's 0 to 256.
 */
#include <graph/engines/quicktime_graph.h>

#include <app/settings/player_settings.h>
#include <graph/presenters/allocator_presenters.h>

#include <cmath>

#include "quicktime_api.h"
#include "quicktime_window.h"

namespace DSObjects {

namespace {
constexpr long kSilence = -10000;

// The scale is movie units per second and must not be zero. At scale 600, time 1500 gives 25000 *
// 1000 = 25000000, which is 2.5 seconds; ToMovieTime turns that back into 1500. Division comes
// before the last multiplication, so results are multiples of 0.1 ms.
LONGLONG ToReferenceTime(LONGLONG t, LONGLONG scale) { return (t * 10000 / scale) * 1000; }
LONGLONG ToMovieTime(LONGLONG t, LONGLONG scale) { return scale * t / 1000 / 10000; }
}  // namespace

// A logarithmic curve: level 0 gives 257, capped to 256, and -1000 gives 147. Silence is handled
// apart because the curve only approaches zero.
short QuickTimeVolumeOfLevel(long level) {
  if (level == kSilence) return 0;
  double v = std::trunc(std::pow(10.0, level / 4152.41 + 2.41));
  return static_cast<short>(v <= 0 ? 0 : v >= 256 ? 256 : v);
}

// Inverse of the curve above, within rounding: 147 gives -1007. Volume 1 works out at -10007,
// below the range, and so reads as silence.
long QuickTimeLevelOfVolume(short volume) {
  if (volume <= 0) return kSilence;
  long level = static_cast<long>(std::trunc((std::log10(static_cast<double>(volume)) - 2.41) * 4152.41));
  if (level >= 0) return 0;
  return level < -9999 ? kSilence : level;
}

CQuicktimeGraph::CQuicktimeGraph(HWND video_window, HRESULT* result) {
  HRESULT hr = E_FAIL;
  int mode = CurrentAppSettings() ? CurrentAppSettings()->SetQuickTime : 0;
  PresenterSettingsSource settings = SettingsSourceOf(CurrentAppSettings());
  if (mode == 1)
    CreateDX7AllocatorPresenter(CLSID_QT7AllocatorPresenter, video_window, settings, &m_presenter);
  else if (mode == 2)
    CreateDX9AllocatorPresenter(CLSID_QT9AllocatorPresenter, video_window, settings, &m_presenter);
  // The presenter has to be created before this line, because with one both windows start hidden.
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (m_presenter ? 0 : WS_VISIBLE);

  m_qt = qt::LoadApi(&m_library);
  if (m_qt && m_qt->InitializeQTML(0) == 0) {
    // If this second step fails, the first is undone at once, since the destructor shuts QuickTime
    // down only when m_started is set.
    if (m_qt->EnterMovies() == 0)
      m_started = true;
    else
      m_qt->TerminateQTML();
  }
  if (m_started) {
    m_movieWindow = std::make_unique<CQuicktimeWindow>(m_qt, this, m_presenter.p);
    if (m_outer.CreateEx(WS_EX_NOPARENTNOTIFY, nullptr, L"", style, 0, 0, 0, 0, video_window, nullptr) &&
        m_movieWindow->CreateEx(WS_EX_NOPARENTNOTIFY, nullptr, L"", style, 0, 0, 0, 0, m_outer.m_hWnd, nullptr))
      hr = S_OK;
  }
  if (result) *result = hr;
}

CQuicktimeGraph::~CQuicktimeGraph() {
  // The order matters: the movie must be closed while QuickTime still runs, and the library can be
  // freed only after the last call through m_qt, whose pointers lead into it.
  if (m_movieWindow) {
    m_movieWindow->DestroyWindow();
    m_movieWindow->CloseMovie();
    m_movieWindow.reset();
  }
  m_outer.DestroyWindow();
  if (m_started) {
    m_qt->ExitMovies();
    m_qt->TerminateQTML();
  }
  m_presenter.Release();
  if (m_library) ::FreeLibrary(m_library);
}

STDMETHODIMP CQuicktimeGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
  CheckPointer(object, E_POINTER);
  if (iid == IID_IVideoFrameStep) return GetInterface(static_cast<IVideoFrameStep*>(this), object);
  // The presenter answers for its own interfaces, so callers can reach it through the graph;
  // without one the request falls through to the base class.
  if (m_presenter && (iid == __uuidof(ISubPicAllocatorPresenter) || iid == __uuidof(IQTVideoSurface)))
    return m_presenter->QueryInterface(iid, object);
  return CBaseGraph::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CQuicktimeGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  // The movie window object can exist without a window handle when creation failed in the
  // constructor, so both are checked.
  if (!m_movieWindow || !m_movieWindow->m_hWnd || !m_movieWindow->OpenMovie(file ? file : L"")) return E_FAIL;
  qt::Movie movie = m_movieWindow->movie();
  long tracks = m_qt->GetMovieTrackCount(movie);
  for (long i = 1; i <= tracks; ++i) {
    qt::Media media = m_qt->GetTrackMedia(m_qt->GetMovieIndTrack(movie, i));
    qt::OSType type = 0;
    m_qt->GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    if (type != qt::kSoundMediaType) continue;
    // The starting size is nominal, as QuickTime resizes the handle to fit the description it
    // writes.
    qt::Handle description = m_qt->NewHandle(4);
    if (!description) continue;
    m_qt->GetMediaSampleDescription(media, 1, description);
    bool found = false;
    // The channel count is read only when QuickTime's description reaches it.
    if (m_qt->GetMoviesError() == 0 && *description &&
        m_qt->GetHandleSize(description) >= static_cast<long>(qt::kSoundChannelsOffset + 2)) {
      short channels = 0;
      memcpy(&channels, *description + qt::kSoundChannelsOffset, sizeof(channels));
      PostGraphEvent(EC_ALT_AUDIO_CHANNELS, channels, 0);
      found = true;
    }
    m_qt->DisposeHandle(description);
    // The first sound track with a readable description decides the channel count. A movie without
    // one still opens, but no event is posted.
    if (found) break;
  }
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::Run() {
  if (!m_movieWindow) return S_OK;
  if (qt::Movie movie = m_movieWindow->movie()) {
    m_qt->StartMovie(movie);
    m_movieWindow->StartTimer();
  }
  // The state changes even with no movie open, so GetState reflects the last command.
  m_movieWindow->m_state = State_Running;
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::Pause() {
  if (!m_movieWindow) return S_OK;
  if (qt::Movie movie = m_movieWindow->movie()) {
    m_qt->StopMovie(movie);
    m_movieWindow->StopTimer();
  }
  m_movieWindow->m_state = State_Paused;
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::Stop() {
  if (!m_movieWindow) return S_OK;
  if (qt::Movie movie = m_movieWindow->movie()) {
    m_qt->StopMovie(movie);
    // Rewinding is what sets Stop apart from Pause, which keeps the position.
    m_qt->GoToBeginningOfMovie(movie);
    m_movieWindow->StopTimer();
  }
  m_movieWindow->m_state = State_Stopped;
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::GetState(LONG, OAFilterState* state) {
  CheckPointer(state, E_POINTER);
  *state = m_movieWindow ? m_movieWindow->m_state : static_cast<OAFilterState>(State_Stopped);
  return S_OK;
}

HRESULT CQuicktimeGraph::TimeScale(long* scale) {
  if (!m_movieWindow || !m_movieWindow->movie()) return E_UNEXPECTED;
  *scale = m_qt->GetMovieTimeScale(m_movieWindow->movie());
  // A zero scale is turned into a failure here because callers divide by it.
  return *scale ? S_OK : E_FAIL;
}

STDMETHODIMP CQuicktimeGraph::GetDuration(LONGLONG* duration) {
  CheckPointer(duration, E_POINTER);
  *duration = 0;
  long scale = 0;
  HRESULT hr = TimeScale(&scale);
  if (FAILED(hr)) return hr;
  *duration = ToReferenceTime(m_qt->GetMovieDuration(m_movieWindow->movie()), scale);
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::GetCurrentPosition(LONGLONG* position) {
  CheckPointer(position, E_POINTER);
  *position = 0;
  long scale = 0;
  HRESULT hr = TimeScale(&scale);
  if (FAILED(hr)) return hr;
  *position = ToReferenceTime(m_qt->GetMovieTime(m_movieWindow->movie(), nullptr), scale);
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG*, DWORD) {
  CheckPointer(current, E_POINTER);
  // Only absolute seeks are accepted; the stop position and its flags are ignored.
  if ((current_flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning) return E_INVALIDARG;
  long scale = 0;
  HRESULT hr = TimeScale(&scale);
  if (FAILED(hr)) return hr;
  qt::Movie movie = m_movieWindow->movie();
  m_qt->SetMovieTimeValue(movie, static_cast<qt::TimeValue>(ToMovieTime(*current, scale)));
  // With no controller attached, the movie is marked for redraw and given time at once, so that
  // the new position shows even while paused.
  if (!m_movieWindow->controller()) {
    m_qt->UpdateMovie(movie);
    m_qt->MoviesTask(movie, 0);
  }
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::SetRate(double rate) {
  if (!m_movieWindow || !m_movieWindow->movie()) return E_UNEXPECTED;
  // Converts to 16.16 fixed point: 1.5 becomes 0x18000.
  m_qt->SetMovieRate(m_movieWindow->movie(), static_cast<qt::Fixed>(rate * qt::kFixedOne));
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::GetRate(double* rate) {
  CheckPointer(rate, E_POINTER);
  *rate = 1.0;
  if (!m_movieWindow || !m_movieWindow->movie()) return E_UNEXPECTED;
  *rate = static_cast<double>(m_qt->GetMovieRate(m_movieWindow->movie())) / qt::kFixedOne;
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::SetWindowPosition(long x, long y, long width, long height) {
  if (m_outer.m_hWnd) m_outer.MoveWindow(x, y, width, height, TRUE);
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::SetDestinationPosition(long x, long y, long width, long height) {
  // With a presenter the movie window is left where it is, and the call still succeeds.
  if (m_presenter || !m_movieWindow || !m_movieWindow->m_hWnd) return S_OK;
  m_movieWindow->MoveWindow(x, y, width, height, TRUE);
  if (qt::MovieController controller = m_movieWindow->controller()) {
    // The box is relative to the movie window just moved, so it starts at 0, 0 whatever x and y
    // are.
    qt::Rect box{0, 0, static_cast<short>(height), static_cast<short>(width)};
    m_qt->MCPositionController(controller, &box, nullptr, qt::mcTopLeftMovie | qt::mcScaleMovieToFit);
  }
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::GetVideoSize(long* width, long* height) {
  CheckPointer(width, E_POINTER);
  CheckPointer(height, E_POINTER);
  *width = m_movieWindow ? m_movieWindow->width() : 0;
  *height = m_movieWindow ? m_movieWindow->height() : 0;
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::put_Volume(long level) {
  if (!m_movieWindow || !m_movieWindow->movie()) return E_UNEXPECTED;
  m_qt->SetMovieVolume(m_movieWindow->movie(), QuickTimeVolumeOfLevel(level));
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::get_Volume(long* level) {
  CheckPointer(level, E_POINTER);
  if (!m_movieWindow || !m_movieWindow->movie()) return E_UNEXPECTED;
  *level = QuickTimeLevelOfVolume(m_qt->GetMovieVolume(m_movieWindow->movie()));
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::Step(DWORD frames, IUnknown* step_object) {
  if (step_object) return E_INVALIDARG;
  if (frames == 0) return S_OK;
  if (!m_movieWindow || !m_movieWindow->movie()) return E_UNEXPECTED;
  qt::Movie movie = m_movieWindow->movie();
  // The unsigned count is read as signed, so 0xFFFFFFFF becomes -1 and steps one frame back.
  long count = static_cast<long>(frames);
  qt::TimeValue t = m_qt->GetMovieTime(movie, nullptr);
  const qt::OSType visual = qt::kVisualCharacteristic;
  qt::Fixed rate = count > 0 ? qt::kFixedOne : -qt::kFixedOne;
  // Negating in 64 bits keeps the most negative count from overflowing. Each pass searches from
  // the time the previous one found, so three steps chain three searches.
  for (long long i = 0, n = count > 0 ? count : -static_cast<long long>(count); i < n; ++i) {
    m_qt->GetMovieNextInterestingTime(movie, qt::nextTimeStep, 1, &visual, t, rate, &t, nullptr);
    if (m_qt->GetMoviesError() != 0) return E_FAIL;
    // Past either end there is nothing more to find; a huge count must not keep the window busy.
    if (t < 0) break;
  }
  // A target outside the movie leaves the position alone, yet completion is still posted below, so
  // a caller waiting for it is not left hanging.
  if (t >= 0 && t < m_qt->GetMovieDuration(movie)) {
    m_qt->SetMovieTimeValue(movie, t);
    if (m_qt->GetMoviesError() != 0) return E_FAIL;
    m_qt->UpdateMovie(movie);
    if (m_qt->GetMoviesError() != 0) return E_FAIL;
    m_qt->MoviesTask(movie, 0);
  }
  PostGraphEvent(EC_STEP_COMPLETE, 0, 0);
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::CanStep(long, IUnknown*) {
  return m_movieWindow && m_movieWindow->movie() ? S_OK : S_FALSE;
}

}  // namespace DSObjects
