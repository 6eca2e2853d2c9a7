#pragma once

// The common base of the player's video transform filters. A subclass only
// turns one input sample into a delivered output sample; the base offers the
// uncompressed output formats, follows size and aspect changes, hands out
// output samples and copies frames into whatever format was accepted.

#include <afx.h>  // before the DirectShow headers, whose windowsx.h macros clash with it
#include <dshow_base.h>

class CBaseVideoInputAllocator : public CMemAllocator {
 public:
  explicit CBaseVideoInputAllocator(HRESULT* phr);

  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;

  // The next sample handed out carries this type, so that Receive sees the change.
  void SetPendingMediaType(const CMediaType& type);

 private:
  CMediaType m_pendingType;
};

class CBaseVideoFilter;

class CBaseVideoInputPin : public CTransformInputPin {
 public:
  CBaseVideoInputPin(LPCTSTR objectName, CBaseVideoFilter* filter, HRESULT* phr, LPCWSTR name);
  ~CBaseVideoInputPin() override;

  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  // The pin's type and the filter's sizes change in one step under the pin's type lock.
  HRESULT SetMediaType(const CMediaType* type) override;

 private:
  CBaseVideoInputAllocator* m_pAllocatorOwn = nullptr;
};

class CBaseVideoOutputPin : public CTransformOutputPin {
 public:
  CBaseVideoOutputPin(LPCTSTR objectName, CBaseVideoFilter* filter, HRESULT* phr, LPCWSTR name);

  HRESULT CheckMediaType(const CMediaType* type) override;

  // The current type, edited in place when the output size changes.
  CMediaType& EditableMediaType() { return m_mt; }
};

class CBaseVideoFilter : public CTransformFilter {
 public:
  CBaseVideoFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid, long outputBufferCount = 1);
  ~CBaseVideoFilter() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  const void* GetSetupData() override { return nullptr; }

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override { return E_UNEXPECTED; }
  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT StartStreaming() override { return S_OK; }
  HRESULT StopStreaming() override { return S_OK; }
  HRESULT AlterQuality(Quality q) override { return S_FALSE; }
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pin) override { return S_OK; }
  HRESULT BreakConnect(PIN_DIRECTION dir) override { return S_OK; }
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override;

  // Hook for the subclass to change the output size or aspect.
  virtual void AdjustOutputSize(int& width, int& height, int& aspectX, int& aspectY) {}
  // Decodes or overlays one sample and delivers the result.
  virtual HRESULT ProcessInputSample(IMediaSample* sample) = 0;
  virtual bool IsOutputInterlaced() { return false; }

  // S_OK reconnected, S_FALSE nothing to do, E_FAIL.
  HRESULT RenegotiateOutputSize(int width, int height);
  HRESULT AcquireOutputSample(int width, int height, IMediaSample** out);
  // Planes in memory order; a negative height reads the source bottom-up.
  HRESULT CopyFrameFromPlanes(BYTE* dst, const BYTE* planes[3], int width, int height, int srcPitch,
                              const GUID& srcSubtype, bool interlaced);
  HRESULT CopyFrameFromBuffer(BYTE* dst, const BYTE* src, int width, int height, int srcPitch, const GUID& srcSubtype,
                              bool interlaced);
  HRESULT CheckOutputType(const CMediaType* type);

  int OutputWidth() {
    CAutoLock lock(SizeLock());
    return m_width;
  }
  int OutputHeight() {
    CAutoLock lock(SizeLock());
    return m_height;
  }

 protected:
  // The documented dynamic change for a pin that cannot reconnect while running (what to try when
  // RenegotiateOutputSize fails): the output type resized, when QueryAccept takes it, is put on the
  // next sample, the buffers grown first.
  HRESULT ChangeOutputTypeOnSample(int width, int height, IMediaSample** out);
  // An output sample for pictures of this size: a reconnection first, the type on the sample when
  // the downstream pin refuses one (a running renderer).
  HRESULT AcquireResizedOutputSample(int width, int height, IMediaSample** out);
  // Grows the output allocator's buffers to `needed` bytes when they are smaller; E_FAIL when it cannot.
  HRESULT GrowOutputBuffers(long needed);
  // A changed output type that QueryAccept took goes on `sample` and becomes the output pin's; the sizes
  // follow it and the graph hears of the new size.
  void TakeOutputTypeOnSample(CMediaType& changed, IMediaSample* sample, int width, int height, int aspectX,
                              int aspectY);

  // The input type and the size fields change on the streaming thread (a
  // type carried on a sample), which takes no filter lock: the input pin's
  // type lock guards them. Nothing outside this filter is called while it is held.
  CCritSec* SizeLock() { return m_pInput->MediaTypeLock(); }

  CCritSec m_receiveLock;

  // What the input declares (before AdjustOutputSize).
  int m_inputWidth = 0, m_inputHeight = 0, m_inputAspectX = 0, m_inputAspectY = 0;
  // What the downstream pin last accepted.
  int m_negotiatedWidth = 0, m_negotiatedHeight = 0, m_negotiatedAspectX = 0, m_negotiatedAspectY = 0;
  long m_outputBufferCount;
  // What the output is to have now.
  int m_width = 0, m_height = 0, m_aspectX = 0, m_aspectY = 0;

  friend class CBaseVideoInputPin;
  friend class CBaseVideoOutputPin;
};
