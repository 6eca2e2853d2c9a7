// The input pin through which subtitle tracks of the media reach the overlay: it makes the matching
// provider when a splitter connects and adds each received sample to it.
#pragma once

#include <dshow_base.h>
#include <dshow_base/dvd_subpicture_properties.h>
#include <subtitles/subpic/sub_pic_interfaces.h>

#include <vector>

class CSubtitleInputPin : public CBaseInputPin, public IKsPropertySet {
 public:
  CSubtitleInputPin(CBaseFilter* filter, CCritSec* filterLock, CCritSec* providerLock, HRESULT* phr);
  ~CSubtitleInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IKsPropertySet: a DVD navigator's palette, button highlight and composition switch, on a DVD
  // subpicture connection. Get gives what was set last.
  STDMETHODIMP Set(REFGUID set, DWORD id, void* instance, DWORD instanceBytes, void* data, DWORD bytes) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, void* instance, DWORD instanceBytes, void* data, DWORD bytes,
                   DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override { return E_NOTIMPL; }
  STDMETHODIMP BeginFlush() override { return CBaseInputPin::BeginFlush(); }
  STDMETHODIMP EndFlush() override {
    {
      CAutoLock receive(&m_receiveLock);
      m_unit.clear();
    }
    return CBaseInputPin::EndFlush();
  }
  STDMETHODIMP Receive(IMediaSample* sample) override;

  // The provider of the connection (with a reference), or null.
  ISubStream* GetSubStream();

 protected:
  virtual void AddSubStream(ISubStream* provider) = 0;
  virtual void RemoveSubStream(ISubStream* provider) = 0;
  virtual void InvalidateSubtitle(REFERENCE_TIME start, ISubStream* provider) = 0;

 private:
  HRESULT CreateProvider(IPin* receivePin);
  void DropProvider();
  // Adds what one sample carries; true when anything was added.
  bool AddSample(const BYTE* data, size_t length, REFERENCE_TIME start, REFERENCE_TIME stop);
  // A DVD subpicture unit comes in as many samples as the packs it spans, only the first timed: the
  // unit once whole (its times in `start` and `stop`), else null.
  const std::vector<BYTE>* GatherUnit(const BYTE* data, size_t length, bool timed, REFERENCE_TIME& start,
                                      REFERENCE_TIME& stop);

  // The member that keeps a DVD subpicture property, with its size; null for one not offered.
  void* DvdProperty(REFGUID set, DWORD id, DWORD& bytes);
  // Hands what the navigator set to the connection's stream (under the provider lock).
  void ApplyDvdProperties();

  CCritSec m_receiveLock;
  CCritSec* m_providerLock;
  ISubStream* m_provider = nullptr;
  // The DVD subpicture properties, kept under the receive lock; no highlight and drawn until set.
  AM_PROPERTY_SPPAL m_dvdPalette = {};
  bool m_dvdPaletteSet = false;
  AM_PROPERTY_SPHLI m_dvdHighlight = {};
  AM_PROPERTY_COMPOSIT_ON m_dvdComposite = TRUE;
  // The DVD subpicture unit being gathered, under the receive lock.
  std::vector<BYTE> m_unit;
  REFERENCE_TIME m_unitStart = 0, m_unitStop = 0;
};
