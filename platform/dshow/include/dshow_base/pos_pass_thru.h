// Seeking handed upstream: a filter's output pin (or a renderer) answers
// IMediaSeeking and IMediaPosition by asking the pin connected to its input.
#pragma once

#include <dshow_base/sync.h>
#include <dshow_base/unknown.h>

// IMediaPosition; its IDispatch methods are answered minimally (no type library).
class CMediaPosition : public IMediaPosition, public CUnknown {
 public:
  CMediaPosition(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr = nullptr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override;
};

class CPosPassThru : public IMediaSeeking, public CMediaPosition {
 public:
  CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* pin);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  // IMediaPosition, in seconds, through the peer's IMediaSeeking.
  STDMETHODIMP get_Duration(REFTIME* length) override;
  STDMETHODIMP put_CurrentPosition(REFTIME time) override;
  STDMETHODIMP get_CurrentPosition(REFTIME* time) override;
  STDMETHODIMP get_StopTime(REFTIME* time) override;
  STDMETHODIMP put_StopTime(REFTIME time) override;
  STDMETHODIMP get_PrerollTime(REFTIME* time) override;
  STDMETHODIMP put_PrerollTime(REFTIME time) override;
  STDMETHODIMP put_Rate(double rate) override;
  STDMETHODIMP get_Rate(double* rate) override;
  STDMETHODIMP CanSeekForward(LONG* can) override;
  STDMETHODIMP CanSeekBackward(LONG* can) override;

  // The media time (100 ns units from the start of the media) of what was
  // rendered last; E_FAIL when this object does not know.
  virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) { return E_FAIL; }

 protected:
  HRESULT GetPeerSeeking(IMediaSeeking** seeking);
  // A media time in the time format the peer uses now.
  static HRESULT MediaTimeToCurrentFormat(IMediaSeeking* peer, LONGLONG media, LONGLONG* current);

  IPin* m_pPin;  // our input pin, not counted: it owns us
};

class CRendererPosPassThru : public CPosPassThru {
 public:
  CRendererPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* pin);

  // Called by the renderer for each sample it renders, with the sample's
  // times as media times (the segment's start plus the stream time at its rate).
  HRESULT RegisterMediaTime(LONGLONG start, LONGLONG end);
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT ResetMediaTime();
  // At end of stream the position is the stop position. Called on the
  // streaming thread, so it only takes note: upstream is asked when someone
  // asks for the position.
  HRESULT EOS();

 private:
  CCritSec m_PositionLock;
  LONGLONG m_StartMedia = 0;
  LONGLONG m_EndMedia = 0;
  BOOL m_bReset = TRUE;
  BOOL m_bAtEnd = FALSE;
};

// Makes a pass-through aggregated under outer; *passThru is its inner IUnknown.
HRESULT CreatePosPassThru(LPUNKNOWN outer, BOOL renderer, IPin* pin, IUnknown** passThru);
