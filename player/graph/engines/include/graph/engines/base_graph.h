// The common face of the playback engines that are not DirectShow graphs (QuickTime, RealMedia, Flash):
// a COM object answering the control interfaces of a filter graph, so that the main window drives an
// engine with the code it uses for a real graph. The base keeps the event queue and the engine-free part
// of seeking; every operation an engine does not offer answers E_NOTIMPL.
#pragma once

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>
#include <dsutil/without_late_binding.h>

#include <graph/graph_builder_interfaces.h>

// The values are spelled out and none is zero, so a zeroed variable cannot be mistaken for one of
// the engines.
enum GraphEngineType { GraphEngineRealMedia = 1, GraphEngineQuickTime = 2, GraphEngineFlash = 3 };

// Events the engine graphs post besides the system codes.
enum AltGraphEventCode : long {
  EC_ALT_AUDIO_CHANNELS = 0x8001,  // p1: number of audio channels
  // The text has to come from CoTaskMemAlloc because FreeEventParams hands p1 to CoTaskMemFree; a
  // literal or a new[] buffer would corrupt the heap. A null p1 is allowed and skipped.
  EC_ALT_ENGINE_ERROR = 0x8002,    // p1: ANSI text from CoTaskMemAlloc, freed by FreeEventParams
};

// A DirectShow filter graph does not know this interface, so a successful query for it also tells
// the caller that an engine graph is behind the pointer.
struct IGraphEngine : public IUnknown {
  // Returns the enum directly instead of an HRESULT, so there is no failure value to test for.
  virtual GraphEngineType STDMETHODCALLTYPE QueryEngineType() = 0;
};
// Ties the id to the type so that __uuidof(IGraphEngine) works, which the interface query in the
// base relies on.
__CRT_UUID_DECL(IGraphEngine, 0xB110CDE5, 0x6331, 0x4118, 0x8A, 0xAF, 0xA8, 0x70, 0xD6, 0xF7, 0xE2, 0xE4)

// IDispatch is shared by five of the interfaces below; every graph answers it with E_NOTIMPL.
class CBaseGraph : public CUnknown,
                   public IGraphBuilder2,
                   public WithoutLateBinding<IMediaControl, IMediaEventEx, IVideoWindow, IBasicVideo, IBasicAudio>,
                   public IMediaSeeking,
                   public IAMOpenProgress,
                   public IGraphEngine {
 public:
  // One queued event in the form GetEvent hands out. The struct has no destructor, so dropping a
  // copy frees nothing; a pointer in p1 must go through FreeEventParams exactly once.
  struct GMSG {
    long code;
    LONG_PTR p1, p2;
  };

  // There is no outer object, so the graph is its own owner. CUnknown starts the reference count
  // at zero, so the creator must take a reference before anything releases one.
  CBaseGraph();
  // Frees the events still queued. A derived graph that overrides FreeEventParams should call
  // FlushGraphEvents in its own destructor, since its override can no longer be reached from here.
  ~CBaseGraph() override;

  // Gives the IUnknown methods of all the bases one shared implementation that forwards to the
  // owner. A derived graph that adds another interface base has to repeat it, as the QuickTime
  // graph does for IVideoFrameStep.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  // Like the other stubs with output parameters, this leaves them unwritten, so a caller must test
  // the result before reading what it passed in.
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
  // IGraphBuilder
  STDMETHODIMP Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Render(IPin*) override { return E_NOTIMPL; }
  // The entry point for opening media, overridden by the QuickTime and RealMedia graphs.
  // AddSourceFilter forwards to it, so one override makes both calls work.
  STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  // The name is ignored and no playlist is passed on; the result is whatever RenderFile returns.
  STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP Abort() override { return E_NOTIMPL; }
  STDMETHODIMP ShouldOperationContinue() override { return E_NOTIMPL; }
  // IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ReconnectEx(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP RenderEx(IPin*, DWORD, DWORD*) override { return E_NOTIMPL; }
  // IGraphBuilder2
  STDMETHODIMP CheckPinDirection(IPin*, PIN_DIRECTION) override { return E_NOTIMPL; }
  STDMETHODIMP CheckPinConnected(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectPinToFilter(IPin*, IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectFilterToPin(IBaseFilter*, IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectPinToFilterDirect(IPin*, IBaseFilter*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveDownstream(IUnknown*) override { return E_NOTIMPL; }
  // The remove flag is ignored, as there is no filter to take out. A successful call adds a
  // reference that the caller must release.
  STDMETHODIMP LookupGraphInterface(REFIID iid, void** object, BOOL remove) override;
  STDMETHODIMP RegisterInRot() override { return E_NOTIMPL; }
  STDMETHODIMP RevokeFromRot() override { return E_NOTIMPL; }

  // IMediaControl
  STDMETHODIMP Run() override { return E_NOTIMPL; }
  STDMETHODIMP Pause() override { return E_NOTIMPL; }
  // StopWhenReady calls this virtually, so a graph that overrides Stop gets both. Left as it is,
  // both answer E_NOTIMPL.
  STDMETHODIMP Stop() override { return E_NOTIMPL; }
  STDMETHODIMP GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
  // The IMediaControl overload is separate from the wide-string RenderFile and does not forward to
  // it. A derived class that overrides the other one hides this name, though calls through an
  // IMediaControl pointer still arrive here.
  STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  // Stops at once through Stop, without first waiting for a paused state to be reached.
  STDMETHODIMP StopWhenReady() override;

  // IMediaEventEx
  STDMETHODIMP GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
  // Does not block, whatever the timeout. Each output pointer may be null, but the event leaves
  // the queue all the same, so a caller that omits p1 can no longer free a text carried there.
  STDMETHODIMP GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long timeout) override;
  // There is no event handle and no waiting here, so the end of playback has to be noticed through
  // the notify message and GetEvent.
  STDMETHODIMP WaitForCompletion(long, long*) override { return E_NOTIMPL; }
  STDMETHODIMP CancelDefaultHandling(long) override { return E_NOTIMPL; }
  STDMETHODIMP RestoreDefaultHandling(long) override { return E_NOTIMPL; }
  // Only EC_ALT_ENGINE_ERROR owns memory under this rule, and only in p1. For other codes, such as
  // EC_ALT_AUDIO_CHANNELS with its plain number, the call does nothing and returns S_OK.
  STDMETHODIMP FreeEventParams(long code, LONG_PTR p1, LONG_PTR p2) override;
  // Replaces the earlier window, message and instance together. Events already queued stay there,
  // and no message is posted again for them.
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, long message, LONG_PTR instance) override;
  // Notification cannot be paused by flags; passing a null window to SetNotifyWindow is the way to
  // turn it off.
  STDMETHODIMP SetNotifyFlags(long) override { return E_NOTIMPL; }
  STDMETHODIMP GetNotifyFlags(long*) override { return E_NOTIMPL; }

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* caps) override;
  // Tests the request against the virtual GetCapabilities, so a graph that overrides that method
  // changes this answer too. An empty request succeeds, and the caller's value is not modified.
  STDMETHODIMP CheckCapabilities(DWORD* caps) override;
  // Media time, in units of 100 ns, is the single format accepted: one second is 10,000,000. An
  // unsupported format gives S_FALSE, which SUCCEEDED lets through, so compare with S_OK.
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  // The base already advertises reading the duration and position and seeking to an absolute
  // position. A derived graph therefore has to override GetDuration, GetCurrentPosition and
  // SetPositions, or cut down GetCapabilities.
  STDMETHODIMP GetDuration(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  // QuickTime overrides the two rate methods and RealMedia does not, so a caller must be ready for
  // E_NOTIMPL when changing speed.
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

  // IVideoWindow
  STDMETHODIMP put_Caption(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_Caption(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowStyle(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowStyle(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowStyleEx(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowStyleEx(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_AutoShow(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_AutoShow(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowState(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowState(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_BackgroundPalette(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_BackgroundPalette(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Visible(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_Visible(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Left(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_Left(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Width(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_Width(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Top(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_Top(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Height(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_Height(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Owner(OAHWND) override { return E_NOTIMPL; }
  STDMETHODIMP get_Owner(OAHWND*) override { return E_NOTIMPL; }
  STDMETHODIMP put_MessageDrain(OAHWND) override { return E_NOTIMPL; }
  STDMETHODIMP get_MessageDrain(OAHWND*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BorderColor(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_BorderColor(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_FullScreenMode(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_FullScreenMode(long) override { return E_NOTIMPL; }
  STDMETHODIMP SetWindowForeground(long) override { return E_NOTIMPL; }
  STDMETHODIMP NotifyOwnerMessage(OAHWND, long, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  // The QuickTime and RealMedia graphs override this together with SetDestinationPosition; the
  // single-edge setters such as put_Left and put_Width keep answering E_NOTIMPL there.
  STDMETHODIMP SetWindowPosition(long, long, long, long) override { return E_NOTIMPL; }
  STDMETHODIMP GetWindowPosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMinIdealImageSize(long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaxIdealImageSize(long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP GetRestorePosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP HideCursor(long) override { return E_NOTIMPL; }
  STDMETHODIMP IsCursorHidden(long*) override { return E_NOTIMPL; }

  // IBasicVideo
  STDMETHODIMP get_AvgTimePerFrame(REFTIME*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BitRate(long*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BitErrorRate(long*) override { return E_NOTIMPL; }
  // Not a way to learn the picture size from the QuickTime or RealMedia graph: they override
  // GetVideoSize and leave the width and height properties alone.
  STDMETHODIMP get_VideoWidth(long*) override { return E_NOTIMPL; }
  STDMETHODIMP get_VideoHeight(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceLeft(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceLeft(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceWidth(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceWidth(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceTop(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceTop(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceHeight(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceHeight(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationLeft(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationLeft(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationWidth(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationWidth(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationTop(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationTop(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationHeight(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationHeight(long*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSourcePosition(long, long, long, long) override { return E_NOTIMPL; }
  STDMETHODIMP GetSourcePosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSourcePosition() override { return E_NOTIMPL; }
  STDMETHODIMP SetDestinationPosition(long, long, long, long) override { return E_NOTIMPL; }
  STDMETHODIMP GetDestinationPosition(long*, long*, long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultDestinationPosition() override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoSize(long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoPaletteEntries(long, long, long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentImage(long*, long*) override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingDefaultSource() override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingDefaultDestination() override { return E_NOTIMPL; }

  // IBasicAudio
  STDMETHODIMP put_Volume(long) override { return E_NOTIMPL; }
  // Levels are in hundredths of a decibel, as IBasicAudio defines them: 0 is full volume and
  // -10000 is silence. An engine with its own scale has to convert in both directions.
  STDMETHODIMP get_Volume(long*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Balance(long) override { return E_NOTIMPL; }
  STDMETHODIMP get_Balance(long*) override { return E_NOTIMPL; }

  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  // Not overridden by the RealMedia graph, which does override QueryProgress: its opening progress
  // can be watched but not cancelled through this interface.
  STDMETHODIMP AbortOperation() override { return E_NOTIMPL; }

 protected:
  // Queues an event and posts the notify message; without a notify window nothing is queued.
  void PostGraphEvent(long code, LONG_PTR p1, LONG_PTR p2);
  // Drops every queued event, freeing its parameters.
  void FlushGraphEvents();

 private:
  // Null means that nobody listens, and PostGraphEvent then frees events instead of queuing them.
  // The window is not owned, and its validity is tested only when it is set.
  HWND m_notifyWindow = nullptr;
  UINT m_notifyMessage = 0;
  // Sent back unchanged as the lParam of the notify message, while wParam is zero. The event
  // itself is not in the message and must be fetched with GetEvent.
  LONG_PTR m_notifyInstance = 0;
  // The 10 is the number of list nodes allocated at a time, not a limit on queued events. The list
  // has no lock, so posting, taking and flushing belong on one thread.
  CAtlList<GMSG> m_events{10};
};
