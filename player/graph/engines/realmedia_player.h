// The RealMedia graph's engine client: loads the RealPlayer engine from its registered folder, creates one
// engine player, answers the callbacks the engine needs of its client and gives it one display site,
// either an engine window site in two player windows or the player's own windowless site.
#pragma once

#include <graph/engines/player_window.h>
#include <graph/engines/realmedia_interfaces.h>

#include <map>

namespace DSObjects {

class CRealMediaGraph;

// Shared base of both clients. It is reference counted and starts without a reference, so the
// creator calls AddRef, then Init, and later Deinit before Release. A derived class must call
// Deinit in its own destructor, because tearing down a site uses the virtual DestroySite.
class CRealMediaPlayer : public CUnknown,
                         public IRMAErrorSink,
                         public IRMAClientAdviseSink,
                         public IRMAAuthenticationManager,
                         public IRMASiteSupplier,
                         public IRMAPassiveSiteWatcher,
                         public IRMAAudioHook {
 public:
  CRealMediaPlayer(HWND parent, CRealMediaGraph* graph);
  ~CRealMediaPlayer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Reads 0 by 0 until the engine has reported a size.
  virtual SIZE GetVideoSize() { return {m_videoWidth, m_videoHeight}; }
  // Does nothing unless overridden; the windowed client moves its two windows here.
  virtual void SetWindowRect(RECT) {}
  virtual void SetDestRect(RECT) {}
  // On success *out holds a reference the caller owns; on failure it is null and the result false.
  virtual bool CreateSite(IRMASite** out) = 0;
  // Removes what CreateSite built for the site but leaves the reference to the caller.
  virtual void DestroySite(IRMASite* site) = 0;

  bool Init();
  void Deinit();

  // IRMAErrorSink
  STDMETHODIMP ErrorOccurred(const UCHAR severity, const ULONG code, const ULONG user_code, const char* user_text,
                             const char* more_info) override;
  // IRMAClientAdviseSink
  STDMETHODIMP OnPosLength(ULONG position, ULONG length) override;
  STDMETHODIMP OnPresentationOpened() override { return S_OK; }
  STDMETHODIMP OnPresentationClosed() override { return S_OK; }
  STDMETHODIMP OnStatisticsChanged() override;
  STDMETHODIMP OnPreSeek(ULONG old_time, ULONG new_time) override;
  STDMETHODIMP OnPostSeek(ULONG old_time, ULONG new_time) override;
  STDMETHODIMP OnStop() override;
  STDMETHODIMP OnPause(ULONG time) override;
  STDMETHODIMP OnBegin(ULONG time) override;
  STDMETHODIMP OnBuffering(ULONG flags, USHORT percent) override;
  STDMETHODIMP OnContacting(const char*) override { return S_OK; }
  // IRMAAuthenticationManager
  STDMETHODIMP HandleAuthenticationRequest(IRMAAuthenticationManagerResponse* response) override;
  // IRMASiteSupplier
  STDMETHODIMP SitesNeeded(UINT request, IRMAValues* properties) override;
  STDMETHODIMP SitesNotNeeded(UINT request) override;
  STDMETHODIMP BeginChangeLayout() override { return E_NOTIMPL; }
  STDMETHODIMP DoneChangeLayout() override;
  // IRMAPassiveSiteWatcher
  STDMETHODIMP PositionChanged(PNxPoint*) override { return E_NOTIMPL; }
  STDMETHODIMP SizeChanged(PNxSize* size) override;
  // IRMAAudioHook
  STDMETHODIMP OnInit(RMAAudioFormat* format) override;
  // The samples are left untouched; the hook is installed for OnInit alone.
  STDMETHODIMP OnBuffer(RMAAudioData*, RMAAudioData*) override { return E_NOTIMPL; }

  // For the graph.
  CComPtr<IRMAPlayer> m_player;
  // Null when the engine has no audio player; the graph's volume calls then fail.
  CComPtr<IRMAVolume> m_volume;
  // What the engine last confirmed, written by OnBegin, OnPause and OnStop.
  OAFilterState m_state = State_Stopped;
  // What the graph last asked for; OnStop compares it to recognise the end of the file.
  OAFilterState m_requestedState = State_Stopped;
  // In 100 ns units, converted from the engine's milliseconds.
  REFERENCE_TIME m_position = 0, m_duration = 0;
  int m_bufferingPercent = 100;

 protected:
  CRealMediaGraph* m_graph;
  HWND m_parent;
  int m_videoWidth = 0, m_videoHeight = 0;
  bool m_sizeChanged = true;
  // Without windows in the windowless client, which never creates them.
  CPlayerWindow m_outer, m_inner;
  CComPtr<IRMACommonClassFactory> m_classFactory;
  // The current site, also held in m_sites. While it is set, SitesNeeded refuses another.
  CComPtr<IRMASite> m_site;
  CComPtr<IRMASite2> m_site2;

 private:
  void SetAccessPath();

  // These three point into m_library and can be called only while it is loaded.
  RMACreateEngine m_createEngine = nullptr;
  RMACloseEngine m_closeEngine = nullptr;
  RMASetDLLAccessPath m_setAccessPath = nullptr;
  HMODULE m_library = nullptr;
  CComPtr<IRMAClientEngine> m_engine;
  CComPtr<IRMAAudioPlayer> m_audioPlayer;
  CComPtr<IRMASiteManager> m_siteManager;
  // Keyed by the engine's request number, which it passes again to give the site back.
  std::map<UINT, IRMASite*> m_sites;  // counted
};

// Lets the engine draw into its own window, placed inside m_inner, which is itself inside m_outer.
class CRealMediaPlayerWindowed : public CRealMediaPlayer {
 public:
  CRealMediaPlayerWindowed(HWND parent, CRealMediaGraph* graph);
  ~CRealMediaPlayerWindowed() override;
  void SetWindowRect(RECT r) override;
  void SetDestRect(RECT r) override;
  bool CreateSite(IRMASite** out) override;
  void DestroySite(IRMASite* site) override;
};

}  // namespace DSObjects

namespace DSObjects {
// The client for a non-zero "SetRealMedia" setting (2: Direct3D 9 presenter, else DirectDraw 7).
CRealMediaPlayer* CreateRealMediaPlayerWindowless(HWND parent, CRealMediaGraph* graph, int mode);
}  // namespace DSObjects
