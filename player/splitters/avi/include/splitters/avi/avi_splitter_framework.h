// The AVI splitters' framework: the shared splitter base with the AVI
// differences. A file loaded by name is followed while another program writes
// it; packets without bytes are dropped on the way; output pins do not take
// positions; an indexed duration grows while a file without an index is
// scanned.
#pragma once

#include <splitters/base/splitter_filter.h>

using AviPacket = Packet;

class CAviBaseSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  CAviBaseSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                            HRESULT* phr, int buffers)
      : CBaseSplitterOutputPin(types, name, filter, lock, phr, buffers) {
    KeepEmptyPackets();
  }
  // Seeks reach the AVI filters only through the filter itself.
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
};

class CAviBaseSplitterFilter : public CBaseSplitterFilter {
 public:
  CAviBaseSplitterFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
      : CBaseSplitterFilter(name, outer, phr, clsid) {
    m_followWrittenFiles = true;
  }

  HRESULT ClearOutputPins() override {
    m_indexedDuration = 0;
    REFERENCE_TIME duration = m_duration;
    HRESULT hr = CBaseSplitterFilter::ClearOutputPins();
    m_duration = duration;  // this framework keeps the duration and clears the indexed one
    return hr;
  }

  // A packet without bytes is dropped before it takes a track's first discontinuity.
  HRESULT RoutePacket(std::unique_ptr<AviPacket> packet) {
    if (!packet || packet->empty()) return S_FALSE;
    return CBaseSplitterFilter::RoutePacket(std::move(packet));
  }

 protected:
  std::atomic<REFERENCE_TIME> m_indexedDuration{0};
};
