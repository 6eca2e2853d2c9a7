// Enumerators of a filter's pins and of a pin's proposed media types. Each
// notices when the filter's or pin's version changes under it.
#pragma once

#include <dshow_base/base_pin.h>

// Walks a filter's pins, and in the second class a pin's media types, by a plain index together
// with a version number. Comparing that number with the owner's current one shows whether the
// index can still be trusted: with m_Version 5 and the owner at 6, index 2 may now mean another
// entry. The position belongs to the one enumerator object, so two enumerators on the same owner
// advance independently.
class CEnumPins : public IEnumPins {
 public:
  CEnumPins(CBaseFilter* filter, CEnumPins* source);
  virtual ~CEnumPins();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** clone) override;

 private:
  BOOL AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

  // Starts at one, so the code that creates the enumerator already holds a reference and gives it
  // up with Release.
  volatile LONG m_cRef = 1;
  CBaseFilter* m_pFilter;
  int m_Position = 0;
  LONG m_Version;
};

class CEnumMediaTypes : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* source);
  virtual ~CEnumMediaTypes();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** clone) override;

 private:
  // Tests for inequality, not order, so a version counter that wraps around still counts as
  // changed.
  BOOL AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }

  volatile LONG m_cRef = 1;
  CBasePin* m_pPin;
  int m_Position = 0;
  LONG m_Version;
};
