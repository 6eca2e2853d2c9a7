// The pull-model input pin "Input" of a splitter: it takes the upstream
// IAsyncReader and has the filter read the container through it.
#pragma once

#include <atl_com.h>
#include <dshow_base.h>

class CBaseSplitterFilter;

class CBaseSplitterInputPin : public CBasePin {
 public:
  CBaseSplitterInputPin(LPCTSTR objectName, CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CBaseSplitterInputPin() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

  HRESULT GetAsyncReader(IAsyncReader** reader);

 private:
  CBaseSplitterFilter* m_splitter;
  CComPtr<IAsyncReader> m_reader;
};
