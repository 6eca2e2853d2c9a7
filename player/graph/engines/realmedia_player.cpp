/*
 * Runs the RealMedia engine on behalf of the graph: finds its library through the registry,
 * creates an engine and a player, and answers their callbacks. Callbacks store state, position and
 * buffering for the graph to read, or post events to it. When the engine asks for a display site,
 * SitesNeeded has the derived client create one, and SitesNotNeeded takes it down again. The
 * windowed client shows the site in two nested child windows; the windowless one draws through a
 * presenter. Init must come first, and Deinit must run while the derived class still exists.
 */
#include "realmedia_player.h"

#include <app/settings/player_settings.h>
#include <graph/engines/realmedia_graph.h>
#include <graph/engines/realmedia_windowless_site.h>

#include <string>

namespace DSObjects {

namespace {
constexpr wchar_t kPreferencesKey[] = L"Software\\RealNetworks\\Preferences";
constexpr DWORD kWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The default value of a key as text of at most 259 characters; empty when it cannot be read.
std::wstring DefaultValue(HKEY parent, const wchar_t* subkey) {
  wchar_t value[MAX_PATH] = {};
  // One character less than the buffer is offered, so the zeroed last element always ends the
  // text.
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (::RegGetValueW(parent, subkey, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
  return value;
}

// The text of a buffer the engine hands back, bounded by the buffer's own size.
bool BufferText(IRMABuffer* buffer, CStringA* text) {
  UCHAR* data = nullptr;
  ULONG length = 0;
  // An empty or missing buffer counts as no text, and the caller then uses its own wording.
  if (!buffer || FAILED(buffer->Get(data, length)) || !data || !length) return false;
  ULONG end = 0;
  while (end < length && data[end]) ++end;
  *text = CStringA(reinterpret_cast<const char*>(data), static_cast<int>(end));
  return !text->IsEmpty();
}

// Copies the text, with its NUL, into COM task memory, because it travels as an event parameter
// and must outlive the callback that posts it. Null when memory runs out.
char* TaskText(const CStringA& text) {
  auto* copy = static_cast<char*>(::CoTaskMemAlloc(text.GetLength() + 1));
  if (copy) memcpy(copy, text.GetString(), text.GetLength() + 1);
  return copy;
}
}  // namespace

CRealMediaPlayer::CRealMediaPlayer(HWND parent, CRealMediaGraph* graph)
    : CUnknown(nullptr, nullptr), m_graph(graph), m_parent(parent) {}

CRealMediaPlayer::~CRealMediaPlayer() {
  // The derived destructors have already done this, so it normally finds nothing to do. Calling it
  // twice is harmless because it tests and clears what it releases.
  Deinit();
  m_site2.Release();
  m_site.Release();
  m_inner.DestroyWindow();
  m_outer.DestroyWindow();
}

STDMETHODIMP CRealMediaPlayer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  CheckPointer(object, E_POINTER);
  if (iid == __uuidof(IRMAErrorSink)) return GetInterface(static_cast<IRMAErrorSink*>(this), object);
  if (iid == __uuidof(IRMAClientAdviseSink)) return GetInterface(static_cast<IRMAClientAdviseSink*>(this), object);
  if (iid == __uuidof(IRMAAuthenticationManager))
    return GetInterface(static_cast<IRMAAuthenticationManager*>(this), object);
  if (iid == __uuidof(IRMASiteSupplier)) return GetInterface(static_cast<IRMASiteSupplier*>(this), object);
  if (iid == __uuidof(IRMAPassiveSiteWatcher))
    return GetInterface(static_cast<IRMAPassiveSiteWatcher*>(this), object);
  if (iid == __uuidof(IRMAAudioHook)) return GetInterface(static_cast<IRMAAudioHook*>(this), object);
  // The base client has no presenter to offer; the windowless client answers these two before it
  // gets here.
  if (iid == __uuidof(ISubPicAllocatorPresenter) || iid == __uuidof(IRMAVideoSurface)) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// "name=folder|" for every preference, ending in two NULs for the engine.
void CRealMediaPlayer::SetAccessPath() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, kPreferencesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::wstring list;
  for (DWORD index = 0;; ++index) {
    wchar_t name[MAX_PATH] = {};
    // Reset on each pass, because the call replaces it with the length of the name it returned.
    DWORD length = MAX_PATH - 1;
    if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring value = DefaultValue(key, name);
    if (value.empty()) continue;
    list += std::wstring(name) + L"=" + value + L"|";
  }
  ::RegCloseKey(key);
  if (list.empty()) return;
  // The bars hold the places of the NULs during conversion, since a conversion from c_str() would
  // stop at the first NUL. "A=x|B=y|" then becomes "A=x", NUL, "B=y", NUL, and one more NUL closes
  // the list.
  CStringA ansi(list.c_str());
  std::string path(ansi.GetString(), ansi.GetLength());
  for (char& c : path)
    if (c == '|') c = '\0';
  path += '\0';
  m_setAccessPath(path.c_str());
}

// Returns false at the first step that cannot be done without, leaving what was set up so far in
// the members; the caller must then call Deinit.
bool CRealMediaPlayer::Init() {
  std::wstring folder = DefaultValue(HKEY_CLASSES_ROOT, (std::wstring(kPreferencesKey) + L"\\DT_Common").c_str());
  if (folder.empty()) return false;
  if (folder.back() != L'\\') folder += L'\\';
  // The altered search path makes Windows look for the library's own dependencies in the engine's
  // folder instead of the player's.
  m_library = ::LoadLibraryExW((folder + L"pnen3260.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m_library) return false;
  m_createEngine = reinterpret_cast<RMACreateEngine>(reinterpret_cast<void*>(::GetProcAddress(m_library, "CreateEngine")));
  m_closeEngine = reinterpret_cast<RMACloseEngine>(reinterpret_cast<void*>(::GetProcAddress(m_library, "CloseEngine")));
  m_setAccessPath =
      reinterpret_cast<RMASetDLLAccessPath>(reinterpret_cast<void*>(::GetProcAddress(m_library, "SetDLLAccessPath")));
  if (!m_createEngine || !m_closeEngine || !m_setAccessPath) return false;
  // The engine is told where its components are before it is created.
  SetAccessPath();

  if (m_createEngine(&m_engine) != 0 || !m_engine) return false;
  if (FAILED(m_engine->CreatePlayer(m_player.p)) || !m_player) return false;
  // The site manager and class factory are further interfaces of the player object. Both are
  // required, since sites are registered through the one and windowed sites created through the
  // other.
  m_siteManager = CComQIPtr<IRMASiteManager>(m_player.p);
  m_classFactory = CComQIPtr<IRMACommonClassFactory>(m_player.p);
  if (!m_siteManager || !m_classFactory) return false;
  // Without an audio player there is no volume; playback still works.
  m_audioPlayer = CComQIPtr<IRMAAudioPlayer>(m_player.p);
  if (m_audioPlayer) {
    m_audioPlayer->AddPostMixHook(static_cast<IRMAAudioHook*>(this), FALSE, FALSE);
    m_volume.Attach(m_audioPlayer->GetAudioVolume());  // handed out with a reference
    if (CComQIPtr<IRMAAudioPushdown> pushdown = m_audioPlayer.p) pushdown->SetAudioPushdown(300);
  }
  if (CComQIPtr<IRMAErrorSinkControl> errors = m_player.p) errors->AddErrorSink(static_cast<IRMAErrorSink*>(this), 0, 6);
  if (FAILED(m_player->AddAdviseSink(static_cast<IRMAClientAdviseSink*>(this)))) return false;
  // Gives the engine this object's own IUnknown, so its requests for a site supplier or an
  // authentication manager arrive in NonDelegatingQueryInterface.
  m_player->SetClientContext(GetOwner());
  return true;
}

// Undoes Init in reverse dependency order and copes with an Init that stopped halfway. Callbacks
// are withdrawn first, then the sites, the player, the engine and finally the library.
// SitesNotNeeded calls the virtual DestroySite, so the derived object must still be whole if sites
// remain.
void CRealMediaPlayer::Deinit() {
  if (m_player) {
    m_player->Stop();
    if (CComQIPtr<IRMAErrorSinkControl> errors = m_player.p) errors->RemoveErrorSink(static_cast<IRMAErrorSink*>(this));
    m_player->RemoveAdviseSink(static_cast<IRMAClientAdviseSink*>(this));
    m_volume.Release();
    if (m_audioPlayer) m_audioPlayer->RemovePostMixHook(static_cast<IRMAAudioHook*>(this));
    m_audioPlayer.Release();
    // Sites the engine did not give back; each holds this client as its watcher.
    while (!m_sites.empty()) SitesNotNeeded(m_sites.begin()->first);
    if (m_engine) m_engine->ClosePlayer(m_player);
    // Released only now because removing the sites above still goes through the site manager.
    m_siteManager.Release();
    m_classFactory.Release();
    m_player.Release();
  }
  if (m_engine) {
    m_closeEngine(m_engine);
    m_engine.Release();
  }
  // The engine's objects run code from this library, so it is unloaded after the last of them is
  // released.
  if (m_library) ::FreeLibrary(m_library);
  m_library = nullptr;
}

STDMETHODIMP CRealMediaPlayer::ErrorOccurred(const UCHAR severity, const ULONG code, const ULONG, const char*,
                                             const char*) {
  // Only severities 0 to 4 are reported to the user; higher values are dropped.
  if (severity > 4) return S_OK;
  CStringA text;
  CComQIPtr<IRMAErrorMessages> messages = m_player.p;
  if (messages) {
    CComPtr<IRMABuffer> buffer;
    // Assigned to the raw pointer so that the reference returned with the text is taken over, not
    // counted a second time.
    buffer.p = messages->GetErrorText(static_cast<PN_RESULT>(code));
    if (!BufferText(buffer, &text)) text.Empty();
  }
  if (text.IsEmpty()) text = "RealMedia error";
  // The event carries the copy away with it; nothing here frees it once it is posted.
  if (char* copy = TaskText(text)) m_graph->PostEvent(EC_ALT_ENGINE_ERROR, reinterpret_cast<LONG_PTR>(copy), 0);
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::OnPosLength(ULONG position, ULONG length) {
  // Milliseconds to 100 ns units: 1500 becomes 15,000,000. The cast comes before the
  // multiplication because the product would overflow 32 bits after about seven minutes.
  m_position = static_cast<REFERENCE_TIME>(position) * 10000;
  m_duration = static_cast<REFERENCE_TIME>(length) * 10000;
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::OnStatisticsChanged() {
  m_graph->PostEvent(EC_LENGTH_CHANGED, 0, 0);
  return S_OK;
}

// Takes over the target time before the seek is finished, so a position read meanwhile does not
// show the old place.
STDMETHODIMP CRealMediaPlayer::OnPreSeek(ULONG, ULONG new_time) {
  m_position = static_cast<REFERENCE_TIME>(new_time) * 10000;
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::OnPostSeek(ULONG, ULONG new_time) {
  m_position = static_cast<REFERENCE_TIME>(new_time) * 10000;
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::OnStop() {
  m_position = 0;
  m_state = State_Stopped;
  // A stop the graph did not ask for means the file has played to its end.
  if (m_requestedState != State_Stopped) m_graph->PostEvent(EC_COMPLETE, 0, 0);
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::OnPause(ULONG) {
  m_state = State_Paused;
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::OnBegin(ULONG) {
  m_state = State_Running;
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::OnBuffering(ULONG, USHORT percent) {
  m_bufferingPercent = percent;
  return S_OK;
}

// No log-in dialog exists.
STDMETHODIMP CRealMediaPlayer::HandleAuthenticationRequest(IRMAAuthenticationManagerResponse* response) {
  if (!response) return E_POINTER;
  // Refused at once with no name or password, so the engine gets its answer and does not wait.
  return response->AuthenticationRequestDone(PNR_NOT_AUTHORIZED, nullptr, nullptr);
}

// Creates the display site for one request and registers it with the engine. Only one site exists
// at a time, so a second request is refused until SitesNotNeeded has run. On failure the steps
// already taken are undone and no member is changed.
STDMETHODIMP CRealMediaPlayer::SitesNeeded(UINT request, IRMAValues* properties) {
  if (!properties) return E_INVALIDARG;
  if (m_site || !m_parent) return PNR_UNEXPECTED;
  CComPtr<IRMASite> site;
  if (!CreateSite(&site) || !site) return E_FAIL;
  CComQIPtr<IRMASite2> site2 = site.p;
  CComQIPtr<IRMAValues> values = site.p;
  if (!site2 || !values) {
    DestroySite(site);
    return E_NOINTERFACE;
  }
  CComPtr<IRMABuffer> value;
  // The site is labelled so the engine can match it to a stream: "playto" is passed on as
  // "channel", and only without it does "name" become "LayoutGroup".
  if (SUCCEEDED(properties->GetPropertyCString("playto", value.p)) && value) {
    values->SetPropertyCString("channel", value);
  } else {
    value.Release();
    if (SUCCEEDED(properties->GetPropertyCString("name", value.p)) && value)
      values->SetPropertyCString("LayoutGroup", value);
  }
  // Watching starts before the site is added, so a size set while it is being added is not missed.
  site2->AddPassiveSiteWatcher(static_cast<IRMAPassiveSiteWatcher*>(this));
  HRESULT hr = m_siteManager->AddSite(site);
  if (FAILED(hr)) {
    site2->RemovePassiveSiteWatcher(static_cast<IRMAPassiveSiteWatcher*>(this));
    DestroySite(site);
    return hr;
  }
  m_site = site;
  m_site2 = site2;
  // The map takes over the local reference, which SitesNotNeeded releases; m_site and m_site2 hold
  // their own.
  m_sites[request] = site.Detach();
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::SitesNotNeeded(UINT request) {
  auto it = m_sites.find(request);
  if (it == m_sites.end()) return E_INVALIDARG;
  IRMASite* site = it->second;
  // Erased before the engine is called, so the entry cannot be found twice and the loop in Deinit
  // comes to an end.
  m_sites.erase(it);
  m_siteManager->RemoveSite(site);
  if (CComQIPtr<IRMASite2> site2 = site) site2->RemovePassiveSiteWatcher(static_cast<IRMAPassiveSiteWatcher*>(this));
  m_site.Release();
  m_site2.Release();
  // The map's former reference keeps the site alive up to here, so its window can be destroyed
  // before the last release below.
  DestroySite(site);
  site->Release();
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::DoneChangeLayout() {
  // The flag starts out true, so the first finished layout is announced even if no size arrived,
  // as 0 by 0. Later layouts are announced only after a new size was stored.
  if (m_sizeChanged) {
    m_graph->PostEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(m_videoWidth, m_videoHeight), 0);
    m_sizeChanged = false;
  }
  return S_OK;
}

STDMETHODIMP CRealMediaPlayer::SizeChanged(PNxSize* size) {
  if (!size) return E_POINTER;
  // The first size with both sides non-zero is kept as the video's own. Later ones can stem from
  // SetDestRect resizing the site and must not replace it.
  if (m_videoWidth && m_videoHeight) return S_OK;
  m_videoWidth = size->cx;
  m_videoHeight = size->cy;
  m_sizeChanged = true;
  return S_OK;
}

// The hook exists for this call: it learns the channel count from the audio format and passes it
// to the graph.
STDMETHODIMP CRealMediaPlayer::OnInit(RMAAudioFormat* format) {
  if (!format) return E_POINTER;
  m_graph->PostEvent(EC_ALT_AUDIO_CHANNELS, format->uChannels, 0);
  return S_OK;
}

CRealMediaPlayerWindowed::CRealMediaPlayerWindowed(HWND parent, CRealMediaGraph* graph)
    : CRealMediaPlayer(parent, graph) {
  // The outer window is the area the video may cover; the inner one, its child, is the picture and
  // is clipped by it. Both start empty and get their size from SetWindowRect and SetDestRect.
  if (m_outer.CreateEx(WS_EX_NOPARENTNOTIFY, nullptr, L"", kWindowStyle, 0, 0, 0, 0, parent, nullptr))
    m_inner.CreateEx(WS_EX_NOPARENTNOTIFY, nullptr, L"", kWindowStyle, 0, 0, 0, 0, m_outer.m_hWnd, nullptr);
}

// Deinit may call DestroySite, which is pure in the base class, so it has to run before this part
// of the object is gone.
CRealMediaPlayerWindowed::~CRealMediaPlayerWindowed() { Deinit(); }

void CRealMediaPlayerWindowed::SetWindowRect(RECT r) {
  if (m_outer.m_hWnd) m_outer.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void CRealMediaPlayerWindowed::SetDestRect(RECT r) {
  if (m_inner.m_hWnd) m_inner.MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  // The site does not follow its parent window by itself, so it is given the same size: a
  // rectangle from 10 to 330 makes it 320 wide.
  if (m_site) m_site->SetSize(PNxSize{r.right - r.left, r.bottom - r.top});
}

bool CRealMediaPlayerWindowed::CreateSite(IRMASite** out) {
  *out = nullptr;
  if (!m_classFactory || !m_inner.m_hWnd) return false;
  CComPtr<IRMASiteWindowed> windowed;
  if (FAILED(m_classFactory->CreateInstance(CLSID_IRMASiteWindowed, reinterpret_cast<void**>(&windowed))) ||
      !windowed)
    return false;
  bool input = CurrentAppSettings() && CurrentAppSettings()->RM;
  // A disabled window takes no mouse or keyboard input, which then goes to the parent window
  // unless the setting leaves input to the engine.
  UINT style = kWindowStyle | (input ? 0 : WS_DISABLED);
  if (FAILED(windowed->Create(m_inner.m_hWnd, style))) return false;
  // The query adds the reference the caller receives; the local pointer gives up its own on
  // return.
  return SUCCEEDED(windowed->QueryInterface(__uuidof(IRMASite), reinterpret_cast<void**>(out)));
}

void CRealMediaPlayerWindowed::DestroySite(IRMASite* site) {
  if (CComQIPtr<IRMASiteWindowed> windowed = site) windowed->Destroy();
}

}  // namespace DSObjects

namespace DSObjects {

namespace {

// The engine draws through the player's own site tree into a RealMedia presenter.
class CRealMediaPlayerWindowless : public CRealMediaPlayer {
 public:
  CRealMediaPlayerWindowless(HWND parent, CRealMediaGraph* graph, int mode) : CRealMediaPlayer(parent, graph) {
    PresenterSettingsSource settings = SettingsSourceOf(CurrentAppSettings());
    // Mode 2 selects the Direct3D 9 presenter, any other value the DirectDraw 7 one. If
    // m_presenter stays null, CreateSite fails and no picture is shown.
    if (mode == 2)
      CreateDX9AllocatorPresenter(CLSID_RM9AllocatorPresenter, parent, settings, &m_presenter);
    else
      CreateDX7AllocatorPresenter(CLSID_RM7AllocatorPresenter, parent, settings, &m_presenter);
  }
  ~CRealMediaPlayerWindowless() override {
    // Needed here for the virtual DestroySite, and so that the sites drawing to the presenter are
    // gone before it is released.
    Deinit();
    m_presenter.Release();
  }

  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // A null object pointer falls through to the base class, which answers with E_POINTER.
    if (m_presenter && object && (iid == __uuidof(ISubPicAllocatorPresenter) || iid == __uuidof(IRMAVideoSurface)))
      return m_presenter->QueryInterface(iid, object);
    return CRealMediaPlayer::NonDelegatingQueryInterface(iid, object);
  }

  bool CreateSite(IRMASite** out) override {
    *out = nullptr;
    CComQIPtr<IRMAVideoSurface> surface = m_presenter.p;
    if (!surface) return false;
    HRESULT hr = E_FAIL;
    auto* site = new (std::nothrow) CRealMediaWindowlessSite(&hr, m_player);
    if (!site) return false;
    // Held from here on, so the early return on a failed constructor frees the site.
    CComPtr<IRMASite> result = static_cast<IRMASite*>(site);
    if (FAILED(hr)) return false;
    site->SetOutputSurface(surface);
    *out = result.Detach();
    return true;
  }
  // Nothing to take down: this site has no window, and SitesNotNeeded releases the reference.
  void DestroySite(IRMASite*) override {}

  // Unlike the base class, which keeps the first usable size, the presenter is told of each one so
  // that its surface can match.
  STDMETHODIMP SizeChanged(PNxSize* size) override {
    if (!size) return E_POINTER;
    if (CComQIPtr<IRMAVideoSurface> surface = m_presenter.p) {
      RMABitmapInfoHeader header{};
      header.biWidth = size->cx;
      header.biHeight = size->cy;
      surface->BeginOptimizedBlt(&header);
    }
    return CRealMediaPlayer::SizeChanged(size);
  }

 private:
  CComPtr<ISubPicAllocatorPresenter> m_presenter;
};

}  // namespace

// Sole way to the class above, which is local to its namespace. Returns null when memory runs out,
// which the graph reports as E_OUTOFMEMORY.
CRealMediaPlayer* CreateRealMediaPlayerWindowless(HWND parent, CRealMediaGraph* graph, int mode) {
  return new (std::nothrow) CRealMediaPlayerWindowless(parent, graph, mode);
}

}  // namespace DSObjects
