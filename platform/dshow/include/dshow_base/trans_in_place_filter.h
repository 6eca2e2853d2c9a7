// A transform that works on the input sample itself and passes it on. The
// same allocator serves both connections when the peers allow it; otherwise
// each sample is copied into an output buffer first.
#pragma once

#include <dshow_base/transform_filter.h>

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
 public:
  CTransInPlaceInputPin(LPCTSTR objectName, CTransInPlaceFilter* filter, HRESULT* phr, LPCWSTR name);

  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
 public:
  CTransInPlaceOutputPin(LPCTSTR objectName, CTransInPlaceFilter* filter, HRESULT* phr, LPCWSTR name);

  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;

  // Hands the connection's allocator to the downstream pin.
  HRESULT ReceiveAllocator(IMemAllocator* allocator, BOOL readOnly);

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
 public:
  CTransInPlaceFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr, bool modifiesData = true);

  CBasePin* GetPin(int n) override;

  // The work on one sample, in place; S_FALSE drops it.
  virtual HRESULT Transform(IMediaSample* sample) = 0;

  // The output type is the input type.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override { return S_OK; }
  HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* receivePin) override;
  HRESULT Receive(IMediaSample* sample) override;

  bool ModifiesData() const { return m_bModifiesData; }

 protected:
  // An output buffer holding the input sample's data and properties.
  IMediaSample* Copy(IMediaSample* source);
  bool UsingDifferentAllocators() const;
  CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
  CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }

  bool m_bModifiesData;

  friend class CTransInPlaceInputPin;
  friend class CTransInPlaceOutputPin;
};
