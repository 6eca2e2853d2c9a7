// Seeking of the switcher's output, answered by the upstream filters: queries
// go to the selected input's upstream pin, changes to every input's.
#pragma once

#include <atl.h>
#include <dshow_base.h>

// A forward declaration is enough for the pointer below; the definitions that use the filter's
// members include its full header.
class CStreamSwitcherFilter;

class CStreamSwitcherPassThru : public IMediaSeeking, public CMediaPosition {
 public:
  // phr is handed to the base class; the constructor body reports no failure of its own.
  CStreamSwitcherPassThru(LPUNKNOWN owner, HRESULT* phr, CStreamSwitcherFilter* filter);

  // IUnknown is inherited twice, through IMediaSeeking and through CMediaPosition. The macro
  // implements it once for both and delegates to the owner, so reference counts and QueryInterface
  // are the owner's when there is one.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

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

 private:
  // Both templates are defined in the .cpp file, so they can be instantiated there alone. Out is
  // filled with a counted reference on success.
  template <class I>
  HRESULT ForwardQuery(CComPtr<I>& out);
  // Calls f on every input's upstream interface; the selected input's result, E_NOTIMPL when it made none.
  template <class I, class F>
  HRESULT ForwardToAll(F f);

  // A plain pointer without a reference of its own. It is used without a null test by the
  // forwarding calls, so the filter must be valid and outlive this object.
  CStreamSwitcherFilter* m_pFilter;
};
