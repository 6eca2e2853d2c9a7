/*
 * Presents the RealMedia engine as a playback graph by forwarding each request to one client
 * object, which owns the engine player. The constructor picks the windowed or windowless client
 * from the settings and keeps it only if its Init succeeds; without a client, playback calls fail
 * and queries report neutral values. Commands go straight to the engine player, while state,
 * position, duration and buffering are read from fields the client's callbacks fill. Times are
 * converted between 100 ns units here and the engine's milliseconds.
 */
#include <graph/engines/realmedia_graph.h>

#include <app/settings/player_settings.h>

#include <cmath>

#include "realmedia_player.h"

namespace DSObjects {

namespace {
constexpr long kSilence = -10000;
}

// Maps a level in hundredths of a decibel to the engine's 0 to 100 on a logarithmic curve: 0 gives
// 100, -5000 gives 10 and -10000 gives 0. Levels above 0 are held at 100.
USHORT RealMediaVolumeOfLevel(long level) {
  if (level == kSilence) return 0;
  double v = std::trunc(std::pow(10.0, level / 5000.0 + 2.0));
  return static_cast<USHORT>(v <= 0 ? 0 : v >= 100 ? 100 : v);
}

// The inverse of the mapping above, so that a level set reads back close to itself.
long RealMediaLevelOfVolume(USHORT volume) {
  if (volume == 0) return kSilence;
  if (volume >= 100) return 0;
  // Volume 50 gives -1505, which maps back to 50. Volume 1 gives -10000, the same level as
  // silence, so it reads back as 0.
  long level = static_cast<long>(std::trunc((std::log10(static_cast<double>(volume)) - 2.0) * 5000.0));
  return level < kSilence ? kSilence : level;
}

CRealMediaGraph::CRealMediaGraph(HWND video_window, HRESULT* result) {
  HRESULT hr = S_OK;
  int mode = CurrentAppSettings() ? CurrentAppSettings()->SetRealMedia : 0;
  CRealMediaPlayer* client = nullptr;
  if (mode != 0)
    client = CreateRealMediaPlayerWindowless(video_window, this, mode);
  else
    client = new (std::nothrow) CRealMediaPlayerWindowed(video_window, this);
  if (!client) {
    hr = E_OUTOFMEMORY;
  } else {
    // The graph's own reference, dropped in the destructor, or below when Init fails.
    client->AddRef();
    if (client->Init()) {
      m_client = client;
    } else {
      // Init can fail halfway. Deinit releases whatever part was set up and withdraws the client's
      // callbacks before the reference is dropped.
      client->Deinit();
      client->Release();
      hr = E_FAIL;
    }
  }
  if (result) *result = hr;
}

CRealMediaGraph::~CRealMediaGraph() {
  if (m_client) {
    m_client->Deinit();
    m_client->Release();
  }
}

STDMETHODIMP CRealMediaGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
  CheckPointer(object, E_POINTER);
  if (iid == __uuidof(ISubPicAllocatorPresenter) || iid == __uuidof(IRMAVideoSurface)) {
    *object = nullptr;
    // The client decides: the windowless one passes the request to its presenter, the windowed one
    // refuses it.
    return m_client ? m_client->NonDelegatingQueryInterface(iid, object) : E_NOINTERFACE;
  }
  return CBaseGraph::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CRealMediaGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!m_client || !m_client->m_player) return E_FAIL;
  CStringA address(file ? file : L"");
  // The engine's own address buffer is 260 bytes.
  if (address.GetLength() >= MAX_PATH) return E_FAIL;
  if (address.Find("://") < 0) address = "file://" + address;
  // Forgets the buffering progress of an earlier file, so QueryProgress reports complete until the
  // engine says otherwise.
  m_client->m_bufferingPercent = 100;
  FlushGraphEvents();
  if (FAILED(m_client->m_player->OpenURL(address.GetString()))) return E_FAIL;
  m_client->m_player->Pause();
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::Run() {
  if (!m_client || !m_client->m_player) return E_FAIL;
  // Recorded before the engine is called, because the client's OnStop compares against it to tell
  // the end of the file from a requested stop.
  m_client->m_requestedState = State_Running;
  return FAILED(m_client->m_player->Begin()) ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::Pause() {
  if (!m_client || !m_client->m_player) return E_FAIL;
  m_client->m_requestedState = State_Paused;
  return FAILED(m_client->m_player->Pause()) ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::Stop() {
  if (!m_client || !m_client->m_player) return E_FAIL;
  // Must be set before Stop, or the OnStop callback would announce the end of playback with
  // EC_COMPLETE.
  m_client->m_requestedState = State_Stopped;
  return FAILED(m_client->m_player->Stop()) ? E_FAIL : S_OK;
}

// Reports what the engine last confirmed through its callbacks, which can lag behind the state
// Run, Pause or Stop asked for.
STDMETHODIMP CRealMediaGraph::GetState(LONG, OAFilterState* state) {
  CheckPointer(state, E_POINTER);
  *state = m_client ? m_client->m_state : static_cast<OAFilterState>(State_Stopped);
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::GetDuration(LONGLONG* duration) {
  CheckPointer(duration, E_POINTER);
  *duration = m_client ? m_client->m_duration : 0;
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::GetCurrentPosition(LONGLONG* position) {
  CheckPointer(position, E_POINTER);
  *position = m_client ? m_client->m_position : 0;
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG*, DWORD) {
  // Only absolute seeks are accepted, and the stop position is ignored.
  if ((current_flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning) return E_FAIL;
  CheckPointer(current, E_POINTER);
  if (!m_client || !m_client->m_player) return E_FAIL;
  // From 100 ns units to milliseconds: 15,000,000 becomes 1500.
  return FAILED(m_client->m_player->Seek(static_cast<ULONG>(*current / 10000))) ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::SetWindowPosition(long left, long top, long width, long height) {
  if (m_client) m_client->SetWindowRect(RECT{left, top, left + width, top + height});
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::SetDestinationPosition(long left, long top, long width, long height) {
  if (m_client) m_client->SetDestRect(RECT{left, top, left + width, top + height});
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::GetVideoSize(long* width, long* height) {
  CheckPointer(width, E_POINTER);
  CheckPointer(height, E_POINTER);
  SIZE size = m_client ? m_client->GetVideoSize() : SIZE{0, 0};
  *width = size.cx;
  *height = size.cy;
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::put_Volume(long level) {
  // The volume object is absent when the engine offers no audio player, even though playback
  // works.
  if (!m_client || !m_client->m_volume) return E_UNEXPECTED;
  return FAILED(m_client->m_volume->SetVolume(RealMediaVolumeOfLevel(level))) ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::get_Volume(long* level) {
  if (!m_client || !m_client->m_volume) return E_UNEXPECTED;
  CheckPointer(level, E_POINTER);
  *level = RealMediaLevelOfVolume(m_client->m_volume->GetVolume());
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::QueryProgress(LONGLONG* total, LONGLONG* current) {
  CheckPointer(total, E_POINTER);
  CheckPointer(current, E_POINTER);
  *total = 100;
  // Zero is reported as complete, so a client that has not begun to count does not look stalled;
  // 40 stays 40.
  int percent = m_client ? m_client->m_bufferingPercent : 100;
  *current = percent == 0 ? 100 : percent;
  return S_OK;
}

}  // namespace DSObjects
