/*
 * Relays the IMediaSeeking and IMediaPosition calls that reach the switcher's output to the pins
 * connected upstream of its inputs. Queries go through ForwardQuery, which asks the selected
 * input's upstream pin and hands back its answer unchanged. Setting positions, times, preroll or
 * rate goes through ForwardToAll, so that an input selected later has been given the same settings
 * as the current one. Both helpers look up the selection, the connection and the interface anew at
 * each call, so a switch or reconnection takes effect with the next call and no upstream pointer
 * is kept.
 */
#include "stream_switcher_pass_thru.h"

#include <filters/switcher/stream_switcher.h>

CStreamSwitcherPassThru::CStreamSwitcherPassThru(LPUNKNOWN owner, HRESULT* phr, CStreamSwitcherFilter* filter)
    : CMediaPosition(L"CStreamSwitcherPassThru", owner, phr), m_pFilter(filter) {}

STDMETHODIMP CStreamSwitcherPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // Answered here because the base class knows IMediaPosition but not IMediaSeeking. The cast
  // picks the IMediaSeeking base, whose vtable differs from that of CMediaPosition.
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

// On S_OK, out holds a counted reference to the upstream interface. No selected input, no
// connection and no such interface all give E_NOTIMPL, so the caller sees one answer for "cannot
// seek" and has to test just the HRESULT before using out.
template <class I>
HRESULT CStreamSwitcherPassThru::ForwardQuery(CComPtr<I>& out) {
  CStreamSwitcherInputPin* pin = m_pFilter->GetSelectedInput();
  if (!pin) return E_NOTIMPL;
  CComPtr<IPin> upstream;
  if (FAILED(pin->ConnectedTo(&upstream)) || !upstream) return E_NOTIMPL;
  if (FAILED(upstream->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&out))) || !out) return E_NOTIMPL;
  return S_OK;
}

// A failing or unconnected input does not stop the loop. With three inputs returning S_OK, E_FAIL
// and S_OK and the second selected, the result is E_FAIL, though the others have taken the change.
// If the selected input is unconnected, the result is E_NOTIMPL even when the others succeed.
template <class I, class F>
HRESULT CStreamSwitcherPassThru::ForwardToAll(F f) {
  HRESULT result = E_NOTIMPL;
  // Read once before the loop, so all results are compared with the same selection.
  CStreamSwitcherInputPin* selected = m_pFilter->GetSelectedInput();
  for (CStreamSwitcherInputPin* pin : m_pFilter->Inputs()) {
    CComPtr<IPin> upstream;
    if (FAILED(pin->ConnectedTo(&upstream)) || !upstream) continue;
    CComPtr<I> target;
    if (FAILED(upstream->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&target))) || !target) continue;
    HRESULT hr = f(target.p);
    if (pin == selected) result = hr;
  }
  return result;
}

// Expands to a whole method body, locals and return included, so it can stand once in a method and
// nothing may follow it. The smart pointer keeps the upstream interface alive until the call has
// returned.
#define FORWARD_SEEKING(call)                 \
  CComPtr<IMediaSeeking> seeking;             \
  HRESULT hr = ForwardQuery(seeking);         \
  return FAILED(hr) ? hr : seeking->call;
#define FORWARD_POSITION(call)                \
  CComPtr<IMediaPosition> position;           \
  HRESULT hr = ForwardQuery(position);        \
  return FAILED(hr) ? hr : position->call;

STDMETHODIMP CStreamSwitcherPassThru::GetCapabilities(DWORD* c) { FORWARD_SEEKING(GetCapabilities(c)) }
STDMETHODIMP CStreamSwitcherPassThru::CheckCapabilities(DWORD* c) { FORWARD_SEEKING(CheckCapabilities(c)) }
STDMETHODIMP CStreamSwitcherPassThru::IsFormatSupported(const GUID* f) { FORWARD_SEEKING(IsFormatSupported(f)) }
STDMETHODIMP CStreamSwitcherPassThru::QueryPreferredFormat(GUID* f) { FORWARD_SEEKING(QueryPreferredFormat(f)) }
STDMETHODIMP CStreamSwitcherPassThru::GetTimeFormat(GUID* f) { FORWARD_SEEKING(GetTimeFormat(f)) }
STDMETHODIMP CStreamSwitcherPassThru::IsUsingTimeFormat(const GUID* f) { FORWARD_SEEKING(IsUsingTimeFormat(f)) }
STDMETHODIMP CStreamSwitcherPassThru::SetTimeFormat(const GUID* f) { FORWARD_SEEKING(SetTimeFormat(f)) }
STDMETHODIMP CStreamSwitcherPassThru::GetDuration(LONGLONG* d) { FORWARD_SEEKING(GetDuration(d)) }
STDMETHODIMP CStreamSwitcherPassThru::GetStopPosition(LONGLONG* s) { FORWARD_SEEKING(GetStopPosition(s)) }
STDMETHODIMP CStreamSwitcherPassThru::GetCurrentPosition(LONGLONG* c) { FORWARD_SEEKING(GetCurrentPosition(c)) }
STDMETHODIMP CStreamSwitcherPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  FORWARD_SEEKING(ConvertTimeFormat(t, tf, s, sf))
}
STDMETHODIMP CStreamSwitcherPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { FORWARD_SEEKING(GetPositions(c, s)) }
STDMETHODIMP CStreamSwitcherPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { FORWARD_SEEKING(GetAvailable(e, l)) }
STDMETHODIMP CStreamSwitcherPassThru::GetRate(double* r) { FORWARD_SEEKING(GetRate(r)) }
STDMETHODIMP CStreamSwitcherPassThru::GetPreroll(LONGLONG* p) { FORWARD_SEEKING(GetPreroll(p)) }

STDMETHODIMP CStreamSwitcherPassThru::get_Duration(REFTIME* l) { FORWARD_POSITION(get_Duration(l)) }
STDMETHODIMP CStreamSwitcherPassThru::get_CurrentPosition(REFTIME* t) { FORWARD_POSITION(get_CurrentPosition(t)) }
STDMETHODIMP CStreamSwitcherPassThru::get_StopTime(REFTIME* t) { FORWARD_POSITION(get_StopTime(t)) }
STDMETHODIMP CStreamSwitcherPassThru::get_PrerollTime(REFTIME* t) { FORWARD_POSITION(get_PrerollTime(t)) }
STDMETHODIMP CStreamSwitcherPassThru::get_Rate(double* r) { FORWARD_POSITION(get_Rate(r)) }
STDMETHODIMP CStreamSwitcherPassThru::CanSeekForward(LONG* c) { FORWARD_POSITION(CanSeekForward(c)) }
STDMETHODIMP CStreamSwitcherPassThru::CanSeekBackward(LONG* c) { FORWARD_POSITION(CanSeekBackward(c)) }
#undef FORWARD_SEEKING
#undef FORWARD_POSITION

STDMETHODIMP CStreamSwitcherPassThru::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  // Capturing by reference is enough, since ForwardToAll runs the lambda before it returns and
  // does not store it.
  return ForwardToAll<IMediaSeeking>([&](IMediaSeeking* t) { return t->SetPositions(c, cf, s, sf); });
}
STDMETHODIMP CStreamSwitcherPassThru::SetRate(double rate) {
  // Tested before the loop, so a zero rate reaches none of the inputs. Negative rates are passed
  // on for the upstream filters to judge.
  if (rate == 0.0) return E_INVALIDARG;
  return ForwardToAll<IMediaSeeking>([&](IMediaSeeking* t) { return t->SetRate(rate); });
}
// This asks the upstream pins for IMediaPosition and does not convert to SetPositions, so a pin
// that offers just IMediaSeeking is skipped.
STDMETHODIMP CStreamSwitcherPassThru::put_CurrentPosition(REFTIME time) {
  return ForwardToAll<IMediaPosition>([&](IMediaPosition* t) { return t->put_CurrentPosition(time); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_StopTime(REFTIME time) {
  return ForwardToAll<IMediaPosition>([&](IMediaPosition* t) { return t->put_StopTime(time); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_PrerollTime(REFTIME time) {
  return ForwardToAll<IMediaPosition>([&](IMediaPosition* t) { return t->put_PrerollTime(time); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_Rate(double rate) {
  // Repeated here because this path does not run through SetRate.
  if (rate == 0.0) return E_INVALIDARG;
  return ForwardToAll<IMediaPosition>([&](IMediaPosition* t) { return t->put_Rate(rate); });
}
